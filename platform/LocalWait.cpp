#include "platform/LocalWait.h"

// The one difference between the platforms is how another thread wakes the waiting one.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#ifdef _WIN32
TLocalWait::TLocalWait() : Wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)), Notifier(Wake) {
  QObject::connect(&Notifier, &QWinEventNotifier::activated, [this] { MarkDone(); });
}

TLocalWait::~TLocalWait() {
  Notifier.setEnabled(false);
  CloseHandle(Wake);
}
#else
TLocalWait::TLocalWait()
    : Wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), Notifier(Wake, QSocketNotifier::Read) {
  QObject::connect(&Notifier, &QSocketNotifier::activated, [this] {
    eventfd_t Count;
    [[maybe_unused]] const int Read = eventfd_read(Wake, &Count);
    MarkDone();
  });
}

TLocalWait::~TLocalWait() {
  Notifier.setEnabled(false);
  close(Wake);
}
#endif

TLocalWait::TOutcome TLocalWait::Run(int DeadlineMs) {
  if (Done) return wtFinished;
  QEventLoop Waiting;
  QTimer Deadline;
  bool Expired = false;
  if (DeadlineMs >= 0) {
    Deadline.setSingleShot(true);
    QObject::connect(&Deadline, &QTimer::timeout, &Waiting, [&] {
      Expired = true;
      Waiting.quit();
    });
    Deadline.start(DeadlineMs);
  }
  Loop = &Waiting;
  Waiting.exec();
  Loop = nullptr;
  if (Done) return wtFinished;
  return Expired ? wtTimedOut : wtAbandoned;
}

void TLocalWait::Finish() {
  if (QThread::currentThread() == Notifier.thread())
    MarkDone();
  else
#ifdef _WIN32
    SetEvent(Wake);
#else
    eventfd_write(Wake, 1);
#endif
}

void TLocalWait::MarkDone() {
  Done = true;
  if (Loop) Loop->quit();
}

// What the owner and its thread share, kept apart from the owner: a Run whose owner is destroyed
// during its wait still reads it afterwards.
struct TAsideThread::TState {
  void Serve();

  std::mutex Lock;
  std::condition_variable Changed;
  // Set by Run and cleared by the thread when the work has ended (all under Lock).
  const std::function<void()>* Work = nullptr;
  const std::function<void()>* Interrupt = nullptr;
  TLocalWait* Waiter = nullptr;
  bool Ending = false;  // the owner is being destroyed
};

void TAsideThread::TState::Serve() {
  std::unique_lock Held(Lock);
  for (;;) {
    Changed.wait(Held, [this] { return Work || Ending; });
    if (!Work) return;
    Held.unlock();
    (*Work)();
    Held.lock();
    // Under Lock: the waiter stays until Run has seen the work end.
    Waiter->Finish();
    Work = nullptr;
    Interrupt = nullptr;
    Waiter = nullptr;
    Changed.notify_all();
  }
}

TAsideThread::TAsideThread()
    : State(std::make_shared<TState>()), Thread([Shared = State] { Shared->Serve(); }) {}

TAsideThread::~TAsideThread() {
  {
    const std::lock_guard Held(State->Lock);
    State->Ending = true;
    if (State->Work) (*State->Interrupt)();
  }
  State->Changed.notify_all();
  Thread.join();
}

TLocalWait::TOutcome TAsideThread::Run(const std::function<void()>& Work,
                                       const std::function<void()>& Interrupt, int DeadlineMs) {
  const std::shared_ptr<TState> Shared = State;
  TLocalWait Wait;
  {
    const std::lock_guard Held(Shared->Lock);
    // Called from the event loop of a Run whose work goes on: that work keeps the thread.
    if (Shared->Work) return RunAside(Work, Interrupt, DeadlineMs);
    Shared->Work = &Work;
    Shared->Interrupt = &Interrupt;
    Shared->Waiter = &Wait;
  }
  Shared->Changed.notify_all();
  TLocalWait::TOutcome Outcome = Wait.Run(DeadlineMs);
  std::unique_lock Held(Shared->Lock);
  // Work that ended just as the deadline passed has its results all the same.
  if (Outcome == TLocalWait::wtTimedOut && !Shared->Work) Outcome = TLocalWait::wtFinished;
  if (Outcome != TLocalWait::wtFinished) {
    Held.unlock();
    Interrupt();
    Held.lock();
    Shared->Changed.wait(Held, [&] { return !Shared->Work; });
  }
  return Shared->Ending ? TLocalWait::wtAbandoned : Outcome;
}

TLocalWait::TOutcome RunAside(const std::function<void()>& Work,
                              const std::function<void()>& Interrupt, int DeadlineMs) {
  TAsideThread Aside;
  return Aside.Run(Work, Interrupt, DeadlineMs);
}
