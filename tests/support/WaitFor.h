#pragma once
// Runs the event loop until Condition holds or Milliseconds have passed; returns Condition().

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

inline bool WaitFor(const std::function<bool()>& Condition, int Milliseconds = 5000) {
  QDeadlineTimer Deadline(Milliseconds);
  // Wakes the loop at the deadline when nothing else does.
  QTimer Wake;
  Wake.setSingleShot(true);
  Wake.start(Milliseconds);
  while (!Condition() && !Deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return Condition();
}
