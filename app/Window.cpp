#include "app/Window.h"

#include "engine/MainForm.h"
#include "engine/ProgramConfig.h"
#include "platform/CodePage.h"
#include "platform/InstanceChannel.h"
#include "platform/InstanceLock.h"
#include "platform/LibraryLog.h"
#include "platform/LocalFile.h"
#include "platform/SignalWatch.h"
#include "platform/linux/GvfsConnection.h"
#include "platform/linux/NetworkWatch.h"
#include "platform/linux/PulseSound.h"
#include "platform/linux/SecretStore.h"
#include "probe/Ping.h"
#include "ui/MainForm.h"
#include "ui/SystemTrayShell.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// What the end must do even when Qt ends the process itself: with its display gone, Qt 6.4's X11
// plugin calls exit(1) from inside the event loop, and its Wayland plugin says so in a warning
// and calls _exit(1), perhaps from its event thread; nothing after the loop runs then. Set while
// the window's end is still to come and run at most once: from exit's handlers, from a fatal
// message, or from that warning (the one mark Qt leaves before _exit). The window is alive in
// each case; the end only writes or removes the autostart entry. Qt's threads may each give the
// warning and then _exit: the lock keeps every other thread waiting until the end is written.
std::function<void()> LastEnd;
std::recursive_mutex LastEndLock;
QtMessageHandler ChainedHandler = nullptr;

void RunLastEnd() {
  const std::lock_guard Lock(LastEndLock);
  if (auto End = std::exchange(LastEnd, nullptr)) End();
}

void EndingMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Type == QtFatalMsg ||
      (Type == QtWarningMsg && Text.startsWith(QLatin1String("The Wayland connection "))))
    RunLastEnd();
  if (ChainedHandler) ChainedHandler(Type, Context, Text);
}

// Calls OnQuit when the application gets Qt's Quit event: the session manager's Die, at the
// session's end, comes as that event. The save it asks for before (commitDataRequest) comes at
// a checkpoint as well, where the program goes on, and Qt does not tell the two apart.
class TQuitWatch : public QObject {
 public:
  explicit TQuitWatch(std::function<void()> OnQuit) : OnQuit(std::move(OnQuit)) {
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == qApp && Event->type() == QEvent::Quit) OnQuit();
    return false;
  }

 private:
  std::function<void()> OnQuit;
};

// A failure before the window exists: a box of its own, since there is no window to show it.
int Refused(const QByteArray& Text, int Code) {
  QMessageBox::critical(nullptr, QStringLiteral("huz"), QString::fromLocal8Bit(Text));
  return Code;
}

}  // namespace

extern "C" Q_DECL_EXPORT int HuzWindow(int& argc, char** argv, const TCycleOptions& Options) {
  const QByteArray& SettingsFileName = Options.SettingsFileName;
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("huz"));
  // The tray icon keeps the program when the window is hidden; only Exit, the close box, a
  // signal or the session's end end it.
  QApplication::setQuitOnLastWindowClosed(false);
  SilenceLibraryLogs();
  // SIGINT, SIGTERM, SIGHUP and the end of the desktop session end the program as Exit does,
  // from the moment the application exists. One that comes before the cycle exists, or while the
  // start waits for the password store (which ends only that wait's loop), is remembered, and the
  // program's loop never starts.
  TMain* Cycle = nullptr;
  bool Ended = false;
  const auto End = [&] {
    Ended = true;
    if (Cycle)
      Cycle->EndProgram();
    else
      QCoreApplication::exit(0);
  };
  TSignalWatch Signals({SIGINT, SIGTERM, SIGHUP}, [&](int) { End(); });
  const TQuitWatch SessionEnd(End);

  const TInstanceLock Lock(SettingsFileName);
  // A second start on the same file brings the running window to the front and has done its
  // part; that process may still be starting, or waiting for the password store.
  if (Lock.HeldElsewhere() && TInstanceChannel::Call(Lock.ChannelNames().first(), 10000)) return 0;
  if (!Lock.Error().isEmpty()) return Refused(Lock.Error(), 2);
  // Listening from here on: a second start that comes while this one still starts waits its turn.
  std::vector<std::unique_ptr<TInstanceChannel>> Channels;
  for (const QByteArray& Name : Lock.ChannelNames())
    Channels.push_back(std::make_unique<TInstanceChannel>(Name));
  std::unique_ptr<TPing> Ping;
  try {
    Ping = std::make_unique<TPing>(nullptr);
  } catch (const TICMPException& Error) {
    return Refused(Error.what(), 3);
  }

  TSecretStore Store;
  TGvfsConnection Drive;
  TPulseSound Sound;
  TApplication Application;
  QApplication::setWindowIcon(Application.Icon);
  TSystemTrayShell Shell;
  TMainWindow Window(Application, Shell);
  Application.MainForm = &Window;
  TMain Main(Window, Store, Drive, Sound, SettingsFileName, std::move(Ping));
  Window.Attach(Main);
  // The session starts HUZ on the file the user chose, by a name that holds from any folder.
  if (Options.Named) Window.AutoRun.SetArguments({"--settings", RealPath(SettingsFileName)});
  Cycle = &Main;
  // The settings are loaded after an early signal too: the end carries out their AutoRun switch.
  Main.FormCreate();
  if (Ended) Main.EndProgram();
  const TProgramConfig Config = ReadProgramConfig(ProgramConfigFileName());
  if (!Config.Error.isEmpty()) Window.ShowFailure(ToCp1252(QString::fromLocal8Bit(Config.Error)));
  // Off, nothing of the watch exists.
  std::unique_ptr<TNetworkWatch> Watch;
  if (Config.ReactToNetworkChanges)
    Watch = std::make_unique<TNetworkWatch>([&Main] { Main.NetworkChanged(); },
                                            [&Window](const QByteArray& Text) {
                                              Window.SetPanelText(
                                                  2, ToCp1252(QString::fromLocal8Bit(Text)), 0);
                                            });
  {
    const std::lock_guard Lock(LastEndLock);
    LastEnd = [&Window] { Window.BeforeDestruction(); };
  }
  ChainedHandler = qInstallMessageHandler(EndingMessage);
  std::atexit(RunLastEnd);
  if (!Ended) {
    // Centred on the screen when first shown, and cut to it where it is larger.
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
      Window.PlaceOnScreen(Screen->availableGeometry());
    Window.show();
    for (const auto& Channel : Channels) Channel->Answer([&Window] { Window.BringToFront(); });
  }
  // With AutoRun on, the first show starts the cycle, whose first serve waits with the event loop
  // running: a signal taken there asked for the end before the program's loop had started, and Qt
  // forgets such a request, so the flag decides.
  const int Code = Ended ? 0 : QApplication::exec();
  // Exit, the close box, a signal and the session's end all come here, through EndProgram.
  RunLastEnd();
  Channels.clear();
  // What is torn down below may still run an event loop: a signal there finds no cycle.
  Cycle = nullptr;
  Watch.reset();
  return Code;
}
