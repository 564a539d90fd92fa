// The connection cycle end to end: the real ping component and real GVfs connections against a
// Samba test host, and the real program's --headless, its chime into a PulseAudio null sink.
// tests/support/with-session.sh --pulse and with-samba.sh start all of it around this program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

#include "engine/MainForm.h"
#include "platform/linux/SecretStore.h"
#include "tests/engine/CycleSambaFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/StreamWatch.h"

namespace {

int RunProgram(const QString& Program, const QStringList& Arguments) {
  return QProcess::execute(Program, Arguments);
}

class CycleSambaTest : public TCycleSambaTest {
 protected:
  void TearDown() override {
    Main.reset();
    SetEchoAnswered(true);
    // By the local name, which takes its link too.
    Drive.CancelConnection("X:", {});
    EXPECT_TRUE(Gone(40000));
    QDir(QDir::homePath() + "/Drives").removeRecursively();
  }

  TMain& Create() { return TCycleSambaTest::Create(1000); }
  // Serves entry 1: the first time by starting the cycle, later by ticking round to it again.
  void Serve() {
    if (Main->CycleStatus() == esStopped) {
      Main->btnStartClick();
    } else {
      TickRoundTo(*Main, 1);
    }
  }

  bool Exists() { return Drive.ConnectionExists("X:", Host.Unc()); }
  // The share is unmounted, not only unlinked: the unmount goes on in the background.
  bool Gone(int Milliseconds = 10000) {
    return WaitFor(
        [&] { return !Drive.ConnectionExists("", Host.Unc()) && !QFileInfo(Link).isSymLink(); },
        Milliseconds);
  }
  void SetEchoAnswered(bool Answered) { Host.SetEchoAnswered(Answered); }
};

TEST_F(CycleSambaTest, AnsweringHostIsConnectedAndCancelledWhenItStopsAnswering) {
  Create();
  Serve();
  ASSERT_EQ(Status(), esConnected) << LastLine().constData();
  EXPECT_EQ(LastLine(), "The operation completed successfully.");
  EXPECT_EQ(ReadThrough(Link + "/hello.txt"), "hello from the test host\n");

  // Answering again changes nothing while the connection lives.
  const size_t Lines = View.LinesOf(1).size();
  Serve();
  EXPECT_EQ(Status(), esConnected);
  EXPECT_TRUE(View.LinesOf(1).back().startsWith("Received ")) << LastLine().constData();
  EXPECT_EQ(View.LinesOf(1).size(), Lines + 4);

  SetEchoAnswered(false);
  Serve();
  EXPECT_EQ(LastLine(), "Cannot ping host (" + Host.Address + ") : Request timed out");
  EXPECT_EQ(Status(), esActive);
  EXPECT_TRUE(Gone());
}

TEST_F(CycleSambaTest, VanishedServerIsCancelledWithoutHoldingTheCycle) {
  Create();
  Serve();
  ASSERT_EQ(Status(), esConnected) << LastLine().constData();
  Host.SetLinkUp(false);
  Serve();
  EXPECT_TRUE(LastLine().startsWith("Cannot ping host (" + Host.Address + ") : "))
      << LastLine().constData();
  EXPECT_EQ(Status(), esActive);
  // The unmount waits about 20 s for the vanished server; the cycle's thread keeps running
  // events meanwhile (this wait runs them).
  EXPECT_TRUE(Gone(40000));
  Host.SetLinkUp(true);
}

TEST_F(CycleSambaTest, EjectedMountIsConnectedAgainAtTheNextAnswer) {
  Create();
  Serve();
  ASSERT_EQ(Status(), esConnected) << LastLine().constData();
  ASSERT_EQ(RunProgram("gio", {"mount", "-u", "smb://" + Host.Address + '/' + Host.Share}), 0);
  ASSERT_TRUE(WaitFor([&] { return !Exists(); }));
  EXPECT_EQ(Status(), esConnected);  // the cycle has not seen it yet

  Serve();
  EXPECT_EQ(Status(), esConnected);
  EXPECT_EQ(LastLine(), "The operation completed successfully.");
  EXPECT_TRUE(Exists());
  EXPECT_EQ(ReadThrough(Link + "/hello.txt"), "hello from the test host\n");
}

struct TRefusedCase {
  const char* Title;
  QByteArray Share;     // empty: the test host's share
  QByteArray Password;  // empty: the right one
  qint32 Code;
};

class CycleSambaRefused : public CycleSambaTest,
                          public testing::WithParamInterface<TRefusedCase> {};

// A refused connection shows the platform's text and is tried again at the next answer.
TEST_P(CycleSambaRefused, RefusedConnectionIsTriedAgain) {
  const TRefusedCase& Case = GetParam();
  TConnectionEntry& Entry = Settings.Block.Entry(1);
  if (!Case.Share.isEmpty()) Entry.RemoteName = "\\\\" + Host.Address + '\\' + Case.Share;
  if (!Case.Password.isEmpty()) Entry.Password = Case.Password;
  Create();
  Serve();
  EXPECT_EQ(Status(), esActive);
  EXPECT_TRUE(LastLine().startsWith(TGvfsConnection::MessageText(Case.Code)))
      << LastLine().constData();
  EXPECT_FALSE(QFileInfo(Link).isSymLink());

  // Put right, the next answer connects.
  TEntryEdit PutRight = Unedited(*Main, 1);
  PutRight.RemoteName = Host.Unc();
  PutRight.Password = Host.Password;
  PutRight.PasswordTyped = true;
  Main->ApplyEntry(1, PutRight);
  Serve();
  EXPECT_EQ(Status(), esConnected) << LastLine().constData();
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleSambaRefused,
                         testing::Values(TRefusedCase{"WrongPassword", {}, "wrong", 1326},
                                         TRefusedCase{"MissingShare", "nosuch", {}, 67}),
                         [](const auto& Info) { return std::string(Info.param.Title); });

TEST_F(CycleSambaTest, BusyMountIsNotCancelled) {
  Create();
  Serve();
  ASSERT_EQ(Status(), esConnected) << LastLine().constData();
  int Fd = -1;
  WaitFor(
      [&] {
        if (Fd < 0) Fd = open(QFile::encodeName(Link + "/hello.txt").constData(), O_RDONLY);
        return Fd >= 0;
      },
      3000);
  ASSERT_GE(Fd, 0);

  SetEchoAnswered(false);
  Serve();
  EXPECT_EQ(Status(), esActive);
  EXPECT_TRUE(Exists());
  EXPECT_TRUE(QFileInfo(Link).isSymLink());

  // The connection is still there: the next answer takes it as connected.
  SetEchoAnswered(true);
  Serve();
  EXPECT_EQ(Status(), esConnected) << LastLine().constData();
  close(Fd);
}

TEST_F(CycleSambaTest, EntryOnHoldIsNotServed) {
  Settings.Block.Entry(1).Status = esHold;
  Create();
  Serve();
  EXPECT_EQ(View.LinesOf(1), std::vector<QByteArray>{"Status entry: Hold"});
  EXPECT_FALSE(Exists());
}

TEST_F(CycleSambaTest, SoundPlaysForActiveEntriesOnly) {
  Settings.Block.SoundEnabled = 1;
  // Loaded as connected, with no connection: served without sound, then connected.
  Settings.Block.Entry(1).Status = esConnected;
  Create();
  Serve();
  ASSERT_EQ(Status(), esConnected) << LastLine().constData();
  EXPECT_EQ(Sound.Plays, 0);

  Main->SetEntryHold(1, false);  // active
  Serve();
  EXPECT_EQ(Sound.Plays, 1);
}

// The real program: connects within the tick that serves the entry, cancels when the host stops
// answering, connects again, and ends with 0 on SIGTERM, leaving the connection as it is. The
// serves of the active entry play the chime into the session's PulseAudio, one stream at a time;
// the SIGTERM comes right after a serve that played it, and its stream goes with the program.
TEST_F(CycleSambaTest, HeadlessKeepsTheShareConnected) {
  const QString Program = qEnvironmentVariable("HUZ_PROGRAM");
  ASSERT_FALSE(Program.isEmpty());
  // The password goes to the user's keyring, never into the file.
  TSecretStore Keyring;
  ASSERT_EQ(Keyring.Write(PasswordKey(1), Host.Password), "");
  Settings.Block.TimerInterval = 100;
  Settings.Block.SoundEnabled = 1;
  TFakeStore Unused;
  const QString FileName = Settings.Write(Unused);
  QFile Written(FileName);
  ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
  EXPECT_FALSE(Written.readAll().contains(Host.Password));

  TStreamWatch Streams;
  ASSERT_TRUE(Streams.Ready);
  QProcess Huz;
  Huz.start(Program, {"--headless", "--settings", FileName});
  QByteArray Output;
  auto Saw = [&](const QByteArray& Line, int Count) {
    return WaitFor(
        [&] {
          Output += Huz.readAllStandardOutput();
          return Output.count(Line) >= Count;
        },
        20000);
  };
  const QByteArray Connected = "1\tThe operation completed successfully.\n";
  ASSERT_TRUE(Saw(Connected, 1)) << Output.constData() << Huz.readAllStandardError().constData();
  // Within the first tick: nothing of entry 2 before it.
  EXPECT_FALSE(Output.left(Output.indexOf(Connected)).contains("2\t")) << Output.constData();
  EXPECT_EQ(ReadThrough(Link + "/hello.txt"), "hello from the test host\n");
  EXPECT_TRUE(WaitFor([&] { return Streams.New() == 1; }));

  SetEchoAnswered(false);
  ASSERT_TRUE(Saw("1\tCannot ping host (" + Host.Address + ") : Request timed out\n", 1))
      << Output.constData();
  EXPECT_TRUE(Gone());
  SetEchoAnswered(true);
  ASSERT_TRUE(Saw(Connected, 2)) << Output.constData();
  // This process's volume monitor hears of the program's new mount through its own event loop,
  // which may come after the program's line.
  EXPECT_TRUE(WaitFor([&] { return Exists(); }));

  Huz.terminate();
  ASSERT_TRUE(Huz.waitForFinished(15000));
  EXPECT_EQ(Huz.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Huz.exitCode(), 0);
  // The end cancels nothing: the share is still mounted, and read through the link from GVfs
  // itself, not from the monitor's view.
  EXPECT_TRUE(Exists());
  EXPECT_EQ(ReadThrough(Link + "/hello.txt"), "hello from the test host\n");
  EXPECT_EQ(Huz.readAllStandardError(), "");
  EXPECT_TRUE(WaitFor([&] { return Streams.Removed() == Streams.New(); }));
  EXPECT_GE(Streams.New(), 2);
  EXPECT_EQ(Streams.MostAtOnce(), 1);
}

// SIGTERM while a mount waits for a server that never answers: the program ends at once with 0,
// and no link of ours is left pointing at nothing.
TEST_F(CycleSambaTest, HeadlessEndsAtOnceDuringAMount) {
  TSilentSmbServer Hung(Host);
  ASSERT_TRUE(Hung.Ready);
  Settings.Block.TimerInterval = 100;
  Settings.Block.Entry(1).RemoteName = "\\\\" + Host.Refused + "\\" + Host.Share;
  THuzProgram Huz({"--headless", "--settings", Settings.Write(Store)});
  ASSERT_TRUE(Huz.WaitForOutput("1\tReceived 56 bytes from ")) << Huz.Out.constData();
  EXPECT_EQ(Huz.End(SIGTERM, 3000), 0);
  EXPECT_TRUE(Huz.Out.endsWith(" msecs\n"))
      << "a line after the mount was given up: " << Huz.Out.constData();
  EXPECT_FALSE(QFileInfo(Link).isSymLink());
}

}  // namespace
