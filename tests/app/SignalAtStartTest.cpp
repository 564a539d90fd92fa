// A signal at any moment of the start ends the real program through its exit path: started again
// and again, with SIGTERM, SIGINT or SIGHUP sent at moments spread over its start (the instance
// lock, the password store, the first show, the first serve), each run ends at once with 0, and
// the window mode carries out its AutoRun switch. Entry 1's host never answers, so the first
// serve, which the first show starts when AutoRun is on, waits with the event loop running.
// Inside test hosts that the wrapper creates, with a private session bus and keyring.
#include "platform/LocalFile.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/KeyringSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

namespace {

class SignalAtStart : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qgetenv("HUZ_TEST_HOSTS"), "1") << "run me through with-test-hosts";
    ASSERT_EQ(Session.StartBus(), QString());
    ASSERT_EQ(Session.StartKeyring(), QString());
    // The test's main points it at a temporary folder.
    ASSERT_FALSE(qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(Folder)));
    QFile File(QFile::decodeName(Settings));
    const QByteArray Image =
        TImage().AutoRun(1).Status(1, 1).String(1, TImage::Address, "198.18.3.2").Bytes;
    ASSERT_TRUE(File.open(QIODevice::WriteOnly) && File.write(Image) == Image.size());
  }

  // Runs the program with Arguments Runs times; run N gets its signal N * StepMs after the
  // program's handlers are in place. Check runs after each end.
  void SignalEachRun(const QByteArrayList& Arguments, const std::function<void()>& Check) {
    constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
    constexpr int Runs = 30;
    constexpr int StepMs = 8;
    for (int Run = 0; Run < Runs; ++Run) {
      const int Signal = Signals[Run % 3];
      SCOPED_TRACE(testing::Message() << "signal " << Signal << " at " << Run * StepMs << " ms");
      QFile::remove(QFile::decodeName(Entry));
      THuzProgram Huz(Arguments);
      ASSERT_TRUE(WaitFor([&] { return Huz.Catches(SIGTERM) && Huz.Catches(SIGHUP); }, 10000))
          << Huz.Err.constData();
      // The moment is the point of the test: the signal lands somewhere else in the start.
      QThread::msleep(Run * StepMs);
      ASSERT_EQ(Huz.End(Signal), 0) << Huz.Err.constData();
      Check();
    }
  }

  TKeyringSession Session;  // first: it sets the environment the program starts in
  QTemporaryDir Dir;
  const QByteArray Settings = QFile::encodeName(Dir.filePath(QStringLiteral("huz.set")));
  const QByteArray Folder = qgetenv("XDG_CONFIG_HOME") + "/autostart";
  const QByteArray Entry = Folder + "/HUZ.desktop";
};

TEST_F(SignalAtStart, EndsTheWindowWithItsAutoRunSwitch) {
  SignalEachRun({"--settings", Settings}, [&] { EXPECT_TRUE(FileExists(Entry)); });
}

TEST_F(SignalAtStart, EndsTheHeadlessCycle) {
  SignalEachRun({"--headless", "--settings", Settings}, [] {});
}

}  // namespace
