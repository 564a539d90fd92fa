#include "app/Headless.h"

#include "app/EscapedLine.h"
#include "app/OpenPing.h"
#include "engine/MainForm.h"
#include "engine/ProgramConfig.h"
#include "platform/CodePage.h"
#include "platform/InstanceLock.h"
#include "platform/LibraryLog.h"
#include "platform/SignalWatch.h"
#include "platform/linux/GvfsConnection.h"
#include "platform/linux/NetworkWatch.h"
#include "platform/linux/PulseSound.h"
#include "platform/linux/SecretStore.h"
#include "probe/Ping.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

extern "C" Q_DECL_EXPORT int HuzHeadless(int& argc, char** argv, const TCycleOptions& Options) {
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("huz"));
  return THeadless::Run(Options.SettingsFileName, Options.Named, Options.Verbose, Options.React);
}

int THeadless::Run(const QByteArray& SettingsFileName, bool Named, bool Verbose, bool React) {
  if (!Verbose) SilenceLibraryLogs();
  // SIGINT, SIGTERM and SIGHUP end the program at once: a wait under way is given up and nothing
  // more of the cycle runs. A signal that comes before the loop runs is remembered.
  TMain* Cycle = nullptr;
  bool Ended = false;
  TSignalWatch Signals({SIGINT, SIGTERM, SIGHUP}, [&](int) {
    Ended = true;
    if (Cycle)
      Cycle->EndProgram();
    else
      QCoreApplication::exit(0);
  });
  // Refused before anything runs: on defaults the cycle would hold every entry and do nothing.
  const TSettingsFileRead File = ReadSettingsFile(SettingsFileName, SettingsFileSize);
  if (File.State == TSettingsFileRead::Unreadable ||
      (Named && File.State != TSettingsFileRead::Read)) {
    std::fprintf(stderr, "huz: %s\n", File.Error.constData());
    return 2;
  }
  const TInstanceLock Lock(SettingsFileName);
  if (!Lock.Error().isEmpty()) {
    std::fprintf(stderr, "huz: %s\n", Lock.Error().constData());
    return 2;
  }
  std::unique_ptr<TPing> Ping = OpenPing();
  if (!Ping) return 3;
  TSecretStore Store;
  TGvfsConnection Drive;
  TPulseSound Sound;
  THeadless View(Verbose);
  TMain Main(View, Store, Drive, Sound, SettingsFileName, std::move(Ping));
  Cycle = &Main;
  Main.FormCreate();
  const TProgramConfig Config = ReadProgramConfig(ProgramConfigFileName());
  if (!Config.Error.isEmpty()) View.ShowFailure(ToCp1252(QString::fromLocal8Bit(Config.Error)));
  // Off, nothing of the watch exists.
  std::unique_ptr<TNetworkWatch> Watch;
  if (React || Config.ReactToNetworkChanges)
    Watch = std::make_unique<TNetworkWatch>([&Main] { Main.NetworkChanged(); },
                                            [&View](const QByteArray& Text) {
                                              View.SetPanelText(
                                                  2, ToCp1252(QString::fromLocal8Bit(Text)), 0);
                                            });
  if (!Ended) Main.btnStartClick();
  // The start's waits run the event loop: a signal taken there asked for the end before the
  // program's loop had started, and Qt forgets such a request, so the flag decides.
  const int Code = Ended ? 0 : QCoreApplication::exec();
  // What is torn down below may still run an event loop: a signal there finds no cycle.
  Cycle = nullptr;
  Watch.reset();
  return Code;
}

QByteArray THeadless::Line(int Entry, const QByteArray& Text) {
  return QByteArray::number(Entry) + '\t' + EscapedLine(FromCp1252(Text).toUtf8()) + '\n';
}

void THeadless::SetPanelText(int Panel, const QByteArray& Text, int Entry) {
  if (Panel != 2) return;
  // Every tick repeats the lines of entries on hold, and of the cycle while a lookup runs (about
  // 880 a second with a short TimerInterval): a log keeps the changes.
  if (!Verbose) {
    const auto Last = LastText.find(Entry);
    if (Last != LastText.end() && Last->second == Text) return;
    LastText[Entry] = Text;
  }
  const QByteArray Output = Line(Entry, Text);
  std::fwrite(Output.constData(), 1, size_t(Output.size()), stdout);
  std::fflush(stdout);
}

void THeadless::ShowError(const QByteArray& Text) {
  // An error that comes back at every tick says nothing new.
  if (ErrorsShown.contains(Text)) return;
  ErrorsShown.insert(Text);
  std::fprintf(stderr, "huz: %s\n", FromCp1252(Text).toUtf8().constData());
  std::fflush(stderr);
}
