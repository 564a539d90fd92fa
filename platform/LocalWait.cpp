#include "platform/LocalWait.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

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
  if (QThread::currentThread() == Context.thread()) {
    MarkDone();
    return;
  }
  // Dropped with Context when the wait object is gone before the call arrives.
  QMetaObject::invokeMethod(
      &Context, [this] { MarkDone(); }, Qt::QueuedConnection);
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
