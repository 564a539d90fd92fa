// The catch-up pass against a Samba test host, the headless program in a client namespace of its
// own (tests/support/with-test-hosts): with the defaults (TimerInterval 10000, the share at entry
// 5, the other entries on hold) and the share connected, the client's own link to the host goes
// down and, once the cycle has cancelled the dead connection, comes back. Measured with
// --react-to-network and without, in one run: from the link going down to the local name's link
// gone, and from the link coming back to a file readable through the local name (goal: 3 s with
// the option). Without it the link comes back right after the serve that cancelled, so the next
// serve of entry 5 is a whole cycle (10 × 10 s) later: the worst case, measured once.
// Prints figures (bench/Figures.h).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

#include "bench/Figures.h"
#include "bench/SettingsFile.h"
#include "engine/Settings.h"
#include "platform/linux/SecretStore.h"
#include "tests/support/SambaHost.h"

namespace {

constexpr int kEntry = 5;

TSambaHost Host;
QTemporaryDir Dir;

void Ip(const QStringList& Arguments) {
  QProcess::execute("ip", Arguments);
}

struct TTimes {
  std::optional<double> GoneMs, ReadableMs;
};

TTimes Run(bool React) {
  TTimes Times;
  QProcess::execute("gio", {"mount", "-u", "smb://" + Host.Address + '/' + Host.Share});
  const QString Link = QDir::homePath() + "/Drives/X";
  QFile::remove(Link);
  TSettingsBlock Block;
  SetDefaults(Block);
  Block.TimerInterval = 10000;
  TConnectionEntry& Entry = Block.Entry(kEntry);
  Entry.Status = esActive;
  Entry.Address = Host.Address;
  Entry.LocalName = "X:";
  Entry.RemoteName = Host.Unc();
  Entry.UserName = Host.Domain + '\\' + Host.User;
  QStringList Arguments{"--headless", "--settings", WriteSettings(Dir, Block)};
  if (React) Arguments << "--react-to-network";
  QProcess Huz;
  Huz.start(qEnvironmentVariable("HUZ_PROGRAM"), Arguments);
  const char* Name = React ? "with the option" : "without it";
  // With the option a change connects it at once; without, its tick comes 40 s after the start.
  if (React) {
    WaitFor([] { return false; }, 1000);
    Ip({"addr", "add", "198.18.1.99/32", "dev", "lo"});
  }
  const QByteArray Connected = "5\tThe operation completed successfully.\n";
  QByteArray Out;
  if (!WaitFor(
          [&] {
            Out += Huz.readAllStandardOutput();
            return Out.contains(Connected);
          },
          60000)) {
    std::fprintf(stderr, "%s: entry %d was not connected\n", Name, kEntry);
  } else {
    QElapsedTimer Clock;
    Clock.start();
    Ip({"link", "set", "dev", Host.Link, "down"});
    if (WaitFor([&] { return !QFileInfo(Link).isSymLink(); }, 120000))
      Times.GoneMs = double(Clock.nsecsElapsed()) / 1e6;
    else
      std::fprintf(stderr, "%s: the dead link stayed for 120 s\n", Name);
    Clock.restart();
    Ip({"link", "set", "dev", Host.Link, "up"});
    const bool Readable = WaitFor(
        [&] {
          QFile File(Link + "/hello.txt");
          return File.open(QIODevice::ReadOnly) && File.readAll().startsWith("hello");
        },
        120000);
    if (Readable)
      Times.ReadableMs = double(Clock.nsecsElapsed()) / 1e6;
    else
      std::fprintf(stderr, "%s: nothing readable 120 s after the link came back\n", Name);
  }
  Huz.kill();
  Huz.waitForFinished();
  std::fprintf(stderr, "%s:\n%s\n", Name, Out.constData());
  if (React) Ip({"addr", "del", "198.18.1.99/32", "dev", "lo"});
  return Times;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  Host = TSambaHost::FromEnvironment();
  TSecretStore Keyring;
  if (!Keyring.Write(PasswordKey(kEntry), Host.Password).isEmpty()) {
    std::fprintf(stderr, "catch-up bench: no keyring\n");
    return 1;
  }
  const TTimes With = Run(true);
  const TTimes Without = Run(false);
  Figure("catch_up_link_back_readable_ms", With.ReadableMs, "ms",
         Peer("without --react-to-network", Without.ReadableMs), "<=3000");
  Figure("catch_up_link_down_cancelled_ms", With.GoneMs, "ms",
         Peer("without --react-to-network", Without.GoneMs));
  return 0;
}
