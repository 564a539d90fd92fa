#pragma once
// The shell's notification area as TTrayIcon speaks to it: the three requests of
// Shell_NotifyIconA with its record, and the callback message that carries the mouse back.
// TSystemTrayShell is the real one; tests record the requests.

#include "ui/Messages.h"

#include <QIcon>
#include <QObject>

#include <array>

class QMenu;

// The requests and the record's flags, with the numbers the Windows shell gives them.
inline constexpr quint32 NIM_ADD = 0;
inline constexpr quint32 NIM_MODIFY = 1;
inline constexpr quint32 NIM_DELETE = 2;
inline constexpr quint32 NIF_MESSAGE = 1;
inline constexpr quint32 NIF_ICON = 2;
inline constexpr quint32 NIF_TIP = 4;
// The shell reports the mouse in lParam of the callback message as WM_LBUTTONUP,
// WM_LBUTTONDBLCLK, WM_RBUTTONUP (ui/Messages.h).

// The receiver of an icon's callback message: Message is the record's uCallbackMessage, wParam
// its uID, lParam the mouse message.
class TNotifyWindow {
 public:
  virtual void NotifyWndProc(quint32 Message, quint32 wParam, quint32 lParam) = 0;

 protected:
  ~TNotifyWindow() = default;
};

// NOTIFYICONDATA in its first layout (88 bytes on Windows), with a receiver for the window
// handle and a QIcon for the icon handle.
struct TNotifyIconData {
  quint32 cbSize = 0;
  TNotifyWindow* hWnd = nullptr;
  quint32 uID = 0;
  quint32 uFlags = 0;
  quint32 uCallbackMessage = 0;
  QIcon hIcon;
  std::array<char, 64> szTip{};  // Windows-1252 bytes, zero-terminated
};

class TTrayShell : public QObject {
  Q_OBJECT

 public:
  // NIM_ADD, NIM_MODIFY or NIM_DELETE the icon. A modify or add takes the parts that Data's
  // uFlags name and leaves the others as they were. The shell keeps one icon; a request that
  // does not fit its state (an add while added, a modify or delete while not) is ignored.
  virtual void NotifyIcon(quint32 Message, const TNotifyIconData& Data) = 0;
  // The menu the shell shows on a right click, before the callback message reports it; null
  // for none. The menu is not owned and may be destroyed while set.
  virtual void SetContextMenu(QMenu* Menu) = 0;
  // Whether the desktop has a notification area that shows the icon, now.
  virtual bool HasNotificationArea() const = 0;
  // A message for a user who does not see the window: a desktop notification where a
  // notification server runs, else the icon's own balloon; nothing where neither is. Text is
  // plain text.
  virtual void ShowMessage(const QString& Title, const QString& Text) = 0;

 signals:
  // Whenever HasNotificationArea() changed: an area came (true) or went (false).
  void NotificationAreaChanged(bool Present);
};
