#pragma once
// Follows the desktop's notification areas for the program's whole life: a StatusNotifierItem
// host, which the session bus's org.kde.StatusNotifierWatcher reports (its name owner, its
// IsStatusNotifierHostRegistered and its host signals), and on X11 an owner of the XEmbed tray
// selection _NET_SYSTEM_TRAY_S<screen> (XFixes selection events). Nothing is polled.

#include <QAbstractNativeEventFilter>
#include <QDBusServiceWatcher>
#include <QObject>

class TTrayHostWatch : public QObject, private QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit TTrayHostWatch(QObject* Parent = nullptr);
  ~TTrayHostWatch() override;

  // Whether a StatusNotifierItem host is registered, as the watcher last reported.
  bool SniHost() const { return FSniHost; }
  // Whether the XEmbed tray selection has an owner, as the X server last reported; false off
  // X11.
  bool XEmbedTray() const { return FXEmbedTray; }
  // Asks the watcher and waits for the answer, as Qt does before it chooses its tray.
  static bool SniHostNow();

 signals:
  // From the event loop, whenever SniHost() or XEmbedTray() changed.
  void Changed();

 private slots:
  // The watcher's StatusNotifierHostRegistered and StatusNotifierHostUnregistered signals.
  void HostChanged();

 private:
  void AskWatcher();
  void SetSniHost(bool Value);
  void SetXEmbedTray(bool Value);
  bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr* Result) override;

  bool FSniHost = false;
  bool FXEmbedTray = false;
  quint64 Question = 0;  // the watcher question whose answer counts; older ones are stale
  QDBusServiceWatcher WatcherName;
  quint32 TraySelection = 0;   // the atom of _NET_SYSTEM_TRAY_S<screen>; 0 off X11
  quint8 SelectionNotify = 0;  // the event code of XFixes' selection notify
};
