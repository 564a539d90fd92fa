#pragma once
// The Samba test host that tests/support/with-samba.sh starts around a test executable (run that
// inside tests/support/with-session.sh, which gives the GVfs session to mount it in).

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include "tests/support/WaitFor.h"

#include <cstdlib>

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
    QFile Secret(QString::fromLocal8Bit(qgetenv("HUZ_SMB_PASSWORD_FILE")));
    if (Secret.open(QIODevice::ReadOnly)) Host.Password = Secret.readAll().trimmed();
    return Host;
  }

  // \\address\share followed by Rest (a "\folder" part, or nothing).
  QByteArray Unc(const QByteArray& Rest = {}) const {
    return "\\\\" + Address + '\\' + Share + Rest;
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
    QByteArray Seen;
    Ready = WaitFor([&] {
      Seen += Server.readAllStandardOutput();
      return Seen.contains("ready");
    });
  }
  ~TSilentSmbServer() {
    Server.kill();
    Server.waitForFinished();
  }
  bool Ready = false;

 private:
  QProcess Server;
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
