// The wait that keeps the event loop running: how it ends, and that the loop runs meanwhile.
#include "platform/LocalWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// QCoreApplication::exit leaves every later local loop returning at once until exec() has run
// again: an exec that quits at once puts that right for the next test.
void ResetApplicationExit() {
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
}

TEST(LocalWait, EndsWhenFinishedFromAnotherThreadWithTheLoopRunning) {
  TLocalWait Wait;
  int Ticks = 0;
  QTimer Witness;
  QObject::connect(&Witness, &QTimer::timeout, [&] { ++Ticks; });
  Witness.start(5);
  std::thread Worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Wait.Finish();
  });
  EXPECT_EQ(Wait.Run(10000), TLocalWait::wtFinished);
  Worker.join();
  EXPECT_GT(Ticks, 5);
}

TEST(LocalWait, FinishBeforeRunReturnsAtOnceAndTheDeadlineEndsAWait) {
  TLocalWait Finished;
  Finished.Finish();
  EXPECT_EQ(Finished.Run(-1), TLocalWait::wtFinished);

  TLocalWait Forever;
  EXPECT_EQ(Forever.Run(50), TLocalWait::wtTimedOut);
}

// The application's end gives up the wait under way and every one started after it.
TEST(LocalWait, TheApplicationsEndGivesUpEveryWait) {
  TLocalWait First;
  QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
  EXPECT_EQ(First.Run(10000), TLocalWait::wtAbandoned);
  TLocalWait Later;
  EXPECT_EQ(Later.Run(10000), TLocalWait::wtAbandoned);
  ResetApplicationExit();
}

TEST(LocalWait, WorkAsideIsInterruptedWhenTheWaitEnds) {
  for (const bool Ending : {false, true}) {
    SCOPED_TRACE(Ending ? "application ends" : "deadline");
    std::atomic<bool> Stop = false;
    bool Interrupted = false;
    if (Ending) QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
    const TLocalWait::TOutcome Outcome = RunAside(
        [&] {
          while (!Stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] {
          Interrupted = true;
          Stop = true;
        },
        Ending ? -1 : 50);
    EXPECT_EQ(Outcome, Ending ? TLocalWait::wtAbandoned : TLocalWait::wtTimedOut);
    EXPECT_TRUE(Interrupted);
    if (Ending) ResetApplicationExit();
  }
  int Result = 0;
  EXPECT_EQ(RunAside([&] { Result = 42; }, [] { ADD_FAILURE() << "interrupted"; }),
            TLocalWait::wtFinished);
  EXPECT_EQ(Result, 42);
}

}  // namespace
