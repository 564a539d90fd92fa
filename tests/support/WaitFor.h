#pragma once
// Runs the event loop until Condition holds or Milliseconds have passed; returns Condition().

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

inline bool WaitFor(const std::function<bool()>& Condition, int Milliseconds = 5000) {
  QDeadlineTimer Deadline(Milliseconds);
  // Wakes the loop at the deadline when nothing else does. Restarted each round: a timer may fire
  // a little before the deadline, and a wait with nothing left to wake it would never end.
  QTimer Wake;
  Wake.setSingleShot(true);
  while (!Condition() && !Deadline.hasExpired()) {
    Wake.start(int(qMax<qint64>(1, Deadline.remainingTime())));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return Condition();
}
