#pragma once
// The event loop's longest stall while a call runs: the worst lateness of a 5 ms timer, in
// milliseconds, the time from its last firing to the call's end included.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

inline double WorstStallMs(const std::function<void()>& Call) {
  constexpr qint64 Period = 5'000'000;  // ns
  QElapsedTimer Clock;
  qint64 Last = 0;
  qint64 Worst = 0;
  QTimer Timer;
  Timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&Timer, &QTimer::timeout, [&] {
    const qint64 Now = Clock.nsecsElapsed();
    Worst = std::max(Worst, Now - Last - Period);
    Last = Now;
  });
  Clock.start();
  Timer.start(5);
  Call();
  Worst = std::max(Worst, Clock.nsecsElapsed() - Last - Period);
  return double(Worst) / 1e6;
}
