#pragma once
// Faults the tests put real parts in: processes that stop answering, and a look at a process
// that waits in the kernel's FUSE code.

#include <signal.h>
#include <sys/types.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Stops processes while it lives (SIGSTOP, then SIGCONT): they keep their connections but answer
// nothing. Pids: those it stopped.
class TStopped {
 public:
  explicit TStopped(const std::vector<pid_t>& Candidates) {
    for (pid_t Pid : Candidates)
      if (Pid > 0 && kill(Pid, SIGSTOP) == 0) Pids.push_back(Pid);
  }
  ~TStopped() { Resume(); }
  TStopped(const TStopped&) = delete;
  TStopped& operator=(const TStopped&) = delete;
  void Resume() {
    for (pid_t Pid : Pids) kill(Pid, SIGCONT);
    Pids.clear();
  }
  std::vector<pid_t> Pids;
};

// The session's GVfs daemons (the FUSE bridge goes on): stopped, GVfs answers nothing.
inline std::vector<pid_t> GvfsPids() {
  std::vector<pid_t> Pids;
  const QByteArray Session = "XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR");
  for (const QString& Pid : QDir("/proc").entryList(QDir::Dirs)) {
    QFile Name("/proc/" + Pid + "/comm"), Environment("/proc/" + Pid + "/environ");
    if (!Name.open(QIODevice::ReadOnly) || !Environment.open(QIODevice::ReadOnly)) continue;
    const QByteArray Program = Name.readAll().trimmed();
    if ((Program == "gvfsd" || Program == "gvfsd-smb") &&
        Environment.readAll().split('\0').contains(Session))
      Pids.push_back(Pid.toInt());
  }
  return Pids;
}

// Whether process Pid waits in the kernel's FUSE code for the bridge's answer to a request.
inline bool InFuseRequest(qint64 Pid) {
  QFile Wait("/proc/" + QString::number(Pid) + "/wchan");
  return Wait.open(QIODevice::ReadOnly) && Wait.readAll() == "request_wait_answer";
}
