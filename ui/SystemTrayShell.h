#pragma once
// The notification area as the desktop has it now, for the program's whole life: a
// StatusNotifierItem host gets our own TStatusNotifierItem, an XEmbed tray on X11 (with no such
// host) gets Qt's QSystemTrayIcon, and the icon moves between them as the TTrayHostWatch reports
// areas coming and going. Qt 6.4 makes its QSystemTrayIcon a StatusNotifierItem or an XEmbed
// icon once per process, by whether a host is registered at the first one: it is made only while
// no host is, so it is always the XEmbed icon.

#include "ui/StatusNotifierItem.h"
#include "ui/TrayHostWatch.h"
#include "ui/TrayShell.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class TSystemTrayShell : public TTrayShell {
  Q_OBJECT

 public:
  TSystemTrayShell();

  void NotifyIcon(quint32 Message, const TNotifyIconData& Data) override;
  void SetContextMenu(QMenu* Menu) override;
  bool HasNotificationArea() const override;
  // Over org.freedesktop.Notifications, asked first what it shows (markup or not); the icon's
  // balloon when that call fails.
  void ShowMessage(const QString& Title, const QString& Text) override;

 private:
  // Which notification area the icon goes to now.
  enum class TArea { None, Sni, XEmbed };
  TArea Area() const;
  void Take(const TNotifyIconData& Data);
  void Place();
  bool MakeXEmbedIcon();
  void Report(quint32 Mouse);
  void SniActivate();
  void SniContextMenu(int X, int Y);
  void Activated(QSystemTrayIcon::ActivationReason Reason);
  void Notify(const QString& Title, const QString& Text, bool Markup);
  void ShowBalloon(const QString& Title, const QString& Text);

  TTrayHostWatch Watch;
  std::unique_ptr<TStatusNotifierItem> Sni;
  std::unique_ptr<QSystemTrayIcon> XEmbed;
  TNotifyIconData Record;  // the icon as the requests left it
  bool Added = false;
  bool AreaShown = false;      // as last reported by NotificationAreaChanged
  QElapsedTimer LastActivate;  // the StatusNotifierItem's last Activate that was a click
  QPointer<QMenu> Menu;
};
