#include "tests/support/KeyringSession.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>

namespace {

// A session bus without service directories: nothing is started by activation. The listen
// address is replaced by the one given on the command line.
const char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

void Stop(QProcess& P) {
  if (P.state() == QProcess::NotRunning) return;
  P.terminate();
  if (!P.waitForFinished(5000)) {
    P.kill();
    P.waitForFinished();
  }
}

// Asks the bus whether Name has an owner; false also when the bus does not answer.
bool OnBus(const QString& Name) {
  QProcess Ask;
  Ask.start(
      QStringLiteral("dbus-send"),
      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
       QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + Name});
  Ask.waitForFinished();
  return Ask.readAllStandardOutput().contains("boolean true");
}

bool SecretServiceOnBus() {
  return OnBus(QStringLiteral("org.freedesktop.secrets"));
}

}  // namespace

TKeyringSession::TKeyringSession() : Runtime(Root.filePath(QStringLiteral("run"))) {
  // The daemons end with the test process, also when it crashes.
  for (QProcess* P : {&Bus, &Keyring})
    P->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  QDir().mkpath(Root.filePath(QStringLiteral("home")));
  QDir().mkpath(Runtime);
  QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("HOME", Root.filePath(QStringLiteral("home")).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", Runtime.toLocal8Bit());
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + Runtime + "/bus").toLocal8Bit());
  qunsetenv("DISPLAY");
}

TKeyringSession::~TKeyringSession() {
  // GDBus ends a process whose session bus goes away by raising SIGTERM; the test is over here.
  std::signal(SIGTERM, SIG_IGN);
  Stop(Keyring);
  Stop(Bus);
}

QString TKeyringSession::StartBus() {
  QFile Config(Root.filePath(QStringLiteral("bus.conf")));
  if (!Config.open(QIODevice::WriteOnly) || Config.write(kBusConfig) < 0)
    return Config.errorString();
  Config.close();
  Bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + Config.fileName(),
             QStringLiteral("--address=unix:path=") + Runtime + QStringLiteral("/bus")});
  for (QDeadlineTimer Deadline(10000); !Deadline.hasExpired(); QThread::msleep(20))
    if (OnBus(QStringLiteral("org.freedesktop.DBus"))) return {};
  return QStringLiteral("dbus-daemon did not start: ") +
         QString::fromLocal8Bit(Bus.readAllStandardError());
}

QString TKeyringSession::StartKeyring() {
  // The keyring reads its (empty) unlock password from standard input.
  Keyring.start(QStringLiteral("gnome-keyring-daemon"),
                {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                 QStringLiteral("--components=secrets")});
  if (!Keyring.waitForStarted()) return QStringLiteral("gnome-keyring: ") + Keyring.errorString();
  Keyring.write("\n");
  Keyring.waitForBytesWritten();
  Keyring.closeWriteChannel();

  for (QDeadlineTimer Deadline(10000); !Deadline.hasExpired(); QThread::msleep(20))
    if (SecretServiceOnBus()) return {};
  return QStringLiteral("the keyring did not appear on the session bus: ") +
         QString::fromLocal8Bit(Keyring.readAllStandardError());
}

void TKeyringSession::PauseKeyring(bool Paused) {
  if (Keyring.state() == QProcess::Running)
    ::kill(pid_t(Keyring.processId()), Paused ? SIGSTOP : SIGCONT);
}

void TKeyringSession::StopKeyring(bool Kill) {
  if (Kill && Keyring.state() != QProcess::NotRunning) {
    Keyring.kill();
    Keyring.waitForFinished();
  }
  Stop(Keyring);
  // Wait until the bus has seen the name go, so that the next call finds no service.
  for (QDeadlineTimer Deadline(5000); !Deadline.hasExpired() && SecretServiceOnBus();)
    QThread::msleep(20);
}
