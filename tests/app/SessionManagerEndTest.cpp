// The end of an X session (XSMP) ends the window mode as Exit does: the real program, on the
// private X server and tray that the wrappers start, is a client of a session manager of the
// test's own. Asked to save itself as a checkpoint, or for a session's end that is then
// cancelled, the program answers and goes on; asked at the session's end and told to die, it
// answers, ends with code 0 and enters itself into the session's autostart or removes its entry
// there: with its window shown, hidden in the tray, under the entry dialog, or while its start
// waits for the password store.
#include "platform/LocalFile.h"
#include "tests/autostart/DesktopEntry.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/SessionManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <memory>

namespace {

const QByteArray Stale = "[Desktop Entry]\nType=Application\nName=HUZ\nExec=stale\n";

QByteArray Contents(const QByteArray& Path) {
  QFile File(QFile::decodeName(Path));
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Runs Script (Python, with tests/ui's window_e2e and dialog_e2e) against the window over the
// accessibility bus; empty when it succeeded, else what went wrong.
QByteArray OverAccessibility(const QString& Script) {
  QProcess Python;
  Python.setProcessChannelMode(QProcess::MergedChannels);
  Python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys
sys.path.insert(0, sys.argv[1])
import pyatspi
from dialog_e2e import dialog, open_dialog
from window_e2e import find, showing, until, window
frame = until("the window", window)
)") + Script,
                                                    qEnvironmentVariable("HUZ_UI_TESTS")});
  if (Python.waitForFinished(30000) && Python.exitStatus() == QProcess::NormalExit &&
      Python.exitCode() == 0)
    return {};
  return "python3: " + Python.readAll();
}

enum TWhere { Shown, InTheTray, UnderTheEntryDialog, WaitingForPasswords };

struct TCase {
  const char* Name;
  quint8 AutoRun;
  TWhere Where;
};

TEST(SessionManagerEnd, OnlyTheSessionsEndCarriesOutTheSwitch) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");
  QTemporaryDir Dir;
  const QByteArray Settings = QFile::encodeName(Dir.filePath(QStringLiteral("huz.set")));
  const QByteArray Folder = qgetenv("XDG_CONFIG_HOME") + "/autostart";
  const QByteArray Entry = Folder + "/HUZ.desktop";
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(Folder)));
  const QByteArray Program = qgetenv("HUZ_PROGRAM");
  for (const TCase& Case : {TCase{"on, shown", 1, Shown}, TCase{"off, shown", 0, Shown},
                            TCase{"on, in the tray", 1, InTheTray},
                            TCase{"off, under the entry dialog", 0, UnderTheEntryDialog},
                            TCase{"off, waiting for the passwords", 0, WaitingForPasswords}}) {
    SCOPED_TRACE(Case.Name);
    ASSERT_TRUE(WriteFile(Entry, Stale));
    ASSERT_TRUE(WriteFile(Settings, TImage().AutoRun(Case.AutoRun).Bytes));
    // A keyring that never answers, as one waiting to be unlocked, on a bus of its own; the
    // session keeps its display.
    std::unique_ptr<TKeyringSession> Keyring;
    if (Case.Where == WaitingForPasswords) {
      const QByteArray Display = qgetenv("DISPLAY");
      Keyring = std::make_unique<TKeyringSession>();
      qputenv("DISPLAY", Display);
      ASSERT_EQ(Keyring->StartBus(), QString());
      ASSERT_EQ(Keyring->StartKeyring(), QString());
      Keyring->PauseKeyring(true);
    }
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
    if (Case.Where == InTheTray) {
      ASSERT_EQ(OverAccessibility(QStringLiteral(R"(
find(frame, pyatspi.ROLE_PUSH_BUTTON, "Send to tray").queryAction().doAction(0)
until("the window hidden", lambda: not showing(frame))
)")),
                "");
    }
    if (Case.Where == UnderTheEntryDialog) {
      ASSERT_EQ(OverAccessibility(QStringLiteral(R"(
open_dialog(frame)
until("the entry dialog", dialog)
)")),
                "");
    }

    // Two checkpoints, then a session's end that is cancelled: each answered, and the program
    // goes on (the next answer shows that its loop still runs).
    for (int Done = 1; Done <= 3; ++Done) {
      Manager.SaveYourself(Done == 3);
      ASSERT_TRUE(Pumped([&] { return Manager.Done() == Done || Manager.Closed(); }));
      ASSERT_FALSE(Manager.Closed()) << Done;
      EXPECT_TRUE(Manager.LastSucceeded());
      if (Done == 3) Manager.CancelShutdown();
    }
    EXPECT_EQ(Huz.Process.state(), QProcess::Running);
    EXPECT_EQ(Contents(Entry), Stale);

    // The session's end: answered without cancelling it, and the program ends when told to die.
    Manager.SaveYourself(true);
    ASSERT_TRUE(Pumped([&] { return Manager.Done() == 4 || Manager.Closed(); }));
    EXPECT_EQ(Manager.Done(), 4);
    EXPECT_TRUE(Manager.LastSucceeded());
    EXPECT_FALSE(Manager.CancelledShutdown());
    Manager.Die();
    EXPECT_TRUE(Pumped([&] { return Manager.Closed(); }));
    EXPECT_EQ(Huz.Finish(), 0) << Huz.Err.constData();
    EXPECT_EQ(Manager.InteractRequests(), 0);
    if (Case.AutoRun == 1) {
      EXPECT_EQ(ReadDesktopEntry(Entry).Arguments,
                (QByteArrayList{RealPath(Program), "--settings", RealPath(Settings)}));
    } else {
      EXPECT_FALSE(FileExists(Entry));
    }
    if (Keyring) Keyring->PauseKeyring(false);
  }
}

}  // namespace
