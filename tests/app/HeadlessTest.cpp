// `huz --headless` as a service's log: a line when an entry's message changes (--verbose: every
// line), HUZ's own errors once, the libraries' warnings only with --verbose. Inside the test hosts.
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/TestHosts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(Headless, ALineWhenItsEntrysMessageChanges) {
  ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
  QTemporaryDir Dir;
  // The serve sound has no sound server to go to, nor the password store a session bus.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  qputenv("PULSE_SERVER", "unix:/nonexistent");
  qunsetenv("DISPLAY");

  // A tick every millisecond, entry 1 active, the others on hold.
  struct Case {
    const char* What;
    QByteArray Address;
    QByteArray Passes;    // a line entry 1 shows once a pass
    QByteArray Repeated;  // a line each pass (or tick) repeats
    int Verbose;          // at least so many of them with --verbose
    bool Connects;        // entry 1 is connected (GIO starts, and says what it misses)
  };
  const Case Cases[] = {
      // Served within one tick each, the entries take turns.
      {"hold", "127.0.0.1", "1\tResolving host '127.0.0.1'\n", "3\tStatus entry: Hold\n", 3, true},
      // While the lookup runs (0.5 s) every tick says the cycle is pinging.
      {"pinging", TestHosts::SlowName, "1\tUnknown Host 'slow.huz.test'\n",
       "0\tGlobal Status: Pinging\n", 2, false},
  };
  for (const Case& c : Cases) {
    const QString File = Dir.filePath(QStringLiteral("huz.set"));
    QFile Settings(File);
    ASSERT_TRUE(Settings.open(QIODevice::WriteOnly));
    Settings.write(TImage()
                       .Interval(1)
                       .Sound(1)
                       .Status(1, 1)
                       .String(1, TImage::Address, c.Address)
                       .String(1, TImage::RemoteName, "\\\\198.18.2.2\\share")
                       .Bytes);
    Settings.close();
    for (const bool Verbose : {false, true}) {
      SCOPED_TRACE(std::string(c.What) + (Verbose ? " --verbose" : ""));
      QByteArrayList Arguments{"--headless", "--settings", QFile::encodeName(File)};
      if (Verbose) Arguments << "--verbose";
      THuzProgram Huz(Arguments);
      // Three passes over the ten entries, and the start of the fourth.
      ASSERT_TRUE(Huz.WaitForOutput(c.Passes, 4)) << Huz.Out.constData();
      EXPECT_EQ(Huz.End(), 0);
      if (Verbose) {
        EXPECT_GE(Huz.Out.count(c.Repeated), c.Verbose) << Huz.Out.constData();
      } else {
        EXPECT_EQ(Huz.Out.count(c.Repeated), 1) << Huz.Out.constData();
      }

      // HUZ's own error, once: the store can't be asked. The libraries' only with --verbose
      // (GIO's, once a connection starts it).
      const QByteArrayList Lines = Huz.Err.trimmed().split('\n');
      qsizetype Own = 0;
      for (const QByteArray& Line : Lines) Own += Line.startsWith("huz: ");
      EXPECT_EQ(Own, 1) << Huz.Err.constData();
      EXPECT_EQ(Lines.size() > Own, Verbose && c.Connects) << Huz.Err.constData();
    }
  }
}

}  // namespace
