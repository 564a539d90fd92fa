// The connection cycle: a tick over entries on hold, the serve of a dotted loopback host in
// process (lookup, echo, reply), and the headless program's resident memory after 10 and after
// 10000 ticks over entries on hold. Prints figures (bench/Figures.h).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/Figures.h"
#include "bench/ProcessStats.h"
#include "bench/SettingsFile.h"
#include "engine/MainForm.h"
#include "engine/MainView.h"
#include "platform/CredentialStore.h"
#include "platform/DriveConnection.h"
#include "platform/ServeSound.h"
#include "probe/Ping.h"

namespace {

class TEmptyStore : public TCredentialStore {
 public:
  TReadResult Read(const QString&) override { return {}; }
  QString Write(const QString&, const QByteArray&) override { return {}; }
  QString Remove(const QString&) override { return {}; }
};

// Plays nothing: the figures are the cycle's own.
class TSilentSound : public TServeSound {
 public:
  void Play() override {}
};

// Every connection exists: a served entry that is connected stays so without a call.
class TLastingDrive : public TDriveConnection {
 public:
  TConnectResult AddConnection(const QByteArray&, const QByteArray&, const QByteArray&,
                               const QByteArray&) override {
    return {0, "The operation completed successfully."};
  }
  qint32 CancelConnection(const QByteArray&, const std::vector<QByteArray>&) override { return 0; }
  bool ConnectionExists(const QByteArray&, const QByteArray&) override { return true; }
};

// Microseconds per call of Work, the median of Rounds rounds of Calls calls.
double Microseconds(int Rounds, int Calls, const std::function<void()>& Work) {
  std::vector<double> Times;
  for (int Round = 0; Round < Rounds; ++Round) {
    QElapsedTimer Timer;
    Timer.start();
    for (int Call = 0; Call < Calls; ++Call) Work();
    Times.push_back(Timer.nsecsElapsed() / 1e3 / Calls);
  }
  return Median(Times);
}

TSettingsBlock HoldBlock() {
  TSettingsBlock Block;
  SetDefaults(Block);
  Block.TimerInterval = 0;
  return Block;
}

void InProcess(const QTemporaryDir& Dir) {
  TNullMainView View;
  TEmptyStore Store;
  TLastingDrive Drive;
  TSilentSound Sound;

  {
    TMain Main(View, Store, Drive, Sound, QFile::encodeName(WriteSettings(Dir, HoldBlock())),
               std::make_unique<TPing>(nullptr));
    Main.FormCreate();
    Main.btnStartClick();
    Figure("tick_hold_us", Microseconds(15, 10000, [&] { Main.TmrTimer(); }), "us");
  }

  // Every entry the same, so that each tick serves one.
  TSettingsBlock Block = HoldBlock();
  for (TConnectionEntry& Entry : Block.Entries) {
    Entry.Status = esConnected;
    Entry.Address = "127.0.0.1";
    Entry.RemoteName = "\\\\198.18.3.2\\share";
  }
  TMain Main(View, Store, Drive, Sound, QFile::encodeName(WriteSettings(Dir, Block)),
             std::make_unique<TPing>(nullptr));
  Main.FormCreate();
  Main.btnStartClick();
  Figure("serve_loopback_us", Microseconds(15, 200, [&] { Main.TmrTimer(); }), "us");
}

// Ticks of the headless program, counted by the lines that only a tick's serve writes (every one
// of them with --verbose).
void Headless(const QTemporaryDir& Dir) {
  const QString Program = qEnvironmentVariable("HUZ_PROGRAM");
  TSettingsBlock Block = HoldBlock();
  Block.TimerInterval = 1;
  // Every tenth tick probes loopback; its empty share name fails at once without the network.
  Block.Entry(1).Status = esActive;
  Block.Entry(1).Address = "127.0.0.1";
  QProcess Huz;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  // No Secret Service: the password lookup fails at once instead of starting a keyring.
  Environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  Environment.remove("DISPLAY");
  Huz.setProcessEnvironment(Environment);
  Huz.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Huz.start(Program, {"--headless", "--verbose", "--settings", WriteSettings(Dir, Block)});
  if (!Huz.waitForStarted()) {
    std::fprintf(stderr, "cannot start %s\n", qPrintable(Program));
    return;
  }
  int Ticks = 0;
  QByteArray Pending;
  for (const int Goal : {10, 10000}) {
    while (Ticks < Goal && Huz.state() == QProcess::Running) {
      Huz.waitForReadyRead(1000);
      Pending += Huz.readAllStandardOutput();
      const qsizetype End = Pending.lastIndexOf('\n') + 1;
      for (const QByteArray& Line : Pending.left(End).split('\n'))
        if (Line.contains("\tStatus entry: ") || Line.contains("\tResolving host ")) ++Ticks;
      Pending.remove(0, End);
    }
    Figure("rss_hold_" + std::to_string(Goal) + "_ticks_kb",
           Ticks >= Goal ? RssKb(int(Huz.processId())) : std::nullopt, "kB");
  }
  Huz.terminate();
  Huz.waitForFinished(15000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  QTemporaryDir Dir;
  try {
    InProcess(Dir);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "%s\n", Error.what());
    return 1;
  }
  Headless(Dir);
  return 0;
}
