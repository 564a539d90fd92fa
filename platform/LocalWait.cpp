#include "platform/LocalWait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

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
    eventfd_write(Wake, 1);
}

void TLocalWait::MarkDone() {
  Done = true;
  if (Loop) Loop->quit();
}

TLocalWait::TOutcome RunAside(const std::function<void()>& Work,
                              const std::function<void()>& Interrupt, int DeadlineMs) {
  TLocalWait Wait;
  std::atomic<bool> WorkDone = false;
  std::thread Worker([&] {
    Work();
    WorkDone = true;
    Wait.Finish();
  });
  TLocalWait::TOutcome Outcome = Wait.Run(DeadlineMs);
  // Work that ended just as the deadline passed has its results all the same.
  if (Outcome == TLocalWait::wtTimedOut && WorkDone) Outcome = TLocalWait::wtFinished;
  if (Outcome != TLocalWait::wtFinished) Interrupt();
  Worker.join();
  return Outcome;
}
