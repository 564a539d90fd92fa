// The headless program as a whole process against a Samba test host: SIGTERM to exit in each
// state of the cycle (goal: under 1 s), and the time from a connected host's link going down to
// the local-name link being gone (goal: one serve of the entry + its 8 s Timeout + 1 s); and, in
// process, the event loop's longest stall while the password store answers a read (goal: under
// 50 ms). Prints figures (bench/Figures.h).
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/Figures.h"
#include "bench/SettingsFile.h"
#include "bench/Stall.h"
#include "engine/Settings.h"
#include "platform/linux/SecretStore.h"
#include "tests/support/SambaHost.h"

namespace {

constexpr qint32 kInterval = 100;  // entry 1 is served every 10 ticks

TSambaHost Host;
QTemporaryDir Dir;

void SetEchoAnswered(bool Answered) {
  QProcess::execute("ip", {"netns", "exec", Host.Netns, "sysctl", "-qw",
                           QString("net.ipv4.icmp_echo_ignore_all=%1").arg(Answered ? 0 : 1)});
}

// Each run starts with the share unmounted and no link.
void Disconnect() {
  QProcess::execute("gio", {"mount", "-u", "smb://" + Host.Address + '/' + Host.Share});
  QFile::remove(QDir::homePath() + "/Drives/X");
}

// A settings file that serves entry 1 (RemoteName \\Server\share as X:) and holds the others.
QString SettingsFile(const QByteArray& Server) {
  TSettingsBlock Block;
  SetDefaults(Block);
  Block.TimerInterval = kInterval;
  TConnectionEntry& Entry = Block.Entry(1);
  Entry.Status = esActive;
  Entry.Address = Host.Address;
  Entry.LocalName = "X:";
  Entry.RemoteName = "\\\\" + Server + '\\' + Host.Share;
  Entry.UserName = Host.Domain + '\\' + Host.User;
  return WriteSettings(Dir, Block);
}

class THeadlessRun {
 public:
  explicit THeadlessRun(const QByteArray& Server) {
    Huz.start(qEnvironmentVariable("HUZ_PROGRAM"),
              {"--headless", "--settings", SettingsFile(Server)});
  }
  ~THeadlessRun() {
    if (Huz.state() != QProcess::NotRunning) {
      Huz.kill();
      Huz.waitForFinished();
    }
  }
  bool Await(const QByteArray& Line, int Milliseconds = 30000) {
    return WaitFor(
        [&] {
          Output += Huz.readAllStandardOutput();
          return Output.contains(Line);
        },
        Milliseconds);
  }
  // From SIGTERM to the process's end, in milliseconds.
  double Terminate() {
    QElapsedTimer Clock;
    Clock.start();
    if (Huz.processId() > 0) ::kill(pid_t(Huz.processId()), SIGTERM);
    Huz.waitForFinished(30000);
    return double(Clock.nsecsElapsed()) / 1e6;
  }

  QProcess Huz;
  QByteArray Output;
};

void Report(const std::string& Key, THeadlessRun& Run, bool There) {
  if (!There) std::fprintf(stderr, "%s: the program did not get to that state\n", Key.c_str());
  Figure(Key, There ? std::optional<double>(Run.Terminate()) : std::nullopt, "ms", std::nullopt,
         "<1000");
}

void LinkGone() {
  THeadlessRun Run(Host.Address);
  const QString Link = QDir::homePath() + "/Drives/X";
  const std::string Bound = "<=" + std::to_string(10 * kInterval + 9000);
  if (!Run.Await("1\tThe operation completed successfully.\n")) {
    std::fprintf(stderr, "link_gone_ms: not connected\n");
    Figure("link_gone_ms", std::nullopt, "ms", std::nullopt, Bound);
    return;
  }
  QElapsedTimer Clock;
  Clock.start();
  Host.SetLinkUp(false);
  const bool Gone = WaitFor([&] { return !QFileInfo(Link).isSymLink(); }, 30000);
  const double Time = double(Clock.nsecsElapsed()) / 1e6;
  Host.SetLinkUp(true);
  // The bound: one serve of the entry, its 8 s Timeout and 1 s.
  if (!Gone) std::fprintf(stderr, "link_gone_ms: the link was not gone after 30 s\n");
  Figure("link_gone_ms", Gone ? std::optional<double>(Time) : std::nullopt, "ms", std::nullopt,
         Bound);
  Run.Terminate();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  Host = TSambaHost::FromEnvironment();
  TSecretStore Keyring;
  if (!Keyring.Write(PasswordKey(1), Host.Password).isEmpty()) {
    std::fprintf(stderr, "headless waits bench: no keyring\n");
    return 1;
  }
  double StoreStall = 0;
  for (int Read = 0; Read < 10; ++Read)
    StoreStall = std::max(StoreStall, WorstStallMs([&] { Keyring.Read(PasswordKey(1)); }));
  Figure("stall_store_read_ms", StoreStall, "ms", std::nullopt, "<50");
  const QByteArray Connected = "1\tThe operation completed successfully.\n";
  {
    THeadlessRun Run(Host.Address);
    Report("sigterm_connected_ms", Run, Run.Await(Connected));
  }
  Disconnect();
  {
    THeadlessRun Run(Host.Address);
    SetEchoAnswered(false);
    Report("sigterm_during_echo_ms", Run, Run.Await("1\tSending "));
    SetEchoAnswered(true);
  }
  {
    TSilentSmbServer Hung(Host);
    THeadlessRun Run(Host.Refused);
    Report("sigterm_during_mount_ms", Run, Run.Await("1\tReceived "));
  }
  {
    THeadlessRun Run(Host.Address);
    bool There = Run.Await(Connected);
    SetEchoAnswered(false);
    There = There && Run.Await("1\tCannot ping host");
    Report("sigterm_after_cancel_ms", Run, There);
    SetEchoAnswered(true);
  }
  Disconnect();
  LinkGone();
  return 0;
}
