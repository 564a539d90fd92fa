#pragma once
// The notification area through QSystemTrayIcon (StatusNotifierItem over D-Bus, or XEmbed on
// X11). The QSystemTrayIcon is made only once a TTrayHostWatch has found a notification area, so
// that Qt chooses the tray that is really there; until then the shell keeps the icon's record
// and shows it then. Without a notification area within the watch's limit, nothing shows. It has
// a notification area while one of the kind Qt chose is there.

#include "ui/TrayHostWatch.h"
#include "ui/TrayShell.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <chrono>
#include <memory>

class TSystemTrayShell : public TTrayShell {
  Q_OBJECT

 public:
  // Looks for a notification area for WatchLimit from now.
  explicit TSystemTrayShell(std::chrono::milliseconds WatchLimit = std::chrono::seconds(60));

  void NotifyIcon(quint32 Message, const TNotifyIconData& Data) override;
  void SetContextMenu(QMenu* Menu) override;
  bool HasNotificationArea() const override;
  // Over org.freedesktop.Notifications, asked first what it shows (markup or not); the icon's
  // balloon when that call fails.
  void ShowMessage(const QString& Title, const QString& Text) override;

 private:
  void Take(const TNotifyIconData& Data);
  void CreateIcon();
  void Show();
  void Activated(QSystemTrayIcon::ActivationReason Reason);
  void Notify(const QString& Title, const QString& Text, bool Markup);
  void ShowBalloon(const QString& Title, const QString& Text);

  TTrayHostWatch Watch;
  std::unique_ptr<QSystemTrayIcon> Icon;
  TNotifyIconData Record;  // the icon as the requests left it
  bool Added = false;
  bool QtUsesSni = false;  // Qt's icon is a StatusNotifierItem, not an XEmbed window
  QPointer<QMenu> Menu;
};
