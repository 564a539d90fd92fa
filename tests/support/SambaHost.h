#pragma once
// The Samba test host that tests/support/with-samba.sh starts around a test executable (run that
// inside tests/support/with-session.sh, which gives the GVfs session to mount it in), and the
// faults tests put it in.

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include "tests/support/Faults.h"
#include "tests/support/WaitFor.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

struct TSambaHost {
  QByteArray Address;  // the server
  QByteArray Refused;  // an address of the test host where nothing listens
  QByteArray Share;
  QByteArray ShareDir;  // the share's folder on this machine
  QByteArray Domain;
  QByteArray User;
  QByteArray Password;
  QByteArray Netns;  // the test host's network namespace
  QByteArray Link;   // the veth device on this side
  QByteArray Peer;   // the veth device on the server's side, in Netns
  QByteArray Log;    // smbd's log, with a line for each session it authorised
  QByteArray Name;   // with --realm: the server's host name, which Kerberos needs

  // Null outside with-samba.sh.
  static bool Inside() { return std::getenv("HUZ_SMB_ADDRESS") != nullptr; }

  static TSambaHost FromEnvironment() {
    TSambaHost Host;
    Host.Address = qgetenv("HUZ_SMB_ADDRESS");
    Host.Refused = qgetenv("HUZ_SMB_REFUSED");
    Host.Share = qgetenv("HUZ_SMB_SHARE");
    Host.ShareDir = qgetenv("HUZ_SMB_SHARE_DIR");
    Host.Domain = qgetenv("HUZ_SMB_DOMAIN");
    Host.User = qgetenv("HUZ_SMB_USER");
    Host.Netns = qgetenv("HUZ_SMB_NETNS");
    Host.Link = qgetenv("HUZ_SMB_LINK");
    Host.Peer = qgetenv("HUZ_SMB_PEER");
    Host.Log = qgetenv("HUZ_SMB_LOG");
    Host.Name = qgetenv("HUZ_SMB_SERVER");
    QFile Secret(QString::fromLocal8Bit(qgetenv("HUZ_SMB_PASSWORD_FILE")));
    if (Secret.open(QIODevice::ReadOnly)) Host.Password = Secret.readAll().trimmed();
    return Host;
  }

  // For a benchmark's main, which bench/run starts inside with-session.sh and with-samba.sh: the
  // host, or none outside them (the way to run the benchmark is then on standard error).
  static std::optional<TSambaHost> ForBenchmark() {
    if (Inside()) return FromEnvironment();
    std::fprintf(stderr, "run through bench/run (with-session.sh with-samba.sh)\n");
    return std::nullopt;
  }

  // \\address\share followed by Rest (a "\folder" part, or nothing).
  QByteArray Unc(const QByteArray& Rest = {}) const {
    return "\\\\" + Address + '\\' + Share + Rest;
  }

  // The server vanishes, as when its cable is pulled, or comes back (once this side has its
  // carrier again). The server's side goes down, never this side: the route would go with it, and
  // the packets for the server would leave by the machine's default route.
  void SetLinkUp(bool Up) const {
    Ip({"-n", Netns, "link", "set", "dev", Peer, Up ? "up" : "down"});
    if (!Up) return;
    WaitFor([&] {
      QFile Carrier("/sys/class/net/" + Link + "/carrier");
      return Carrier.open(QIODevice::ReadOnly) && Carrier.readAll().trimmed() == "1";
    });
  }

  // The server's address answers nothing (echo requests, SMB) or answers again, as a server that
  // died with its connections open; the second address (Refused) goes on answering. Its replies
  // are dropped in its namespace by a rule that sends them to a blackhole.
  void SetAnswering(bool Answering) const {
    Ip({"-n", Netns, "route", "replace", "blackhole", "default", "table", "100"});
    Ip({"-n", Netns, "rule", Answering ? "del" : "add", "from", Address, "table", "100", "priority",
        "100"});
  }

  // The test host answers echo requests or ignores them; its SMB service stays up.
  void SetEchoAnswered(bool Answered) const {
    Ip({"netns", "exec", Netns, "sysctl", "-qw",
        QString("net.ipv4.icmp_echo_ignore_all=%1").arg(Answered ? 0 : 1)});
  }

  // Runs ip with Arguments, its output kept out of the test's (removing a rule that is not there
  // complains).
  static void Ip(const QStringList& Arguments) {
    QProcess Command;
    Command.start("ip", Arguments);
    Command.waitForFinished();
  }
};

// An SMB server that takes connections on the test host's second address and never answers, as a
// hung server does; it lives as long as this object.
class TSilentSmbServer {
 public:
  explicit TSilentSmbServer(const TSambaHost& Host) {
    Server.start("ip", {"netns", "exec", QString::fromUtf8(Host.Netns), "python3", "-c",
                        "import socket, sys\n"
                        "s = socket.socket()\n"
                        "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                        "s.bind((sys.argv[1], 445))\n"
                        "s.listen()\n"
                        "print('ready', flush=True)\n"
                        "held = []\n"
                        "while True:\n"
                        "    held.append(s.accept()[0])\n",
                        QString::fromUtf8(Host.Refused)});
    // Until its first line or its end: on a loaded machine Python may take seconds to start.
    QByteArray Seen;
    while (!Seen.contains("ready") && Server.waitForReadyRead(-1))
      Seen += Server.readAllStandardOutput();
    Ready = Seen.contains("ready");
  }
  ~TSilentSmbServer() {
    Server.kill();
    Server.waitForFinished();
  }
  bool Ready = false;

 private:
  QProcess Server;
};

// The test host's smbd processes: stopped, the server accepts connections but answers nothing.
inline std::vector<pid_t> ServerPids(const TSambaHost& Host) {
  std::vector<pid_t> Pids;
  QProcess Server;
  Server.start("ip", {"netns", "pids", Host.Netns});
  Server.waitForFinished();
  for (const QByteArray& Pid : Server.readAllStandardOutput().split('\n'))
    if (!Pid.isEmpty()) Pids.push_back(Pid.toInt());
  return Pids;
}

// The test host vanishes while this lives, whatever the test does.
class TLinkDown {
 public:
  explicit TLinkDown(const TSambaHost& Host) : Host(Host) { Host.SetLinkUp(false); }
  ~TLinkDown() { Host.SetLinkUp(true); }

 private:
  const TSambaHost& Host;
};

// The bytes that the stopped server's SMB connections have received and not read yet.
inline qint64 UnreadBySmbServer(const std::vector<pid_t>& Pids) {
  if (Pids.empty()) return 0;
  qint64 Unread = 0;
  // A process's net/ files show its own network namespace, the test host's.
  for (const char* Table : {"tcp", "tcp6"}) {
    QFile File(QStringLiteral("/proc/%1/net/%2").arg(Pids.front()).arg(QLatin1String(Table)));
    if (!File.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& Line : File.readAll().split('\n')) {
      // sl local_address rem_address st tx_queue:rx_queue ...; port 445 is 01BD, 01 established.
      const QList<QByteArray> Fields = Line.simplified().split(' ');
      if (Fields.size() < 5 || !Fields[1].endsWith(":01BD") || Fields[3] != "01") continue;
      Unread += Fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
  }
  return Unread;
}

// A request through the FUSE bridge that the stopped server leaves unanswered while this lives:
// GVfs refuses to unmount the share as busy meanwhile. It is the stat of a new name by another
// process, which holds no file under the mount.
class TStuckRequest {
 public:
  TStuckRequest(const TSambaHost& Host, const QString& Folder)
      : Server(ServerPids(Host)), Unread(UnreadBySmbServer(Server.Pids)) {
    // Right after a remount the bridge fails requests at once for a while: ask again, each time
    // for a name never asked for before, which no cache can answer.
    int Requests = 0;
    Stuck = WaitFor([&] {
      if (Child.state() == QProcess::NotRunning) {
        Child.start("stat", {Folder + "/unknown" + QString::number(++Requests)});
        Child.waitForStarted();
      }
      // GVfs counts the request as under way (and the share as busy) only once its SMB request
      // has reached the server, which a loaded machine may take a while to do after the kernel's
      // FUSE code has begun to wait for the bridge.
      return InFuseRequest(Child.processId()) && UnreadBySmbServer(Server.Pids) > Unread;
    });
  }
  ~TStuckRequest() { Release(); }
  void Release() {
    Server.Resume();
    Child.waitForFinished();
  }
  bool Stuck = false;

 private:
  TStopped Server;
  const qint64 Unread;  // before the request
  QProcess Child;
};

// Right after a remount of the same share, reads through GVfs's FUSE bridge fail with EIO for up
// to about 2 s: retry for 3 s.
inline QByteArray ReadThrough(const QString& Path) {
  QByteArray Content;
  WaitFor(
      [&] {
        QFile File(Path);
        if (!File.open(QIODevice::ReadOnly)) return false;
        Content = File.readAll();
        return File.error() == QFileDevice::NoError;
      },
      3000);
  return Content;
}
