#pragma once
// TTrayIcon keeps the application's icon in the desktop's notification area through a
// TTrayShell. It turns the shell's mouse reports into OnClick, OnDblClick and OnRightClick, lets
// the shell show PopupMenu on a right click, can cycle the icon through Images, and with
// MinimizeApp sends the minimised application into the notification area and brings it back on
// a double click. Everything runs on the UI thread.

#include "ui/Application.h"
#include "ui/TrayShell.h"

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class TTrayIcon : public QObject, private TNotifyWindow {
  Q_OBJECT

 public:
  // Button is Qt::RightButton, Shift empty, X and Y the cursor's screen position.
  using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button,
                                         Qt::KeyboardModifiers Shift, int X, int Y)>;

  // Puts its own handler into Application.OnMinimize, keeping the one that was there. Application
  // and Shell must outlive the component.
  TTrayIcon(QObject* Owner, TApplication& Application, TTrayShell& Shell);
  // Removes the icon when active and gives Application.OnMinimize its previous handler back.
  ~TTrayIcon() override;
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // True from the add of the icon to its delete.
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  // Refused (stays false) unless Active and Images holds an image. Stopping a running animation
  // puts back the icon it started from; a start while running starts again from the icon on
  // show.
  bool Animate() const { return FAnimate; }
  void SetAnimate(bool Value);
  // Milliseconds between frames; 0 or less is ignored.
  int AnimateInterval() const { return FAnimateInterval; }
  void SetAnimateInterval(int Value);
  // Empty until set, or until the first add copies the application's icon into it.
  const QIcon& Icon() const { return FIcon; }
  void SetIcon(const QIcon& Value);
  // The frames of the animation. An empty list stops a running animation.
  const QList<QIcon>& Images() const { return FImages; }
  void SetImages(const QList<QIcon>& Value);
  // Cut to its first 62 characters. The shell gets it as Windows-1252 bytes.
  const QString& ToolTip() const { return FToolTip; }
  void SetToolTip(const QString& Value);
  QMenu* PopupMenu() const { return FPopupMenu; }
  // Not owned; it may be destroyed while set.
  void SetPopupMenu(QMenu* Value);

  // Whether the desktop has a notification area; without one the icon shows nowhere.
  bool HasNotificationArea() const;

  // The minimised application into the notification area (the main form hidden, the icon
  // added); where there is none, the form stays minimised.
  void HideToTray();
  void RestoreFromTray();
  void DefaultDblClick(QObject* Sender);

  bool MinimizeApp = false;
  // Events, fired only when set, always with this component as Sender. OnDblClick is
  // DefaultDblClick after construction.
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  // Fires after PopupMenu, when the shell showed it, has closed.
  TMouseEvent OnRightClick;

 signals:
  // Whenever HasNotificationArea() changed: an area came (true) or went (false).
  void NotificationAreaChanged(bool Present);

 private:
  enum TIconPart { ipMessage = 1, ipIcon = 2, ipTip = 4 };

  void FillIconData(int Parts);
  void AddIcon();
  void ModifyIcon(int Parts);
  void DeleteIcon();
  void NotifyWndProc(quint32 Message, quint32 wParam, quint32 lParam) override;
  void RightClick();
  void AnimationTick();
  void ApplicationMinimize(QObject* Sender);

  TNotifyIconData IconData;
  bool FAnimate = false;
  bool FActive = false;
  int FAnimateInterval = 100;
  int FrameIndex = 0;
  QIcon FIcon;
  QIcon SavedIcon;
  QString FToolTip;
  QTimer AnimationTimer;
  QPointer<QMenu> FPopupMenu;
  QList<QIcon> FImages;
  TNotifyEvent PrevOnMinimize;
  TApplication& Application;
  TTrayShell& Shell;
};
