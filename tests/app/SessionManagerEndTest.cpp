// The end of an X session (XSMP) ends the window mode as Exit does: the real program, on the
// private X server and tray that the wrappers start, is a client of a session manager of the
// test's own, which asks it to save itself as a checkpoint (the program goes on) and then at the
// session's end, and tells it to die: the program answers each request, ends with code 0 and
// enters itself into the session's autostart or removes its entry there.
#include "platform/LocalFile.h"
#include "tests/autostart/DesktopEntry.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/SessionManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

namespace {

const QByteArray Stale = "[Desktop Entry]\nType=Application\nName=HUZ\nExec=stale\n";

QByteArray Contents(const QByteArray& Path) {
  QFile File(QFile::decodeName(Path));
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

TEST(SessionManagerEnd, TheSessionsEndCarriesOutTheSwitchAndACheckpointDoesNot) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");
  QTemporaryDir Dir;
  const QByteArray Settings = QFile::encodeName(Dir.filePath(QStringLiteral("huz.set")));
  const QByteArray Folder = qgetenv("XDG_CONFIG_HOME") + "/autostart";
  const QByteArray Entry = Folder + "/HUZ.desktop";
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(Folder)));
  const QByteArray Program = qgetenv("HUZ_PROGRAM");
  // Only a byte of exactly 1 is on.
  for (const quint8 AutoRun : {1, 0}) {
    SCOPED_TRACE(int(AutoRun));
    ASSERT_TRUE(WriteFile(Entry, Stale));
    ASSERT_TRUE(WriteFile(Settings, TImage().AutoRun(AutoRun).Bytes));
    TSessionManager Manager;
    ASSERT_EQ(Manager.Error(), "");
    THuzProgram Huz({"--settings", Settings});
    const auto Pumped = [&](const std::function<bool()>& Condition) {
      return WaitFor(
          [&] {
            Manager.Pump();
            return Condition();
          },
          10000);
    };
    // Registered and done with the state save that a new client is asked for.
    ASSERT_TRUE(Pumped([&] { return Manager.Connected() && Huz.Catches(SIGTERM); }))
        << Huz.Err.constData();

    // A checkpoint: answered, and the program goes on; a second one shows its loop still runs.
    for (const int Done : {1, 2}) {
      Manager.SaveYourself(false);
      ASSERT_TRUE(Pumped([&] { return Manager.Done() == Done || Manager.Closed(); }));
      EXPECT_FALSE(Manager.Closed());
      EXPECT_TRUE(Manager.LastSucceeded());
    }
    EXPECT_EQ(Huz.Process.state(), QProcess::Running);
    EXPECT_EQ(Contents(Entry), Stale);

    // The session's end: answered without cancelling it, and the program ends when told to die.
    Manager.SaveYourself(true);
    ASSERT_TRUE(Pumped([&] { return Manager.Done() == 3 || Manager.Closed(); }));
    EXPECT_EQ(Manager.Done(), 3);
    EXPECT_TRUE(Manager.LastSucceeded());
    EXPECT_FALSE(Manager.CancelledShutdown());
    Manager.Die();
    EXPECT_TRUE(Pumped([&] { return Manager.Closed(); }));
    EXPECT_EQ(Huz.Finish(), 0) << Huz.Err.constData();
    EXPECT_EQ(Manager.InteractRequests(), 0);
    if (AutoRun == 1)
      EXPECT_EQ(ReadDesktopEntry(Entry).Arguments,
                (QByteArrayList{RealPath(Program), "--settings", RealPath(Settings)}));
    else
      EXPECT_FALSE(FileExists(Entry));
  }
}

}  // namespace
