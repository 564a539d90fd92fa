// The connection cycle under faults of the Samba test host, with the real ping component and real
// GVfs connections: a host that goes away and comes back again and again, and a reader stuck on
// a dead server's share. tests/support/with-session.sh and with-samba.sh start both.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <memory>

#include "engine/MainForm.h"
#include "platform/linux/GvfsConnection.h"
#include "probe/Ping.h"
#include "tests/engine/CycleFixture.h"
#include "tests/support/SambaHost.h"

namespace {

// The names in a folder, without "." and "..": for /proc/self/fd and /proc/self/task the open
// descriptors and the threads of this process (the look itself holds one descriptor).
QStringList Names(const QByteArray& Folder) {
  QStringList Found;
  if (DIR* Dir = opendir(Folder.constData())) {
    while (dirent* Entry = readdir(Dir))
      if (Entry->d_name[0] != '.') Found << QFile::decodeName(Entry->d_name);
    closedir(Dir);
  }
  return Found;
}

int Descriptors() {
  return int(Names("/proc/self/fd").size());
}
int Threads() {
  return int(Names("/proc/self/task").size());
}

// The session's GVfs mounts, as the FUSE bridge lists them, and the links in ~/Drives: both read
// without following anything into a mount, which may hang.
QStringList Mounts() {
  return Names(qgetenv("XDG_RUNTIME_DIR") + "/gvfs");
}
QStringList Links() {
  QStringList Found;
  const QString Drives = QDir::homePath() + "/Drives";
  for (const QString& Name : Names(QFile::encodeName(Drives)))
    if (QFileInfo(Drives + '/' + Name).isSymLink()) Found << Name;
  return Found;
}

bool IsLink(const QString& Path) {
  return QFileInfo(Path).isSymLink();
}

class CycleFaultTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TSambaHost::Inside()) << "run inside tests/support/with-session.sh with-samba.sh";
    Host = TSambaHost::FromEnvironment();
    ASSERT_FALSE(Host.Password.isEmpty());
    Link = QDir::homePath() + "/Drives/X";
    // Entry 1 is served; the others stay on hold.
    ServedFromSambaHost(Settings.Block.Entry(1), Host);
  }

  void TearDown() override {
    Main.reset();
    Host.SetEchoAnswered(true);
    Host.SetAnswering(true);
    Host.SetLinkUp(true);
    Drive.CancelConnection("X:", {});
    EXPECT_TRUE(WaitFor([&] { return Mounts().isEmpty(); }, 60000))
        << Mounts().join(' ').toStdString();
    QDir(QDir::homePath() + "/Drives").removeRecursively();
  }

  // Starts the cycle on a timer of Interval ms; a silent host's echo is given up after 200 ms.
  void Start(int Interval) {
    Settings.Block.TimerInterval = Interval;
    Main = std::make_unique<TMain>(View, Store, Drive, Sound, Settings.Write(Store),
                                   std::make_unique<TPing>(nullptr));
    Main->Ping->SetTimeout(200);
    View.Main = Main.get();
    Main->FormCreate();
    Main->btnStartClick();
  }
  quint8 Status(int N = 1) const { return Main->Config.Entry(N).Status; }
  QByteArray LastLine(int N = 1) const { return Main->StatusText[size_t(N - 1)]; }
  bool Connected() const { return Status() == esConnected && IsLink(Link); }
  bool Cancelled() const { return Status() == esActive && !IsLink(Link); }

  TSambaHost Host;
  QString Link;
  TSettingsFile Settings;
  TFakeStore Store;
  TRecordingView View;
  // Busy unmounts are tried again soon.
  TGvfsConnection Drive{{.UnmountRetry = 500}};
  TCountingSound Sound;
  std::unique_ptr<TMain> Main;
};

// Fifty times down and up on a short timer, going down alternately by ignoring echoes (the SMB
// service stays: the cancel's unmount is quick) and by the link (the unmount waits for the
// vanished server, here until the link is back). Each time the cycle cancels and connects again.
// Afterwards the process holds no more descriptors or threads than after the first round of both
// (GVfs's connection to the daemon of a share's last mount goes once that daemon has ended), and
// the share is mounted and linked once while the host is up, not at all once it is down.
TEST_F(CycleFaultTest, FlappingHostLeaksNothing) {
  Start(10);
  ASSERT_TRUE(WaitFor([&] { return Connected(); }, 20000)) << LastLine().constData();
  int BaseDescriptors = 0, BaseThreads = 0;
  QElapsedTimer Clock;
  Clock.start();
  for (int Flap = 1; Flap <= 50; ++Flap) {
    SCOPED_TRACE(Flap);
    const bool ByLink = Flap % 2 == 0;
    if (ByLink)
      Host.SetLinkUp(false);
    else
      Host.SetEchoAnswered(false);
    ASSERT_TRUE(WaitFor([&] { return Cancelled(); }, 30000)) << LastLine().constData();
    if (ByLink)
      Host.SetLinkUp(true);
    else
      Host.SetEchoAnswered(true);
    ASSERT_TRUE(WaitFor([&] { return Connected(); }, 60000)) << LastLine().constData();
    if (Flap == 2) {
      BaseDescriptors = Descriptors();
      BaseThreads = Threads();
    }
  }
  std::printf("50 flaps in %lld ms\n", Clock.elapsed());
  // The FUSE bridge follows the mounts a moment after the volume monitor.
  WaitFor([&] { return Mounts().size() == 1; });
  EXPECT_EQ(Mounts().size(), 1) << Mounts().join(' ').toStdString();
  EXPECT_EQ(Links(), QStringList{"X"});
  EXPECT_TRUE(WaitFor([&] { return Descriptors() <= BaseDescriptors; }, 20000))
      << Descriptors() << " descriptors, " << BaseDescriptors << " before";
  EXPECT_TRUE(WaitFor([&] { return Threads() <= BaseThreads; }, 20000))
      << Threads() << " threads, " << BaseThreads << " before";

  Host.SetLinkUp(false);
  EXPECT_TRUE(WaitFor([&] { return Cancelled(); }, 30000)) << LastLine().constData();
  EXPECT_TRUE(WaitFor([&] { return Mounts().isEmpty(); }, 60000))
      << Mounts().join(' ').toStdString();
  EXPECT_EQ(Links(), QStringList());
  std::printf("50 flaps and the end in %lld ms\n", Clock.elapsed());
}

// A process reads a file of the share while the server dies with its connections open (its
// replies dropped; the host's second address answers on): the cycle goes on serving the other
// entry while the read hangs, the cancel is refused while the file is open, and once the read has
// failed and the reader has closed its file, the mount goes.
TEST_F(CycleFaultTest, ReaderStuckOnADeadServerHoldsNeitherTheCycleNorTheMount) {
  // Entry 2's host answers echoes; SMB is refused there.
  TConnectionEntry& Other = Settings.Block.Entry(2);
  Other.Status = esActive;
  Other.Address = Host.Refused;
  Other.LocalName = "Y:";
  Other.RemoteName = "\\\\" + Host.Refused + '\\' + Host.Share;
  Other.UserName = Host.User;
  Other.Password = Host.Password;
  Start(20);
  ASSERT_TRUE(WaitFor([&] { return Connected(); }, 20000)) << LastLine().constData();

  // Opens the file (right after a mount the bridge may refuse for a moment), reads it at the
  // first line on its input, closes it and waits for a second line.
  QProcess Reader;
  Reader.start("python3", {"-c", R"(import sys, time
for _ in range(50):
    try:
        f = open(sys.argv[1], 'rb')
        break
    except OSError:
        time.sleep(0.1)
print('open', flush=True)
sys.stdin.readline()
try:
    f.read()
    print('read', flush=True)
except OSError:
    print('failed', flush=True)
f.close()
print('closed', flush=True)
sys.stdin.readline()
)",
                           Link + "/hello.txt"});
  QByteArray Said;
  const auto Says = [&](const QByteArray& Word, int Milliseconds) {
    return WaitFor(
        [&] {
          Said += Reader.readAllStandardOutput();
          return Said.contains(Word);
        },
        Milliseconds);
  };
  ASSERT_TRUE(Says("open", 10000));
  Host.SetAnswering(false);
  Reader.write("\n");
  // The kernel's FUSE code waits for the bridge's answer there.
  const QString Wait = "/proc/" + QString::number(Reader.processId()) + "/wchan";
  const auto Stuck = [&] {
    QFile File(Wait);
    return File.open(QIODevice::ReadOnly) && File.readAll() == "request_wait_answer";
  };
  ASSERT_TRUE(WaitFor(Stuck, 10000));

  const auto Outcomes = [&] {
    int Count = 0;
    for (const QByteArray& Line : View.LinesOf(2))
      Count += Line.startsWith(TGvfsConnection::MessageText(53));
    return Count;
  };
  const int Before = Outcomes();
  EXPECT_TRUE(WaitFor([&] { return Status() == esActive && Outcomes() >= Before + 3; }, 20000))
      << LastLine().constData() << " / " << LastLine(2).constData();
  EXPECT_TRUE(Stuck()) << "the read ended early: " << Said.constData();
  // Refused while the file is open.
  EXPECT_TRUE(IsLink(Link));

  ASSERT_TRUE(Says("closed", 120000)) << Said.constData();
  EXPECT_TRUE(Said.contains("failed")) << Said.constData();
  EXPECT_TRUE(WaitFor([&] { return Mounts().isEmpty() && !IsLink(Link); }, 90000))
      << Mounts().join(' ').toStdString() << " / " << LastLine().constData();
  Reader.write("\n");
  Reader.waitForFinished();
}

}  // namespace
