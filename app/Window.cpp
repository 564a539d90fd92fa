#include "app/Window.h"

#include "engine/MainForm.h"
#include "platform/GvfsConnection.h"
#include "platform/InstanceLock.h"
#include "platform/LibraryLog.h"
#include "platform/PulseSound.h"
#include "platform/SecretStore.h"
#include "platform/SignalWatch.h"
#include "probe/Ping.h"
#include "ui/MainForm.h"
#include "ui/SystemTrayShell.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <csignal>
#include <memory>

namespace {

// A failure before the window exists: a box of its own, since there is no window to show it.
int Refused(const QByteArray& Text, int Code) {
  QMessageBox::critical(nullptr, QStringLiteral("huz"), QString::fromLocal8Bit(Text));
  return Code;
}

}  // namespace

extern "C" Q_DECL_EXPORT int HuzWindow(int& argc, char** argv, const QByteArray& SettingsFileName) {
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("huz"));
  // The tray icon keeps the program when the window is hidden; only Exit, the close box, a
  // signal or the session's end end it.
  QApplication::setQuitOnLastWindowClosed(false);
  SilenceLibraryLogs();

  const TInstanceLock Lock(SettingsFileName);
  if (!Lock.Error().isEmpty()) return Refused(Lock.Error(), 2);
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
  // SIGINT, SIGTERM and the end of the desktop session end the program as Exit does. One that
  // comes while the start waits for the password store ends only that wait's loop: it is
  // remembered, and the program's loop never starts.
  bool Ended = false;
  const auto End = [&] {
    Ended = true;
    Main.EndProgram();
  };
  TSignalWatch Signals({SIGINT, SIGTERM}, [&](int) { End(); });
  QObject::connect(&App, &QGuiApplication::commitDataRequest, End);

  Main.FormCreate();
  int Code = 0;
  if (!Ended) {
    // Centred on the screen when first shown.
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
      Window.move(Screen->availableGeometry().center() - Window.rect().center());
    Window.show();
    Code = QApplication::exec();
  }
  // Exit, the close box, a signal and the session's end all come here, through EndProgram.
  Window.BeforeDestruction();
  return Code;
}
