// `huz --probe`: the lines and exit codes of the real program, inside the test hosts.
#include "tests/support/QtPrint.h"
#include "tests/support/TestHosts.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <vector>

namespace {

// Runs the program named by HUZ_PROGRAM as a child process and compares what it leaves behind.
// Each test goes through Huz(), which waits for the child and packs its exit code and both output
// streams into an Outcome. Standard output and the exit code carry the expectations, while
// standard error mostly explains a failure and is checked only where no ICMP socket can be had.
// The fixture stops a test before its body when the test hosts or the program's path are absent.
// The ping group range is state outside the process, so the test that changes it sets it before
// each run that depends on it.
struct Outcome {
  int ExitCode;
  QByteArray Out;
  QByteArray Err;
};

// A non-empty Prefix becomes the command, with the program as one of its arguments: {"setpriv",
// "--clear-groups"} and {"--probe", "x"} start setpriv --clear-groups <program> --probe x.
Outcome Huz(const QStringList& Arguments, const QStringList& Prefix = {}) {
  QProcess Process;
  const QString Program = qEnvironmentVariable("HUZ_PROGRAM");
  if (Prefix.isEmpty()) {
    Process.start(Program, Arguments);
  } else {
    Process.start(Prefix.first(), Prefix.mid(1) + QStringList{Program} + Arguments);
  }
  Process.waitForFinished(30000);
  // A crash gives -1, which no test here expects, so it can't pass for one of the program's own
  // exit codes.
  return {Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1,
          Process.readAllStandardOutput(), Process.readAllStandardError()};
}

class ProbeCommandTest : public testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no probe is started then.
  void SetUp() override {
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
    ASSERT_FALSE(qEnvironmentVariable("HUZ_PROGRAM").isEmpty());
  }
};

TEST_F(ProbeCommandTest, LinesAndExitCodes) {
  struct Case {
    QStringList Arguments;
    int ExitCode;
    // Literal dots and parentheses need a double backslash; \\d+ takes the place of the time,
    // which differs from run to run.
    const char* Out;  // a pattern for the whole output
  };
  // Exit code 0 means a reply came, 1 that the host was unknown, unusable or gave none, and 2 that
  // the arguments were refused, with no lines expected on standard output.
  const std::vector<Case> Cases{
      {{"--probe", "127.0.0.1"},
       0,
       "Host '127\\.0\\.0\\.1' is 127\\.0\\.0\\.1\n"
       "Sending 56 bytes to 127\\.0\\.0\\.1 \\(127\\.0\\.0\\.1\\)\n"
       "Received 56 bytes from 127\\.0\\.0\\.1 in \\d+ msecs\n"},
      {{"--probe", "answer.huz.test"},
       0,
       "Host 'answer\\.huz\\.test' is 198\\.18\\.2\\.2\n"
       "Sending 56 bytes to 198\\.18\\.2\\.2 \\(198\\.18\\.2\\.2\\)\n"
       "Received 56 bytes from 198\\.18\\.2\\.2 in \\d+ msecs\n"},
      {{"--probe", "silent.huz.test", "--timeout", "300"},
       1,
       "Host 'silent\\.huz\\.test' is 198\\.18\\.3\\.2\n"
       "Sending 56 bytes to 198\\.18\\.3\\.2 \\(198\\.18\\.3\\.2\\)\n"
       "Cannot ping host \\(198\\.18\\.3\\.2\\) : Request timed out\n"},
      {{"--probe", "198.18.4.2"},
       1,
       "Host '198\\.18\\.4\\.2' is 198\\.18\\.4\\.2\n"
       "Sending 56 bytes to 198\\.18\\.4\\.2 \\(198\\.18\\.4\\.2\\)\n"
       "Cannot ping host \\(198\\.18\\.4\\.2\\) : Destination host unreachable\n"},
      {{"--probe", "nosuch.huz.test"}, 1, "Unknown Host 'nosuch\\.huz\\.test'\n"},
      {{"--probe", "2001:db8:2::2"},
       0,
       "Host '2001:db8:2::2' is 2001:db8:2::2\n"
       "Sending 56 bytes to 2001:db8:2::2 \\(2001:db8:2::2\\)\n"
       "Received 56 bytes from 2001:db8:2::2 in \\d+ msecs\n"},
      {{"--probe", "silent6.huz.test", "--timeout", "300"},
       1,
       "Host 'silent6\\.huz\\.test' is 2001:db8:3::2\n"
       "Sending 56 bytes to 2001:db8:3::2 \\(2001:db8:3::2\\)\n"
       "Cannot ping host \\(2001:db8:3::2\\) : Request timed out\n"},
      {{"--probe", "255.255.255.255"},
       1,
       "Host '255\\.255\\.255\\.255' is 255\\.255\\.255\\.255\n"
       "Invalid host address\n"},
      {{"--probe"}, 2, ""},
      {{"--probe", ""}, 2, ""},
      {{"--probe", "127.0.0.1", "--timeout", "soon"}, 2, ""},
      {{"--probe", "127.0.0.1", "--timeout", "-1"}, 2, ""},
      {{"--timeout", "100"}, 2, ""},
  };
  for (const Case& C : Cases) {
    // All cases share the same two expectations, so the trace tells which arguments failed.
    SCOPED_TRACE(C.Arguments.join(' ').toStdString());
    const Outcome R = Huz(C.Arguments);
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err.constData();
    EXPECT_TRUE(QRegularExpression(QString("^") + C.Out + "$").match(QString(R.Out)).hasMatch())
        << R.Out.constData();
  }
}

// The lines are escaped as headless escapes them: a host name can't forge a line of its own.
TEST_F(ProbeCommandTest, AHostNameStaysOnItsLine) {
  // Printed raw, the CR and LF would put the rest of the name on a line that looks like a real
  // reply.
  const Outcome R = Huz({"--probe", "no\\such\t\r\nReceived 56 bytes from 198.18.2.2"});
  EXPECT_EQ(R.ExitCode, 1) << R.Err.constData();
  EXPECT_EQ(R.Out, "Unknown Host 'no\\\\such\\t\\r\\nReceived 56 bytes from 198.18.2.2'\n");
}

// --timeout bounds the whole probe: a lookup still running at the deadline is an unknown host.
// The resolver answers this name with the answer host after 0.5 s.
TEST_F(ProbeCommandTest, TheTimeoutBoundsTheLookup) {
  const QString Name = TestHosts::SlowAnswerName;
  struct Case {
    QStringList Arguments;
    int ExitCode;
    QByteArray Out;  // the beginning of the output
  };
  // 100 ms and 0 both end before the 0.5 s answer; without the option the lookup has time to
  // finish.
  const Case Cases[] = {
      {{"--probe", Name, "--timeout", "100"}, 1, "Unknown Host '" + Name.toLatin1() + "'\n"},
      {{"--probe", Name, "--timeout", "0"}, 1, "Unknown Host '" + Name.toLatin1() + "'\n"},
      {{"--probe", Name},
       0,
       "Host '" + Name.toLatin1() + "' is 198.18.2.2\nSending 56 bytes to 198.18.2.2"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Arguments.join(' ').toStdString());
    const Outcome R = Huz(C.Arguments);
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err.constData();
    // An unknown host prints that one line; an answer goes on with the echo.
    if (C.ExitCode == 1) {
      EXPECT_EQ(R.Out, C.Out);
    } else {
      EXPECT_TRUE(R.Out.startsWith(C.Out)) << R.Out.constData();
    }
  }
}

TEST_F(ProbeCommandTest, NoIcmpSocketForAnUnprivilegedUserWithTheGroupRangeClosed) {
  // Group 65534 without supplementary groups leaves the range alone to decide whether the socket
  // is allowed.
  TestHosts::SetPingGroupRange(false);
  const Outcome R = Huz({"--probe", TestHosts::Answer},
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  // 3 keeps a missing socket apart from a failed probe (1) and bad arguments (2).
  EXPECT_EQ(R.ExitCode, 3);
  EXPECT_EQ(R.Out, "");
  EXPECT_TRUE(R.Err.contains("ping_group_range")) << R.Err.constData();
  EXPECT_TRUE(R.Err.contains("Unable to get ping handle")) << R.Err.constData();

  // With the range open the same user gets the datagram socket.
  TestHosts::SetPingGroupRange(true);
  const Outcome Open = Huz({"--probe", TestHosts::Answer},
                           {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  // Left closed, so that later tests don't run with the range open.
  TestHosts::SetPingGroupRange(false);
  EXPECT_EQ(Open.ExitCode, 0) << Open.Err.constData();
  EXPECT_TRUE(Open.Out.contains("Received 56 bytes from 198.18.2.2")) << Open.Out.constData();
}

}  // namespace
