#pragma once

#ifdef _WIN32
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

#include <functional>
#include <memory>
#include <thread>

class QEventLoop;

// Waits for work under way elsewhere (a GIO callback, a worker thread, another thread's job)
// while the calling thread's event loop keeps running: painting, timers, signals and D-Bus are
// served meanwhile, and whoever owns the handlers that would start the next step keeps them back
// (see TMain). A wait ends when Finish() is called, at its deadline, or when the application is
// told to end: QCoreApplication::exit quits every event loop of the thread and makes new ones
// return at once, so every wait under way, and every one started after it, is given up.
class TLocalWait {
 public:
  enum TOutcome { wtFinished, wtTimedOut, wtAbandoned };

  TLocalWait();
  ~TLocalWait();
  TLocalWait(const TLocalWait&) = delete;
  TLocalWait& operator=(const TLocalWait&) = delete;

  // Runs the event loop until Finish(), DeadlineMs (none when negative) or the application's
  // end; returns at once when Finish() came first.
  TOutcome Run(int DeadlineMs);
  // Ends the wait; from any thread while this object lives. A call after the wait ended changes
  // nothing.
  void Finish();

 private:
  void MarkDone();

  // A Finish() from another thread writes to an eventfd (an event on Windows) that the waiting
  // thread watches: a plain system call, so that the hand-off is one that thread checkers can see.
#ifdef _WIN32
  void* Wake = nullptr;  // an auto-reset event
  QWinEventNotifier Notifier;
#else
  int Wake = -1;
  QSocketNotifier Notifier;
#endif
  QEventLoop* Loop = nullptr;
  bool Done = false;
};

// A thread that lives as long as this object and runs work for the thread that made it, waited
// for as TLocalWait does: a thread started once instead of once per piece of work.
class TAsideThread {
 public:
  TAsideThread();
  // Ends the thread. Destroyed during a Run (from the event loop that the wait keeps running), it
  // interrupts that Run's Work and waits for it first; the Run then returns wtAbandoned.
  ~TAsideThread();
  TAsideThread(const TAsideThread&) = delete;
  TAsideThread& operator=(const TAsideThread&) = delete;

  // Runs Work on this object's thread and waits for it. When the wait times out or is given up,
  // Interrupt() is called on this thread (it must make Work return soon) and Work's end is waited
  // for before this returns; Work's results may be read then whatever the outcome. A Run called
  // while another waits runs on a thread of its own.
  TLocalWait::TOutcome Run(const std::function<void()>& Work,
                           const std::function<void()>& Interrupt, int DeadlineMs = -1);

 private:
  struct TState;
  std::shared_ptr<TState> State;
  std::thread Thread;
};

// Runs Work on a thread of its own, as TAsideThread::Run does, and ends that thread before
// returning.
TLocalWait::TOutcome RunAside(const std::function<void()>& Work,
                              const std::function<void()>& Interrupt, int DeadlineMs = -1);
