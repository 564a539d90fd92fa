#include "platform/SignalWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace {

// A signal handler can reach only what is global; the watch is the one writer of it.
volatile sig_atomic_t WriteEnd = -1;

void Handler(int Signal) {
  const int SavedErrno = errno;
  const unsigned char Number = static_cast<unsigned char>(Signal);
  // A full pipe already holds a signal for the loop to see: dropping this one loses nothing.
  [[maybe_unused]] const ssize_t Written = write(WriteEnd, &Number, 1);
  errno = SavedErrno;
}

}  // namespace

struct TSignalWatch::TSaved {
  std::vector<std::pair<int, struct sigaction>> Actions;
};

TSignalWatch::TSignalWatch(std::initializer_list<int> Signals, TSignalled OnSignal)
    : OnSignal(std::move(OnSignal)), Saved(std::make_unique<TSaved>()) {
  if (WriteEnd != -1) throw std::logic_error("only one signal watch at a time");
  if (pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot create the signal pipe");
  WriteEnd = Pipe[1];
  Notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, this);
  QObject::connect(Notifier, &QSocketNotifier::activated, this, [this] { Readable(); });
  for (const int Signal : Signals) {
    struct sigaction Action = {};
    Action.sa_handler = Handler;
    sigemptyset(&Action.sa_mask);
    // Interrupted calls resume where they can; a wait that can't (poll) reports EINTR and is
    // expected to go on waiting.
    Action.sa_flags = SA_RESTART;
    struct sigaction Previous = {};
    if (sigaction(Signal, &Action, &Previous) == 0) Saved->Actions.emplace_back(Signal, Previous);
  }
}

TSignalWatch::~TSignalWatch() {
  for (const auto& [Signal, Previous] : Saved->Actions) sigaction(Signal, &Previous, nullptr);
  WriteEnd = -1;
  delete Notifier;
  close(Pipe[0]);
  close(Pipe[1]);
}

void TSignalWatch::Readable() {
  unsigned char Number = 0;
  while (read(Pipe[0], &Number, 1) == 1)
    if (OnSignal) OnSignal(Number);
}
