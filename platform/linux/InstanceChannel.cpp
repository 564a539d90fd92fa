/*
 * Lets a process call another one of the same user through a Unix stream socket named by a path.
 * The listening side binds in the constructor, takes its handler in Answer, and from then on
 * Accept serves callers out of the Qt event loop. The calling side is the static-style Call, which
 * connects and waits for a single reply byte. Fd is assigned only once bind and listen have both
 * succeeded; while it is negative, Answer and the destructor do nothing.
 */
#include "platform/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr char Answered = '1';

bool Address(const QByteArray& Name, sockaddr_un& Result) {
  Result = {};
  Result.sun_family = AF_UNIX;
  // The name must leave room for the terminating zero that the cleared structure supplies:
  // sun_path has 108 bytes on Linux, so 107 is the longest name accepted.
  if (size_t(Name.size()) >= sizeof(Result.sun_path)) return false;
  std::memcpy(Result.sun_path, Name.constData(), size_t(Name.size()));
  return true;
}

// Whether the process at the other end of Fd runs as this process's user.
bool OwnUser(int Fd) {
  ucred Peer = {};
  socklen_t Size = sizeof(Peer);
  return getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Peer, &Size) == 0 && Size == sizeof(Peer) &&
         Peer.uid == geteuid();
}

}  // namespace

TInstanceChannel::TInstanceChannel(const QByteArray& Name) : Name(Name) {
  sockaddr_un Where;
  if (!Address(Name, Where)) return;
  const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Socket < 0) return;
  // Only a socket is removed: the name is this process's while it holds the lock.
  struct stat Status = {};
  // bind fails on a name that exists, even when the process that made the socket has ended without
  // removing it.
  if (lstat(Name.constData(), &Status) == 0 && S_ISSOCK(Status.st_mode)) unlink(Name.constData());
  if (bind(Socket, reinterpret_cast<const sockaddr*>(&Where), sizeof(Where)) != 0 ||
      listen(Socket, 8) != 0) {
    close(Socket);
    return;
  }
  Fd = Socket;
}

TInstanceChannel::~TInstanceChannel() {
  if (Fd < 0) return;
  delete Notifier;
  close(Fd);
  unlink(Name.constData());
}

void TInstanceChannel::Answer(std::function<void()> Handler) {
  if (Fd < 0) return;
  OnCall = std::move(Handler);
  Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
  QObject::connect(Notifier, &QSocketNotifier::activated, this, [this] { Accept(); });
}

void TInstanceChannel::Accept() {
  for (;;) {
    const int Peer = accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Peer < 0) return;
    if (OwnUser(Peer)) {
      // The handler runs before the byte is sent, so a Call that returns true knows it has
      // returned. MSG_NOSIGNAL keeps a caller that has already hung up from raising SIGPIPE here.
      OnCall();
      [[maybe_unused]] const ssize_t Written = send(Peer, &Answered, 1, MSG_NOSIGNAL);
    }
    close(Peer);
  }
}

bool TInstanceChannel::Call(const QByteArray& Name, int Milliseconds) {
  sockaddr_un Where;
  if (!Address(Name, Where)) return false;
  const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) return false;
  bool Done = false;
  if (::connect(Socket, reinterpret_cast<const sockaddr*>(&Where), sizeof(Where)) == 0 &&
      OwnUser(Socket)) {
    // One deadline covers all rounds, so a wait interrupted by signals resumes with the time left
    // instead of starting over.
    const QDeadlineTimer Deadline(Milliseconds);
    for (;;) {
      pollfd Wait = {Socket, POLLIN, 0};
      const int Ready = poll(&Wait, 1, int(Deadline.remainingTime()));
      if (Ready < 0 && errno == EINTR && !Deadline.hasExpired()) continue;
      char Byte = 0;
      // A peer that closes without answering makes poll report readiness too, but recv then
      // returns 0 and the call counts as failed.
      Done = Ready > 0 && recv(Socket, &Byte, 1, 0) == 1 && Byte == Answered;
      break;
    }
  }
  close(Socket);
  return Done;
}
