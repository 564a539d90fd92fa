// What the headless program costs as a whole process, in a desktop session beside a Samba test
// host (bench/run runs it through the wrapper beside it), against a bare Qt Core program that runs
// a timer at the same interval, over the same stretch:
//   resident memory 2 s after the start on ten entries on hold (goal: at most 1.5 times the
//   reference's)
//   CPU per tick and context switches per second over ten connected entries (goal: at most 1 ms
//   CPU per tick)
//   resident memory after 100 and after 10000 serves of connected entries (goal: under 256 kB
//   growth between them)
// Prints figures (bench/Figures.h).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string>

#include "bench/Figures.h"
#include "bench/ProcessStats.h"
#include "bench/SambaBench.h"
#include "bench/SettingsFile.h"
#include "engine/Settings.h"
#include "tests/support/SambaHost.h"
#include "tests/support/WaitFor.h"

namespace {

constexpr int kQuietInterval = 20;  // ms between ticks for the memory at rest and the CPU figures
constexpr int kFastInterval = 1;    // ms between ticks for the memory over many serves
constexpr int kStretchMs = 10000;   // the CPU and context-switch figures' stretch
constexpr int kConnectMs = 60000;   // time allowed for all ten entries to be connected

TSambaHost Host;
QTemporaryDir Dir;

// Ten entries that all serve the test host's share, as D: to M:, with Status and Interval.
QString SettingsFile(quint8 Status, qint32 Interval) {
  TSettingsBlock Block;
  SetDefaults(Block);
  Block.TimerInterval = Interval;
  for (int N = 1; N <= EntryCount; ++N) {
    TConnectionEntry& Entry = Block.Entry(N);
    Entry.Status = Status;
    Entry.Address = Host.Address;
    Entry.LocalName = QByteArray(1, char('C' + N)) + ':';
    Entry.RemoteName = Host.Unc();
    Entry.UserName = Host.Domain + '\\' + Host.User;
  }
  return WriteSettings(Dir, Block);
}

// A process that lives as long as this object, its standard output read as it comes. For HUZ:
// the entries connected, and the serves of a connected entry (each answered echo prints one
// "Received" line).
class TRunning {
 public:
  TRunning(const QString& Program, const QStringList& Arguments) {
    QObject::connect(&Process, &QProcess::readyReadStandardOutput, [this] { Take(); });
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(Program, Arguments);
    if (!Process.waitForStarted()) std::fprintf(stderr, "cannot start %s\n", qPrintable(Program));
  }
  ~TRunning() {
    Process.terminate();
    if (!Process.waitForFinished(10000)) Process.kill();
    Process.waitForFinished();
  }

  int Pid() const { return int(Process.processId()); }
  bool AllConnected() {
    return WaitFor([&] { return Connected.size() == EntryCount; }, kConnectMs);
  }
  bool AwaitServes(qint64 Count) {
    return WaitFor([&] { return Serves >= Count; }, 120000);
  }
  // Runs the event loop (reading the output) for Milliseconds.
  static void Pass(int Milliseconds) {
    WaitFor([] { return false; }, Milliseconds);
  }

  qint64 Serves = 0;

 private:
  void Take() {
    Pending += Process.readAllStandardOutput();
    const qsizetype End = Pending.lastIndexOf('\n') + 1;
    for (const QByteArray& Line : Pending.left(End).split('\n')) {
      const qsizetype Tab = Line.indexOf('\t');
      if (Line.mid(Tab + 1) == "The operation completed successfully.")
        Connected.insert(Line.left(Tab));
      else if (Line.mid(Tab + 1).startsWith("Received "))
        ++Serves;
    }
    Pending.remove(0, End);
  }

  QProcess Process;
  QByteArray Pending;
  QSet<QByteArray> Connected;
};

QString Huz() {
  return qEnvironmentVariable("HUZ_PROGRAM");
}

QString Bare() {
  return qEnvironmentVariable("HUZ_BARE_QT_CORE");
}

std::optional<double> Mb(std::optional<double> Kb) {
  return Kb ? std::optional<double>(*Kb / 1024) : std::nullopt;
}

void MemoryAtRest() {
  TRunning Program(Huz(), {"--headless", "--settings", SettingsFile(esHold, kQuietInterval)});
  TRunning Reference(Bare(), {"timer", QString::number(kQuietInterval)});
  TRunning::Pass(2000);
  Figure("rss_headless_mb", Mb(RssKb(Program.Pid())), "MB",
         Peer("bare Qt Core timer", Mb(RssKb(Reference.Pid()))), "ratio<=1.5");
}

// CPU and context switches of a process from this object's start on.
struct TCost {
  explicit TCost(int Pid) : Pid(Pid) { Clock.start(); }
  std::optional<double> CpuMsPer(double Ticks) {
    const std::optional<double> End = CpuMs(Pid);
    return Start && End && Ticks > 0 ? std::optional<double>((*End - *Start) / Ticks)
                                     : std::nullopt;
  }
  std::optional<double> SwitchesPerSecond() {
    const std::optional<double> End = Switches.Of(Pid);
    return SwitchesAtStart && End
               ? std::optional<double>((*End - *SwitchesAtStart) * 1000.0 / double(Clock.elapsed()))
               : std::nullopt;
  }

  const int Pid;
  TContextSwitches Switches;
  const std::optional<double> Start = CpuMs(Pid);
  const std::optional<double> SwitchesAtStart = Switches.Of(Pid);
  QElapsedTimer Clock;
};

void CpuOverConnectedEntries() {
  TRunning Program(Huz(), {"--headless", "--settings", SettingsFile(esActive, kQuietInterval)});
  TRunning Reference(Bare(), {"timer", QString::number(kQuietInterval)});
  const bool Connected = Program.AllConnected();
  if (!Connected) std::fprintf(stderr, "cpu_per_tick_connected_ms: not all entries connected\n");
  TRunning::Pass(1000);
  const qint64 Serves = Program.Serves;
  TCost ProgramCost(Program.Pid());
  TCost ReferenceCost(Reference.Pid());
  TRunning::Pass(kStretchMs);
  // Each tick serves one connected entry; the reference ticks on its timer.
  const double Ticks = double(Program.Serves - Serves);
  const double ReferenceTicks = double(ReferenceCost.Clock.elapsed()) / kQuietInterval;
  std::optional<double> Cpu = ProgramCost.CpuMsPer(Ticks);
  std::optional<double> Switches = ProgramCost.SwitchesPerSecond();
  if (!Connected) Cpu = Switches = std::nullopt;
  Figure("cpu_per_tick_connected_ms", Cpu, "ms",
         Peer("bare Qt Core timer", ReferenceCost.CpuMsPer(ReferenceTicks)), "<=1");
  Figure("context_switches_connected_per_s", Switches, "/s",
         Peer("bare Qt Core timer", ReferenceCost.SwitchesPerSecond()));
}

void MemoryOverServes() {
  TRunning Program(Huz(), {"--headless", "--settings", SettingsFile(esActive, kFastInterval)});
  std::optional<double> After100, After10000;
  if (Program.AllConnected()) {
    const qint64 Serves = Program.Serves;
    if (Program.AwaitServes(Serves + 100)) After100 = RssKb(Program.Pid());
    if (Program.AwaitServes(Serves + 10000)) After10000 = RssKb(Program.Pid());
  } else {
    std::fprintf(stderr, "rss_connected_*: not all entries connected\n");
  }
  Figure("rss_connected_100_serves_kb", After100, "kB");
  Figure("rss_connected_10000_serves_kb", After10000, "kB");
  Figure("rss_growth_100_to_10000_serves_kb",
         After100 && After10000 ? std::optional<double>(*After10000 - *After100) : std::nullopt,
         "kB", std::nullopt, "<256");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const TSambaBench Bench(EntryCount);
  if (!Bench.Ready) return 1;
  Host = Bench.Host;
  MemoryAtRest();
  CpuOverConnectedEntries();
  MemoryOverServes();
  return 0;
}
