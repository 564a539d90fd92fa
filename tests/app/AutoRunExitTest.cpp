// The window mode's end puts the AutoRun switch into effect: the real program, off screen, with a
// private session bus and keyring, ended by the signals a session's end sends, enters itself into
// the session's autostart or removes its entry there; and so does a program whose display server
// (an X server, a Wayland compositor, each started by the test) is killed under it.
#include "platform/LocalFile.h"
#include "tests/autostart/DesktopEntry.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/KeyringSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <functional>

namespace {

class AutoRunExit : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Session.StartBus(), QString());
    ASSERT_EQ(Session.StartKeyring(), QString());
    ASSERT_FALSE(qEnvironmentVariable("HUZ_PROGRAM").isEmpty());
    // The test's main points it at a temporary folder.
    ASSERT_FALSE(qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(Folder)));
  }

  // Runs Program's window mode on a settings file with AutoRunEnabled = AutoRun and ends it with
  // Signals, sent one right after the other, once it is ready and WhileRunning has run.
  void RunAndEnd(
      const QByteArray& Program, quint8 AutoRun, const std::function<void()>& WhileRunning = [] {},
      const QList<int>& Signals = {SIGTERM}) {
    ASSERT_TRUE(WriteFile(Settings, TImage().AutoRun(AutoRun).Bytes));
    const QByteArray Own = qgetenv("HUZ_PROGRAM");
    qputenv("HUZ_PROGRAM", Program);
    THuzProgram Huz({"--settings", Settings});
    qputenv("HUZ_PROGRAM", Own);
    ASSERT_TRUE(WaitFor([&] { return Huz.Catches(SIGTERM) && Huz.Catches(SIGHUP); }, 10000));
    WhileRunning();
    for (const int Signal : Signals) ::kill(pid_t(Huz.Process.processId()), Signal);
    EXPECT_EQ(Huz.Finish(), 0) << Huz.Err.constData();
  }

  // The command line the entry starts: the program on the settings file it ran on.
  QByteArrayList Started(const QByteArray& Program) const {
    return {RealPath(Program), "--settings", RealPath(Settings)};
  }

  TKeyringSession Session;  // first: it sets the environment the program starts in
  QTemporaryDir Dir;
  // A name that the entry's quoting must keep whole.
  const QByteArray Settings =
      QFile::encodeName(Dir.filePath(QStringLiteral("my \"huz\" $HOME.set")));
  const QByteArray Folder = qgetenv("XDG_CONFIG_HOME") + "/autostart";
  const QByteArray Entry = Folder + "/HUZ.desktop";
};

TEST_F(AutoRunExit, TheSwitchEntersTheProgramOrRemovesItsEntry) {
  const QByteArray Program = qgetenv("HUZ_PROGRAM");
  // Only a byte of exactly 1 is on.
  for (const quint8 AutoRun : {1, 0, 2}) {
    SCOPED_TRACE(int(AutoRun));
    ASSERT_TRUE(WriteFile(Entry, "[Desktop Entry]\nType=Application\nName=HUZ\nExec=stale\n"));
    RunAndEnd(Program, AutoRun);
    ASSERT_EQ(FileExists(Entry), AutoRun == 1);
    if (AutoRun != 1) continue;
    EXPECT_EQ(ReadDesktopEntry(Entry).Arguments, Started(Program));
    EXPECT_EQ(DesktopEntryComplaints(Entry), "");
  }
}

// However the session's end comes as signals: systemd-logind sends a session's scope SIGTERM and
// SIGHUP at once.
TEST_F(AutoRunExit, EachSignalOfASessionsEndCarriesOutTheSwitch) {
  const QByteArray Program = qgetenv("HUZ_PROGRAM");
  for (const QList<int>& Signals : {QList<int>{SIGINT}, {SIGHUP}, {SIGTERM, SIGHUP}}) {
    SCOPED_TRACE(testing::Message() << Signals.first() << " of " << Signals.size());
    QFile::remove(QFile::decodeName(Entry));
    RunAndEnd(
        Program, 1, [] {}, Signals);
    EXPECT_EQ(ReadDesktopEntry(Entry).Arguments, Started(Program));
  }
}

// A display server of the test's own, killed under the program: Qt then ends the process itself
// (exit(1) on X11, qFatal on Wayland), and the switch must have been carried out all the same.
class TDisplayServer {
 public:
  enum TKind { X11, Wayland };

  // Starts the server and points QT_QPA_PLATFORM and DISPLAY or WAYLAND_DISPLAY at it.
  TDisplayServer(TKind Kind, const QString& Runtime) : Kind(Kind) {
    if (Kind == X11) {
      // Xvfb writes its display's number to fd 3 once it accepts clients.
      const QString NumberFile = Runtime + QStringLiteral("/huz-test-display");
      QFile::remove(NumberFile);
      Process.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp -noreset 3>\"$1\""),
                     QStringLiteral("sh"), NumberFile});
      Ready = WaitFor([&] { return QFileInfo(NumberFile).size() > 0; }, 10000);
      QFile File(NumberFile);
      if (Ready && File.open(QIODevice::ReadOnly)) Display = ':' + File.readAll().trimmed();
      qputenv("DISPLAY", Display);
      qputenv("QT_QPA_PLATFORM", "xcb");
      qunsetenv("WAYLAND_DISPLAY");
    } else {
      Display = "huz-test-wayland";
      Process.start(QStringLiteral("weston"),
                    {QStringLiteral("--backend=headless-backend.so"),
                     QStringLiteral("--socket=") + Display, QStringLiteral("--idle-time=0")});
      // weston takes its socket's lock file and then the socket; the socket is there to connect
      // to once weston listens on it.
      Ready = WaitFor([&] { return QFileInfo::exists(Runtime + '/' + Display); }, 10000);
      qputenv("WAYLAND_DISPLAY", Display);
      qputenv("QT_QPA_PLATFORM", "wayland");
      qunsetenv("DISPLAY");
    }
  }
  ~TDisplayServer() {
    Kill();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
  }

  // Whether the program's window is there: on X11 a mapped window with its title; on Wayland a
  // top-level surface the program made, as libwayland's protocol log (WAYLAND_DEBUG) in its
  // standard error says.
  bool WindowShown(THuzProgram& Huz) const {
    if (Kind == Wayland) {
      Huz.Err += Huz.Process.readAllStandardError();
      return Huz.Err.contains("xdg_toplevel@") && Huz.Err.contains("set_title");
    }
    QProcess Tree;
    Tree.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-display"), QString::fromLatin1(Display), QStringLiteral("-root"),
                QStringLiteral("-tree")});
    Tree.waitForFinished();
    return Tree.readAllStandardOutput().contains("\"Velmora Works Automatic Connection\"");
  }

  void Kill() {
    if (Process.state() == QProcess::NotRunning) return;
    Process.kill();
    Process.waitForFinished();
  }

  bool Ready = false;

 private:
  TKind Kind;
  QProcess Process;
  QByteArray Display;
};

TEST_F(AutoRunExit, ADisplayServerKilledUnderTheWindowLeavesTheSwitchCarriedOut) {
  const QByteArray Program = qgetenv("HUZ_PROGRAM");
  const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  for (const auto Kind : {TDisplayServer::X11, TDisplayServer::Wayland}) {
    SCOPED_TRACE(Kind == TDisplayServer::X11 ? "X11" : "Wayland");
    for (const quint8 AutoRun : {1, 0}) {
      SCOPED_TRACE(int(AutoRun));
      ASSERT_TRUE(WriteFile(Entry, "[Desktop Entry]\nType=Application\nName=HUZ\nExec=stale\n"));
      ASSERT_TRUE(WriteFile(Settings, TImage().AutoRun(AutoRun).Bytes));
      TDisplayServer Server(Kind, Runtime);
      ASSERT_TRUE(Server.Ready);
      qputenv("WAYLAND_DEBUG", "client");
      THuzProgram Huz({"--settings", Settings});
      qunsetenv("WAYLAND_DEBUG");
      ASSERT_TRUE(WaitFor([&] { return Server.WindowShown(Huz); }, 10000)) << Huz.Err.constData();
      Server.Kill();
      // The end's code is Qt's: 1 from exit(), or the abort of qFatal.
      const int Code = Huz.Finish();
      EXPECT_NE(Code, 0);
      const QByteArrayList Expected = AutoRun == 1 ? Started(Program) : QByteArrayList{};
      EXPECT_EQ(FileExists(Entry) ? ReadDesktopEntry(Entry).Arguments : QByteArrayList{}, Expected)
          << Code << Huz.Err.right(300).constData();
    }
  }
}

// An upgrade renames a new program file over the running one, and the system then names the
// running program "… (deleted)": the entry names the program file, from a folder with a blank.
TEST_F(AutoRunExit, AProgramReplacedWhileItRunsEntersItsFileName) {
  const QString Programs = Dir.filePath(QStringLiteral("my programs"));
  ASSERT_TRUE(QDir().mkpath(Programs));
  const QString Original = qEnvironmentVariable("HUZ_PROGRAM");
  const QString Window = QFileInfo(Original).dir().filePath(QStringLiteral("huz-window.so"));
  ASSERT_TRUE(QFile::copy(Original, Programs + "/huz"));
  ASSERT_TRUE(QFile::copy(Window, Programs + "/huz-window.so"));
  const QByteArray Program = QFile::encodeName(Programs + "/huz");
  RunAndEnd(Program, 1, [&] {
    ASSERT_TRUE(QFile::copy(Original, Programs + "/huz.new"));
    ASSERT_EQ(std::rename(QFile::encodeName(Programs + "/huz.new").constData(), Program), 0);
  });
  EXPECT_EQ(ReadDesktopEntry(Entry).Arguments, Started(Program));
  EXPECT_EQ(DesktopEntryComplaints(Entry), "");
}

// A signal while the start still waits for the password store (a keyring that does not answer,
// as one waiting to be unlocked) ends the program there, and the switch takes effect all the same.
TEST_F(AutoRunExit, ASignalWhileTheStartWaitsForThePasswordsEndsTheProgram) {
  const QByteArray Program = qgetenv("HUZ_PROGRAM");
  Session.PauseKeyring(true);
  RunAndEnd(Program, 1);
  Session.PauseKeyring(false);
  EXPECT_EQ(ReadDesktopEntry(Entry).Arguments, Started(Program));
}

}  // namespace
