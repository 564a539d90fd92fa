#pragma once
// Looks for a notification area: a StatusNotifierItem host, which the session bus's
// org.kde.StatusNotifierWatcher reports, or on X11 an owner of the XEmbed tray selection
// _NET_SYSTEM_TRAY_S<screen>. It watches both from construction until one is there or Limit has
// passed. Qt 6.4 chooses between the two trays once per process, at the first QSystemTrayIcon
// or isSystemTrayAvailable(): ask Qt nothing about the tray before this has found one. After
// that it still follows the host's coming and going (the watcher's name owner and its host
// signals, no polling), and reads the selection's owner when asked.

#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>

class TTrayHostWatch : public QObject {
  Q_OBJECT

 public:
  explicit TTrayHostWatch(std::chrono::milliseconds Limit, QObject* Parent = nullptr);

  bool Found() const { return FFound; }
  // Whether a StatusNotifierItem host is registered, as last reported.
  bool SniHost() const { return FSniHost; }
  // Whether the XEmbed tray selection has an owner now (one round trip); false off X11.
  bool XEmbedTray() const;
  // Asks the watcher and waits for the answer, as Qt does before it chooses its tray.
  static bool SniHostNow();

 signals:
  // Once, from the event loop: a notification area is there (true), or Limit passed (false).
  void Decided(bool Found);

 private slots:
  // The watcher's StatusNotifierHostRegistered and StatusNotifierHostUnregistered signals.
  void HostChanged();

 private:
  void AskWatcher();
  void PollSelection();
  void Decide(bool Found);

  bool FFound = false;
  bool FSniHost = false;
  bool Watching = true;
  QDBusServiceWatcher WatcherName;
  QTimer Deadline;
  QTimer Poll;
  quint32 TraySelection = 0;  // the atom of _NET_SYSTEM_TRAY_S<screen>; 0 off X11
};
