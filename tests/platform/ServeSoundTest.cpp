// The serve sound: the embedded chime's format, and the real player against a real PulseAudio
// server (tests/support/with-session.sh --pulse starts one with a null sink around this program).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/linux/PulseSound.h"
#include "tests/support/Faults.h"
#include "tests/support/QtPrint.h"
#include "tests/support/StreamWatch.h"
#include "tests/support/WaitFor.h"

namespace {

quint32 U32(const QByteArray& Bytes, int Offset) {
  return qFromLittleEndian<quint32>(Bytes.constData() + Offset);
}
quint16 U16(const QByteArray& Bytes, int Offset) {
  return qFromLittleEndian<quint16>(Bytes.constData() + Offset);
}

TEST(ServeSound, ResourceIsTwoSecondsOfMonoPcm) {
  QFile Resource(":/MUZIEK");
  ASSERT_TRUE(Resource.open(QIODevice::ReadOnly));
  const QByteArray Wave = Resource.readAll();
  ASSERT_EQ(Wave.size(), 90804);
  EXPECT_EQ(Wave.left(4), "RIFF");
  EXPECT_EQ(U32(Wave, 4), 90804u - 8);
  EXPECT_EQ(Wave.mid(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32(Wave, 16), 16u);     // fmt chunk size
  EXPECT_EQ(U16(Wave, 20), 1u);      // PCM
  EXPECT_EQ(U16(Wave, 22), 1u);      // mono
  EXPECT_EQ(U32(Wave, 24), 22050u);  // samples per second
  EXPECT_EQ(U32(Wave, 28), 44100u);  // bytes per second
  EXPECT_EQ(U16(Wave, 32), 2u);      // block align
  EXPECT_EQ(U16(Wave, 34), 16u);     // bits per sample
  EXPECT_EQ(Wave.mid(36, 4), "data");
  EXPECT_EQ(U32(Wave, 40), 90804u - 44);
}

// The chime's length: no server plays it faster.
constexpr qint64 kChimeMs = (90804 - 44) * 1000 / 44100;

int Threads() {
  return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

bool PulseLoaded() {
  QFile Maps("/proc/self/maps");
  return Maps.open(QIODevice::ReadOnly) && Maps.readAll().contains("libpulse");
}

// The session's PulseAudio server.
std::vector<pid_t> PulsePids() {
  QFile File(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pulse/pid");
  if (!File.open(QIODevice::ReadOnly)) return {};
  return {pid_t(File.readAll().trimmed().toInt())};
}

// A server that hangs up on its first client.
class THangingUpServer {
 public:
  explicit THangingUpServer(const QString& Path) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    const QByteArray Name = QFile::encodeName(Path);
    qstrncpy(Address.sun_path, Name.constData(), sizeof Address.sun_path);
    Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    Ready = bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
            listen(Listener, 1) == 0;
  }
  ~THangingUpServer() { close(Listener); }
  // Takes a client and hangs up on it.
  bool HungUp() {
    const int Client = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Client < 0) return false;
    close(Client);
    return true;
  }

  bool Ready = false;

 private:
  int Listener = -1;
};

// These two run in a new process of this program, where nothing has played before. It ends with
// 0 when its checks held, and writes nothing to standard error.
TEST(PulseSoundAlone, NothingIsLoadedBeforeTheFirstPlay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool Early = false;
        bool Late = false;
        {
          TPulseSound Sound;
          Early = PulseLoaded();
          Sound.Play();
          Late = WaitFor(PulseLoaded);
        }
        std::exit(!Early && Late ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(PulseSoundAlone, WithoutAServerNothingIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qputenv("PULSE_SERVER", "unix:/nonexistent/huz/native");
        {
          TPulseSound Sound;
          Sound.Play();
          // Loaded, the play goes on to connect; destruction waits for that to fail.
          if (!WaitFor(PulseLoaded)) std::exit(1);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

class PulseSoundTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pulse/native"))
        << "run inside tests/support/with-session.sh --pulse";
    ASSERT_TRUE(Streams.Ready);
  }
  // Every stream the server saw has gone.
  bool AllGone(int Milliseconds = 10000) {
    return WaitFor([&] { return Streams.Removed() == Streams.New(); }, Milliseconds);
  }

  TStreamWatch Streams;
};

TEST_F(PulseSoundTest, ChimePlaysToItsEnd) {
  TPulseSound Sound;
  QElapsedTimer Since;
  Since.start();
  Sound.Play();
  ASSERT_TRUE(WaitFor([&] { return Streams.New() == 1; }));
  ASSERT_TRUE(AllGone(15000));
  EXPECT_GE(Since.elapsed(), kChimeMs);

  // The next play after the end is heard as well.
  Sound.Play();
  EXPECT_TRUE(WaitFor([&] { return Streams.New() == 2; }));
}

TEST_F(PulseSoundTest, SecondPlayCutsTheFirstOffAndStartsOver) {
  TPulseSound Sound;
  Sound.Play();
  ASSERT_TRUE(WaitFor([&] { return Streams.New() == 1; }));
  QElapsedTimer Since;
  Since.start();
  Sound.Play();
  ASSERT_TRUE(AllGone(15000));
  EXPECT_GE(Since.elapsed(), kChimeMs);  // the whole chime after the second play
  EXPECT_EQ(Streams.MostAtOnce(), 1);
}

// Destroyed while it plays: its stream goes and its thread ends with it.
TEST_F(PulseSoundTest, ManyPlaysLeaveOneStreamAndDestructionEndsIt) {
  const int Before = Threads();
  {
    TPulseSound Sound;
    for (int Play = 0; Play < 50; ++Play) Sound.Play();
    ASSERT_TRUE(WaitFor([&] { return Streams.New() == 1; }));
  }
  EXPECT_EQ(Threads(), Before);
  EXPECT_TRUE(AllGone());
  EXPECT_EQ(Streams.MostAtOnce(), 1);
}

// A server that stops answering holds each libpulse call up to 30 s; the program's exit must not
// wait for it.
TEST_F(PulseSoundTest, HungServerNeverHoldsUpDestruction) {
  for (const bool Playing : {false, true}) {
    SCOPED_TRACE(Playing ? "stopped during the play" : "stopped before the play");
    const int Before = Threads();
    std::optional<TStopped> Server;
    {
      TPulseSound Sound;
      if (!Playing) Server.emplace(PulsePids());
      Sound.Play();
      if (Playing) {
        ASSERT_TRUE(WaitFor([&] { return Streams.New() == Streams.Removed() + 1; }));
        Server.emplace(PulsePids());
      }
      ASSERT_FALSE(Server->Pids.empty());
      // The worker and libpulse's own thread wait for the server.
      ASSERT_TRUE(WaitFor([&] { return Threads() >= Before + 2; }));
    }
    EXPECT_GE(Threads(), Before + 2);  // destroyed while the worker still waits
    Server.reset();
    EXPECT_TRUE(WaitFor([&] { return Threads() == Before; }, 15000));
    EXPECT_TRUE(AllGone());
  }
}

// A play that found no server leaves the next one to try again, once there is one.
TEST_F(PulseSoundTest, PlayAfterAFailedOneTriesAgain) {
  QTemporaryDir Dir;
  const QString Socket = Dir.filePath("native");
  qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(Socket));
  const auto Restore = qScopeGuard([] { qunsetenv("PULSE_SERVER"); });
  TPulseSound Sound;
  {
    THangingUpServer Gone(Socket);
    ASSERT_TRUE(Gone.Ready);
    Sound.Play();
    ASSERT_TRUE(WaitFor([&] { return Gone.HungUp(); }));
  }
  ASSERT_TRUE(QFile::remove(Socket));
  ASSERT_TRUE(QFile::link(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pulse/native", Socket));
  Sound.Play();
  EXPECT_TRUE(WaitFor([&] { return Streams.New() == 1; }));
}

}  // namespace
