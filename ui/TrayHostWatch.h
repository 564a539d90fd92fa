#pragma once
// Looks for a notification area: a StatusNotifierItem host, which the session bus's
// org.kde.StatusNotifierWatcher reports, or on X11 an owner of the XEmbed tray selection
// _NET_SYSTEM_TRAY_S<screen>. It watches both from construction until one is there or Limit has
// passed. Qt 6.4 chooses between the two trays once per process, at the first QSystemTrayIcon
// or isSystemTrayAvailable(): ask Qt nothing about the tray before this has found one.

#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>

class TTrayHostWatch : public QObject {
  Q_OBJECT

 public:
  explicit TTrayHostWatch(std::chrono::milliseconds Limit, QObject* Parent = nullptr);

  bool Found() const { return FFound; }

 signals:
  // Once, from the event loop: a notification area is there (true), or Limit passed (false).
  void Decided(bool Found);

 private slots:
  // The watcher's StatusNotifierHostRegistered signal.
  void HostRegistered();

 private:
  void AskWatcher();
  void PollSelection();
  void Decide(bool Found);

  bool FFound = false;
  bool Watching = true;
  QDBusServiceWatcher WatcherName;
  QTimer Deadline;
  QTimer Poll;
  quint32 TraySelection = 0;  // the atom of _NET_SYSTEM_TRAY_S<screen>; 0 off X11
};
