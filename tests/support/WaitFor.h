#pragma once
// Runs the event loop until Condition holds or Milliseconds have passed; returns whether it held.
// Condition is checked after every event and at least every 20 ms, so it may also watch state
// that no event announces (a file, a mount, another process), and never once more after it held,
// so it may also do the work it waits for (open a file, say).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

inline bool WaitFor(const std::function<bool()>& Condition, int Milliseconds = 5000) {
  QDeadlineTimer Deadline(Milliseconds);
  // Wakes the loop when nothing else does; restarted each round, so that no wait outlives its
  // deadline.
  QTimer Wake;
  Wake.setSingleShot(true);
  bool Held = Condition();
  while (!Held && !Deadline.hasExpired()) {
    Wake.start(int(qBound(qint64(1), Deadline.remainingTime(), qint64(20))));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Held = Condition();
  }
  return Held;
}
