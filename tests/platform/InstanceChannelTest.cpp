// The call of a second start to the running process: answered once the holder is ready, and only
// between processes of one user, whichever end the other user holds.
#include "platform/InstanceChannel.h"

#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

constexpr uid_t Nobody = 65534;

// A plain client: connects to Name, and the byte it then reads within Milliseconds ('\0' none).
class TRawCall {
 public:
  explicit TRawCall(const QByteArray& Name) : Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_un Where = Address(Name);
    Connected = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Where), sizeof(Where)) == 0;
  }
  ~TRawCall() { close(Fd); }
  char Answer(int Milliseconds) const {
    pollfd Wait = {Fd, POLLIN, 0};
    char Byte = 0;
    if (poll(&Wait, 1, Milliseconds) == 1 && recv(Fd, &Byte, 1, MSG_DONTWAIT) == 1) return Byte;
    return 0;
  }
  static sockaddr_un Address(const QByteArray& Name) {
    sockaddr_un Result = {};
    Result.sun_family = AF_UNIX;
    std::memcpy(Result.sun_path, Name.constData(), size_t(Name.size()));
    return Result;
  }

  const int Fd;
  bool Connected = false;
};

// A child process that has become the user nobody; in the parent, its id.
pid_t ForkAsNobody() {
  const pid_t Pid = fork();
  if (Pid == 0 &&
      (setresgid(Nobody, Nobody, Nobody) != 0 || setresuid(Nobody, Nobody, Nobody) != 0))
    _exit(99);
  return Pid;
}

// The child's exit status once it has ended, the event loop running meanwhile; -1 if it did not.
int Reap(pid_t Pid) {
  int Status = 0;
  if (!WaitFor([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; }, 10000)) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
    return -1;
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

class InstanceChannel : public testing::Test {
 protected:
  QTemporaryDir Dir;
  const QByteArray Name = QFile::encodeName(Dir.path()) + "/huz.sock";
};

TEST_F(InstanceChannel, ACallWaitsForTheAnswerAndIsAnsweredAfterTheHandler) {
  // A socket left behind by an ended holder stands in the name's way until the next one starts.
  {
    const int Stale = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un Where = TRawCall::Address(Name);
    ASSERT_EQ(bind(Stale, reinterpret_cast<const sockaddr*>(&Where), sizeof(Where)), 0);
    close(Stale);
  }
  TInstanceChannel Channel(Name);
  // A call while the holder still starts waits in the queue for its answer.
  const TRawCall Early(Name);
  ASSERT_TRUE(Early.Connected);
  int Calls = 0;
  Channel.Answer([&] { ++Calls; });
  char Answer = 0;
  EXPECT_TRUE(WaitFor([&] { return (Answer = Early.Answer(0)) != 0; }, 10000));
  EXPECT_EQ(Answer, '1');
  EXPECT_EQ(Calls, 1);
  // The second start's own call, from a thread: the holder's loop runs here.
  std::atomic<int> Result = -1;
  std::thread Caller([&] { Result = TInstanceChannel::Call(Name, 10000); });
  WaitFor([&] { return Result != -1; }, 15000);
  Caller.join();
  EXPECT_EQ(Result, 1);
  EXPECT_EQ(Calls, 2);
  // Nobody listens: the call fails at once.
  EXPECT_FALSE(TInstanceChannel::Call(QFile::encodeName(Dir.path()) + "/none.sock", 10000));
}

TEST_F(InstanceChannel, AHolderThatGivesNoAnswerFailsTheCallAtItsDeadline) {
  const TInstanceChannel Channel(Name);  // never answers
  EXPECT_FALSE(TInstanceChannel::Call(Name, 200));
}

// The sockets are made reachable to everyone here on purpose, as a name in /tmp could be.
TEST_F(InstanceChannel, APeerOfAnotherUserIsRefusedAtEitherEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  ASSERT_EQ(chmod(QFile::encodeName(Dir.path()).constData(), 0777), 0);
  {
    // Another user's call: no answer, and the handler never runs.
    TInstanceChannel Channel(Name);
    ASSERT_EQ(chmod(Name.constData(), 0777), 0);
    bool Called = false;
    Channel.Answer([&] { Called = true; });
    const pid_t Child = ForkAsNobody();
    if (Child == 0) {
      const TRawCall Call(Name);
      _exit(!Call.Connected ? 2 : Call.Answer(5000) == '1' ? 0 : 1);
    }
    EXPECT_EQ(Reap(Child), 1);
    EXPECT_FALSE(Called);
  }
  // Another user's socket under the name: not called, though it answers every call.
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Child = ForkAsNobody();
  if (Child == 0) {
    const int Socket = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un Where = TRawCall::Address(Name);
    if (bind(Socket, reinterpret_cast<const sockaddr*>(&Where), sizeof(Where)) != 0 ||
        chmod(Name.constData(), 0777) != 0 || listen(Socket, 1) != 0)
      _exit(2);
    [[maybe_unused]] const ssize_t Written = write(Ready[1], "r", 1);
    const int Peer = accept(Socket, nullptr, nullptr);
    _exit(Peer >= 0 && send(Peer, "1", 1, MSG_NOSIGNAL) == 1 ? 0 : 3);
  }
  close(Ready[1]);
  pollfd Wait = {Ready[0], POLLIN, 0};
  char Byte = 0;
  ASSERT_TRUE(poll(&Wait, 1, 10000) == 1 && read(Ready[0], &Byte, 1) == 1);
  close(Ready[0]);
  EXPECT_FALSE(TInstanceChannel::Call(Name, 2000));
  Reap(Child);
}

}  // namespace
