// The wait that keeps the event loop running: how it ends, and that the loop runs meanwhile.
#include "platform/LocalWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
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

// One thread for every piece of work, also after waits given up by the deadline and by the
// application's end, each interrupted and its work ended before Run returns.
TEST(LocalWait, AThreadAsideServesEveryRunAndOutlivesWaitsGivenUp) {
  TAsideThread Aside;
  std::thread::id First;
  EXPECT_EQ(Aside.Run([&] { First = std::this_thread::get_id(); }, [] {}), TLocalWait::wtFinished);
  EXPECT_NE(First, std::this_thread::get_id());
  for (const bool Ending : {false, true}) {
    SCOPED_TRACE(Ending ? "application ends" : "deadline");
    std::atomic<bool> Stop = false;
    bool Ended = false;
    if (Ending) QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
    const TLocalWait::TOutcome Outcome = Aside.Run(
        [&] {
          while (!Stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          Ended = true;
        },
        [&] { Stop = true; }, Ending ? -1 : 50);
    EXPECT_EQ(Outcome, Ending ? TLocalWait::wtAbandoned : TLocalWait::wtTimedOut);
    EXPECT_TRUE(Ended);
    if (Ending) ResetApplicationExit();
  }
  for (int I = 0; I < 20; ++I) {
    std::thread::id Id;
    EXPECT_EQ(Aside.Run([&] { Id = std::this_thread::get_id(); }, [] {}), TLocalWait::wtFinished);
    EXPECT_EQ(Id, First);
  }
}

// Destroyed from the event loop that its Run keeps running: the work is interrupted and ended, the
// thread with it, and that Run returns as given up.
TEST(LocalWait, AThreadAsideDestroyedDuringARunEndsItsWork) {
  auto Aside = std::make_unique<TAsideThread>();
  std::atomic<bool> Stop = false;
  bool Ended = false;
  QTimer::singleShot(20, [&] { Aside.reset(); });
  TAsideThread* Owner = Aside.get();
  const TLocalWait::TOutcome Outcome = Owner->Run(
      [&] {
        while (!Stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Ended = true;
      },
      [&] { Stop = true; });
  EXPECT_EQ(Outcome, TLocalWait::wtAbandoned);
  EXPECT_FALSE(Aside);
  EXPECT_TRUE(Ended);
}

// A Run started from the event loop of one whose work goes on runs on a thread of its own.
TEST(LocalWait, ARunWithinARunGetsAThreadOfItsOwn) {
  TAsideThread Aside;
  std::atomic<bool> Stop = false;
  std::thread::id Outer, Inner;
  TLocalWait::TOutcome InnerOutcome = TLocalWait::wtAbandoned;
  QTimer::singleShot(20, [&] {
    InnerOutcome = Aside.Run([&] { Inner = std::this_thread::get_id(); }, [] {});
    Stop = true;
  });
  EXPECT_EQ(Aside.Run(
                [&] {
                  Outer = std::this_thread::get_id();
                  while (!Stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                [] { ADD_FAILURE() << "interrupted"; }),
            TLocalWait::wtFinished);
  EXPECT_EQ(InnerOutcome, TLocalWait::wtFinished);
  EXPECT_NE(Inner, Outer);
  EXPECT_NE(Inner, std::thread::id());
}

}  // namespace
