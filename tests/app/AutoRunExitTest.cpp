// The window mode's end puts the AutoRun switch into effect: the real program, off screen, with a
// private session bus and keyring, ended by SIGTERM, enters itself into the session's autostart
// or removes its entry there.
#include "platform/LocalFile.h"
#include "tests/autostart/DesktopEntry.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/KeyringSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <functional>

namespace {

bool WriteFile(const QByteArray& FileName, const QByteArray& Bytes) {
  QFile File(QFile::decodeName(FileName));
  return File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size();
}

// Whether process Id runs Program and has its SIGTERM handler in place: a SIGTERM before that
// would end it without its exit.
bool Ready(qint64 Id, const QByteArray& Program) {
  const QByteArray Proc = "/proc/" + QByteArray::number(Id);
  if (FinalName(Proc + "/exe") != RealPath(Program)) return false;
  QFile Status(QFile::decodeName(Proc + "/status"));
  if (!Status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& Line : Status.readAll().split('\n'))
    if (Line.startsWith("SigCgt:"))
      return Line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGTERM - 1));
  return false;
}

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
  // SIGTERM once it is ready and WhileRunning has run.
  void RunAndEnd(
      const QByteArray& Program, quint8 AutoRun,
      const std::function<void()>& WhileRunning = [] {}) {
    const QByteArray Settings = QFile::encodeName(Dir.filePath(QStringLiteral("huz.set")));
    ASSERT_TRUE(WriteFile(Settings, TImage().AutoRun(AutoRun).Bytes));
    const QByteArray Own = qgetenv("HUZ_PROGRAM");
    qputenv("HUZ_PROGRAM", Program);
    THuzProgram Huz({"--settings", Settings});
    qputenv("HUZ_PROGRAM", Own);
    ASSERT_TRUE(WaitFor([&] { return Ready(Huz.Process.processId(), Program); }, 10000));
    WhileRunning();
    EXPECT_EQ(Huz.End(SIGTERM), 0) << Huz.Err.constData();
  }

  TKeyringSession Session;  // first: it sets the environment the program starts in
  QTemporaryDir Dir;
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
    EXPECT_EQ(ReadDesktopEntry(Entry).Arguments, QByteArrayList{RealPath(Program)});
    EXPECT_EQ(DesktopEntryComplaints(Entry), "");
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
  EXPECT_EQ(ReadDesktopEntry(Entry).Arguments, QByteArrayList{RealPath(Program)});
  EXPECT_EQ(DesktopEntryComplaints(Entry), "");
}

// A signal while the start still waits for the password store (a keyring that does not answer,
// as one waiting to be unlocked) ends the program there, and the switch takes effect all the same.
TEST_F(AutoRunExit, ASignalWhileTheStartWaitsForThePasswordsEndsTheProgram) {
  const QByteArray Program = qgetenv("HUZ_PROGRAM");
  Session.PauseKeyring(true);
  RunAndEnd(Program, 1);
  Session.PauseKeyring(false);
  EXPECT_EQ(ReadDesktopEntry(Entry).Arguments, QByteArrayList{RealPath(Program)});
}

}  // namespace
