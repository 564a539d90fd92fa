// The connection cycle with the real ping component against test hosts in network namespaces
// (tests/support/with-test-hosts starts them around this program), a recording view and a
// recording drive connection; and the real program's --headless lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/MainForm.h"
#include "probe/Ping.h"
#include "tests/engine/CycleFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/TestHosts.h"

namespace {

class CycleTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
  }

  // The cycle over the settings set up so far, created and through FormCreate.
  TMain& Create(std::unique_ptr<TPing> Ping = nullptr) {
    if (!Ping) Ping = std::make_unique<TPing>(nullptr);
    Probe = Ping.get();
    Main =
        std::make_unique<TMain>(View, Store, Drive, Sound, Settings.Write(Store), std::move(Ping));
    Probe->SetTimeout(500);  // the silent host's echo times out sooner than 8 s
    View.Main = Main.get();
    Main->FormCreate();
    return *Main;
  }
  TConnectionEntry& Entry(int N) { return Settings.Block.Entry(N); }
  // Entry N served with Address, its share \\198.18.2.2\share (the answering test host) as X:.
  void Serve(int N, const QByteArray& Address, quint8 Status = esActive) {
    Entry(N).Status = Status;
    Entry(N).Address = Address;
    Entry(N).LocalName = "X:";
    Entry(N).RemoteName = "\\\\198.18.2.2\\share";
    Entry(N).UserName = "DOMAIN\\user";
    Entry(N).Password = "pass word";
  }
  // Waits until a slow lookup started now has ended: every slow lookup started earlier has
  // ended by then, and its completion, if any, has been delivered.
  static void WaitForSlowLookups() {
    TPing Witness(nullptr);
    bool Done = false;
    Witness.OnDnsLookupDone = [&Done](QObject*, quint16) { Done = true; };
    Witness.ResolveHost(TestHosts::SlowName);
    ASSERT_TRUE(WaitFor([&] { return Done; }));
    QCoreApplication::processEvents();
  }

  TSettingsFile Settings;
  TFakeStore Store;
  TRecordingView View;
  TRecordingDrive Drive;
  TCountingSound Sound;
  TPing* Probe = nullptr;       // Main's ping component
  std::unique_ptr<TMain> Main;  // last: gone before the parts it uses
};

TEST_F(CycleTest, StartUpStopsTheCycle) {
  TMain& Main = Create();
  EXPECT_EQ(Main.CycleStatus(), esStopped);
  EXPECT_EQ(Main.CurrentEntry(), 0);
  EXPECT_EQ(View.StartCaption, "Start");
  EXPECT_TRUE(View.MaintEnabled);
  EXPECT_TRUE(View.StartMenuEnabled);
  EXPECT_FALSE(View.StopMenuEnabled);
  EXPECT_EQ(View.ToolTip, "Status: Stopped");
  EXPECT_TRUE(View.TrayActive);
  EXPECT_TRUE(Main.HideOnStart());
  EXPECT_TRUE(View.Errors.empty());

  Main.FormShow();
  EXPECT_EQ(View.Caption, "Velmora Works Automatic Connection");
  EXPECT_EQ(View.Panels[1], "Stopped");
  EXPECT_EQ(Main.CycleStatus(), esStopped);  // AutoRunEnabled off: the cycle stays stopped
}

// The store is asked after the start, at the first turn of the event loop (a queued call), so
// that the window shows first; once.
TEST_F(CycleTest, StoreFailureAtStartUpIsShownOnce) {
  Store.FailWith = "no Secret Service";
  TMain& Main = Create();
  EXPECT_EQ(Store.Calls, 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  Main.TmrTimer();
  EXPECT_EQ(Store.Calls, 1);
  EXPECT_TRUE(View.Errors.empty());
  ASSERT_EQ(View.Failures.size(), 1u);
  EXPECT_TRUE(View.Failures[0].contains("no Secret Service")) << View.Failures[0].constData();
  EXPECT_EQ(Main.Config().Entry(1).Name, "Name 1");  // the file was read all the same
}

TEST_F(CycleTest, StoppedTicksOnlyAdvanceAndStamp) {
  TMain& Main = Create();
  for (int Tick = 1; Tick <= 11; ++Tick) {
    Main.TmrTimer();
    const int Expected = Tick > 10 ? 1 : Tick;
    EXPECT_EQ(Main.CurrentEntry(), Expected);
    EXPECT_EQ(View.Panels[0], QByteArray::number(Expected));
    EXPECT_GT(Main.Config().Entry(Expected).LastPing, 40000.0);  // after the year 2009
  }
  EXPECT_EQ(View.Lines.size(), 11u);
  for (const auto& Line : View.Lines) {
    EXPECT_EQ(Line.Text, "Global Status: Stopped");
    EXPECT_EQ(Line.Entry, 0);
  }
  for (const QByteArray& Text : Main.StatusText()) EXPECT_EQ(Text, "");
  EXPECT_EQ(View.Refreshes, 0);
}

TEST_F(CycleTest, StartServesTheNextEntryAtOnceAndStopRunsNoTick) {
  TMain& Main = Create();
  Main.btnStartClick();
  EXPECT_EQ(Main.CycleStatus(), esActive);
  EXPECT_EQ(View.StartCaption, "Stop");
  EXPECT_FALSE(View.MaintEnabled);
  EXPECT_FALSE(View.StartMenuEnabled);
  EXPECT_TRUE(View.StopMenuEnabled);
  EXPECT_EQ(Main.CurrentEntry(), 1);
  // Entry 1 is on hold: its message, no tooltip change, no lookup.
  EXPECT_EQ(View.LinesOf(1), std::vector<QByteArray>{"Status entry: Hold"});
  EXPECT_EQ(Main.StatusText()[0], "Status entry: Hold");
  EXPECT_EQ(View.ToolTip, "Status: Stopped");
  EXPECT_EQ(Probe->LookupHandle(), 0u);
  Main.TmrTimer();
  EXPECT_EQ(View.LinesOf(2), std::vector<QByteArray>{"Status entry: Hold"});

  Main.btnStartClick();
  EXPECT_EQ(Main.CycleStatus(), esStopped);
  EXPECT_EQ(View.StartCaption, "Start");
  EXPECT_EQ(Main.CurrentEntry(), 2);
}

struct TAnswerCase {
  const char* Title;
  quint8 StatusBefore;
  bool ConnectionLives;  // for an esConnected entry
  TDriveConnection::TConnectResult Result;
  bool Connects;  // ConnectEntry is called
  quint8 StatusAfter;
};

class CycleAnswer : public CycleTest, public testing::WithParamInterface<TAnswerCase> {};

// A dotted address is looked up, pinged and connected within the tick that serves it.
TEST_P(CycleAnswer, DottedAddressRunsTheWholeSequenceInOneTick) {
  const TAnswerCase& Case = GetParam();
  Serve(1, TestHosts::Answer, Case.StatusBefore);
  Entry(1).Name = "\t Office \r";
  if (Case.ConnectionLives) Drive.Existing.insert(Entry(1).RemoteName);
  Drive.Result = Case.Result;
  TMain& Main = Create();
  Main.btnStartClick();

  const std::vector<QByteArray> Lines = View.LinesOf(1);
  ASSERT_GE(Lines.size(), 4u);
  EXPECT_EQ(Lines[0], "Resolving host '198.18.2.2'");
  EXPECT_EQ(Lines[1], "Host '198.18.2.2' is 198.18.2.2");
  EXPECT_TRUE(Lines[2].startsWith("Sending 56 bytes to ")) << Lines[2].constData();
  EXPECT_TRUE(Lines[2].endsWith(" (198.18.2.2)")) << Lines[2].constData();
  EXPECT_TRUE(Lines[3].startsWith("Received 56 bytes from 198.18.2.2 in ")) << Lines[3].constData();
  EXPECT_TRUE(Lines[3].endsWith(" msecs")) << Lines[3].constData();
  EXPECT_EQ(View.ToolTip, "Executing: Office.\rStatus: " + StatusName(Case.StatusBefore) + ".");
  EXPECT_EQ(Main.CycleStatus(), esActive);
  EXPECT_EQ(View.Panels[1], "Active");

  if (Case.Connects) {
    ASSERT_EQ(Drive.Adds.size(), 1u);
    EXPECT_EQ(Drive.Adds[0].LocalName, "X:");
    EXPECT_EQ(Drive.Adds[0].RemoteName, "\\\\198.18.2.2\\share");
    EXPECT_EQ(Drive.Adds[0].UserName, "DOMAIN\\user");
    EXPECT_EQ(Drive.Adds[0].Password, "pass word");
    ASSERT_EQ(Lines.size(), 5u);
    EXPECT_EQ(Lines[4], Case.Result.Message);
  } else {
    EXPECT_TRUE(Drive.Adds.empty());
    EXPECT_EQ(Lines.size(), 4u);
  }
  EXPECT_EQ(Main.Config().Entry(1).Status, Case.StatusAfter);
  EXPECT_EQ(Main.StatusText()[0], Lines.back());
  EXPECT_TRUE(View.Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleAnswer,
    testing::Values(
        TAnswerCase{"Connected",
                    esActive,
                    false,
                    {0, "The operation completed successfully."},
                    true,
                    esConnected},
        TAnswerCase{"LogonFailure",
                    esActive,
                    false,
                    {1326, "The user name or password is incorrect."},
                    true,
                    esActive},
        TAnswerCase{"NoTextForTheCode", esActive, false, {9999, ""}, true, esActive},
        TAnswerCase{"StatusByteFromAFile", 7, false, {0, "ok"}, true, esConnected},
        // An esConnected entry whose connection lives is left alone ...
        TAnswerCase{"ConnectionLives", esConnected, true, {0, "ok"}, false, esConnected},
        // ... one whose connection is gone (ejected, lost at logout, loaded from the file) is
        // connected again.
        TAnswerCase{"ConnectionGone", esConnected, false, {0, "ok"}, true, esConnected},
        TAnswerCase{
            "ConnectionGoneAndRefused", esConnected, false, {53, "not found"}, true, esActive}),
    [](const auto& Info) { return std::string(Info.param.Title); });

struct TSilentCase {
  const char* Title;
  quint8 StatusBefore;
  bool ConnectionLives;
  QByteArray LocalName;
  QByteArray CancelledBy;  // empty: no cancel
};

class CycleSilent : public CycleTest, public testing::WithParamInterface<TSilentCase> {};

TEST_P(CycleSilent, NoAnswerCancelsAConnectedEntry) {
  const TSilentCase& Case = GetParam();
  Serve(1, TestHosts::Silent, Case.StatusBefore);
  Entry(1).LocalName = Case.LocalName;
  if (Case.ConnectionLives) Drive.Existing.insert(Entry(1).RemoteName);
  TMain& Main = Create();
  Main.btnStartClick();

  const std::vector<QByteArray> Lines = View.LinesOf(1);
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[3], "Cannot ping host (198.18.3.2) : Request timed out");
  EXPECT_TRUE(Drive.Adds.empty());
  if (Case.CancelledBy.isEmpty())
    EXPECT_TRUE(Drive.Cancels.empty());
  else
    EXPECT_EQ(Drive.Cancels, std::vector<QByteArray>{Case.CancelledBy});
  EXPECT_EQ(Main.Config().Entry(1).Status, esActive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleSilent,
    testing::Values(TSilentCase{"NotConnected", esActive, false, "X:", {}},
                    TSilentCase{"ByLocalName", esConnected, true, "X:", "X:"},
                    TSilentCase{"LocalNameUntrimmed", esConnected, true, " X: ", " X: "},
                    TSilentCase{"BlankLocalNameByRemoteName", esConnected, true, " \t",
                                "\\\\198.18.2.2\\share"},
                    TSilentCase{"DevicelessByRemoteName", esConnected, true, "",
                                "\\\\198.18.2.2\\share"},
                    // Marked connected, with the connection gone since: nothing to cancel, but
                    // the cancel does no harm.
                    TSilentCase{"ConnectionGone", esConnected, false, "X:", "X:"},
                    // A connection whose cancel was refused (files were open on it) is still
                    // there: it is cancelled again.
                    TSilentCase{"CancelRefusedBefore", esActive, true, "X:", "X:"}),
    [](const auto& Info) { return std::string(Info.param.Title); });

struct TSoundCase {
  const char* Title;
  quint8 SoundEnabled;
  quint8 Status;
  int Plays;  // at each serve
};

class CycleSound : public CycleTest, public testing::WithParamInterface<TSoundCase> {};

// The chime sounds at each serve of an active entry, and only with the sound on.
TEST_P(CycleSound, ChimeForActiveEntriesWithTheSoundOn) {
  const TSoundCase& Case = GetParam();
  Settings.Block.SoundEnabled = Case.SoundEnabled;
  Serve(1, TestHosts::Answer, Case.Status);
  Drive.Existing.insert(Entry(1).RemoteName);  // a connected entry stays connected
  Drive.Result = {1326, "The user name or password is incorrect."};  // an active one active
  TMain& Main = Create();
  Main.btnStartClick();
  EXPECT_EQ(Sound.Plays, Case.Plays);
  TickRoundTo(Main, 1);
  EXPECT_EQ(Sound.Plays, 2 * Case.Plays);
  EXPECT_EQ(Main.Config().Entry(1).Status, Case.Status);
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleSound,
                         testing::Values(TSoundCase{"Active", 1, esActive, 1},
                                         TSoundCase{"SoundByteFromAFile", 7, esActive, 1},
                                         TSoundCase{"SoundOff", 0, esActive, 0},
                                         TSoundCase{"Connected", 1, esConnected, 0},
                                         TSoundCase{"Hold", 1, esHold, 0}),
                         [](const auto& Info) { return std::string(Info.param.Title); });

// While the echo waits, the event loop runs: a 5 ms timer keeps firing, and the ticks and
// commands that come meanwhile run after the wait, the commands in their order, the ticks once.
TEST_F(CycleTest, WhatComesDuringAnEchoFollowsIt) {
  Serve(1, TestHosts::Silent);
  TMain& Main = Create();
  int Fired = 0;
  QTimer Witness;
  QObject::connect(&Witness, &QTimer::timeout, [&] {
    ++Fired;
    if (Fired == 3) Main.btnStartClick();  // stop
    if (Fired == 5) Main.mnuStartClick();  // start again
    if (Fired >= 2 && Fired <= 10) Main.TmrTimer();
  });
  Witness.start(5);
  Main.btnStartClick();  // serves entry 1: its echo waits 500 ms
  EXPECT_EQ(View.LinesOf(1).back(), "Cannot ping host (198.18.3.2) : Request timed out");
  EXPECT_GT(Fired, 20);
  ASSERT_TRUE(WaitFor([&] { return Main.CurrentEntry() == 3; }))
      << Main.CurrentEntry() << " " << View.StartCaptions.size();
  Witness.stop();
  QCoreApplication::processEvents();
  EXPECT_EQ(View.StartCaptions, (std::vector<QByteArray>{"Start", "Stop", "Start", "Stop"}));
  // Entry 1's serve, the start command's tick, and one tick for the nine that fell due.
  EXPECT_EQ(View.EntryPanels, (std::vector<QByteArray>{"1", "2", "3"}));
  EXPECT_EQ(Main.CycleStatus(), esActive);
}

// A share that another entry's local name still leads into must stay: the cancel learns the
// other entries' local names.
TEST_F(CycleTest, CancelNamesTheOtherEntriesLocalNames) {
  Serve(1, TestHosts::Silent, esConnected);
  Entry(2).LocalName = "Y:";
  Entry(3).LocalName = " \t";  // blank: no link
  Entry(4).LocalName = "X:";
  TMain& Main = Create();
  Main.btnStartClick();
  ASSERT_EQ(Drive.Cancels, std::vector<QByteArray>{"X:"});
  EXPECT_EQ(Drive.OthersAtCancel[0], (std::vector<QByteArray>{"Y:", "X:"}));
}

TEST_F(CycleTest, UnknownHostMakesTheEntryActiveWithoutCancelling) {
  Serve(1, TestHosts::UnknownName, esConnected);
  TMain& Main = Create();
  Main.btnStartClick();
  EXPECT_EQ(Main.CycleStatus(), esPinging);
  EXPECT_EQ(View.Panels[1], "Pinging");
  ASSERT_TRUE(WaitFor([&] { return Main.CycleStatus() == esActive; }));
  EXPECT_EQ(View.LinesOf(1), (std::vector<QByteArray>{"Resolving host 'nosuch.huz.test'",
                                                      "Unknown Host 'nosuch.huz.test'"}));
  EXPECT_EQ(Main.Config().Entry(1).Status, esActive);
  EXPECT_TRUE(Drive.Cancels.empty());
}

TEST_F(CycleTest, NameIsLookedUpFromTheEventLoopAndConnected) {
  Serve(1, TestHosts::AnswerName);
  TMain& Main = Create();
  Main.btnStartClick();
  ASSERT_TRUE(WaitFor([&] { return Main.Config().Entry(1).Status == esConnected; }));
  EXPECT_EQ(View.LinesOf(1)[1], "Host 'answer.huz.test' is 198.18.2.2");
  EXPECT_EQ(Drive.Adds.size(), 1u);
}

TEST_F(CycleTest, StartStopWhilePingingOnlyTicks) {
  Serve(1, TestHosts::SlowName);
  TMain& Main = Create();
  Main.btnStartClick();
  ASSERT_EQ(Main.CycleStatus(), esPinging);
  Main.btnStartClick();
  EXPECT_EQ(Main.CycleStatus(), esPinging);
  EXPECT_EQ(View.StartCaption, "Stop");
  EXPECT_EQ(Main.CurrentEntry(), 2);
  EXPECT_EQ(View.Lines.back().Text, "Global Status: Pinging");
  EXPECT_EQ(View.Lines.back().Entry, 0);
  EXPECT_EQ(Main.StatusText()[1], "");
  ASSERT_TRUE(WaitFor([&] { return Main.CycleStatus() == esActive; }));
}

// A lookup that ends after the timer has moved on acts on the entry that started it: its
// message lands there, and the entry the cycle stands on keeps its hold.
TEST_F(CycleTest, LateLookupActsOnItsOwnEntry) {
  Serve(1, TestHosts::SlowName, esConnected);
  Settings.Block.TimerInterval = 120;  // about four ticks during the 0.5 s lookup
  TMain& Main = Create();
  Main.btnStartClick();
  ASSERT_TRUE(WaitFor([&] { return View.Saw("Unknown Host 'slow.huz.test'"); }));
  const auto Late = std::find_if(View.Lines.begin(), View.Lines.end(), [](const auto& Line) {
    return Line.Text == "Unknown Host 'slow.huz.test'";
  });
  EXPECT_EQ(Late->Entry, 1);
  EXPECT_NE(Late->CurrentEntry, 1) << "the timer did not move on during the lookup";
  EXPECT_EQ(Main.StatusText()[0], "Unknown Host 'slow.huz.test'");
  EXPECT_EQ(Main.Config().Entry(1).Status, esActive);
  for (int N = 2; N <= EntryCount; ++N) {
    EXPECT_EQ(Main.Config().Entry(N).Status, esHold) << "entry " << N;
    EXPECT_NE(Main.StatusText()[N - 1], "Unknown Host 'slow.huz.test'") << "entry " << N;
  }
}

class TRefusingPing : public TPing {
 public:
  TRefusingPing() : TPing(nullptr) {}
  void ResolveHost(const QByteArray& Host) override {
    throw std::runtime_error((Host + ": can't start DNS lookup, error #11").toStdString());
  }
};

TEST_F(CycleTest, LookupThatCannotStartLeavesTheCycleActive) {
  Serve(1, "far.away");
  TMain& Main = Create(std::make_unique<TRefusingPing>());
  Main.btnStartClick();
  EXPECT_EQ(View.Errors, std::vector<QByteArray>{"far.away: can't start DNS lookup, error #11"});
  EXPECT_EQ(Main.CycleStatus(), esActive);
  EXPECT_EQ(View.Panels[1], "Active");
  Main.btnStartClick();  // the start/stop command works again
  EXPECT_EQ(Main.CycleStatus(), esStopped);
}

TEST_F(CycleTest, PendingLookupAtExitNeverReachesTheWindow) {
  Serve(1, TestHosts::SlowName);
  TMain& Main = Create();
  Main.btnStartClick();
  ASSERT_NE(Probe->LookupHandle(), 0u);
  View.Closed = true;
  this->Main.reset();
  WaitForSlowLookups();
}

struct TAutoRunCase {
  const char* Title;
  quint8 AutoRunEnabled;
  bool Starts;  // FormShow starts the cycle, and the first timer tick hides the window
};

class CycleAutoRun : public CycleTest, public testing::WithParamInterface<TAutoRunCase> {};

TEST_P(CycleAutoRun, FirstTimerTickHidesTheWindow) {
  const TAutoRunCase& Case = GetParam();
  Settings.Block.AutoRunEnabled = Case.AutoRunEnabled;
  Settings.Block.TimerInterval = 20;
  TMain& Main = Create();
  Main.FormShow();
  EXPECT_EQ(Main.CycleStatus(), Case.Starts ? esActive : esStopped);
  EXPECT_EQ(Main.CurrentEntry(), Case.Starts ? 1 : 0);
  EXPECT_EQ(View.Hides, 0);
  ASSERT_TRUE(WaitFor([&] { return Main.CurrentEntry() == 4; }));
  EXPECT_EQ(View.Hides, Case.Starts ? 1 : 0);
  EXPECT_FALSE(Main.HideOnStart());

  // Shown again after a hide, also with AutoRun switched on meanwhile: the cycle goes on as it
  // was, neither stopped nor started, and no tick runs.
  TEntryEdit AutoRunOn = Unedited(Main, 1);
  AutoRunOn.AutoRunEnabled = true;
  Main.ApplyEntry(1, AutoRunOn);
  const qint32 Entry = Main.CurrentEntry();
  Main.FormShow();
  EXPECT_EQ(Main.CycleStatus(), Case.Starts ? esActive : esStopped);
  EXPECT_EQ(Main.CurrentEntry(), Entry);
  EXPECT_EQ(View.Hides, Case.Starts ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleAutoRun,
                         testing::Values(TAutoRunCase{"On", 1, true}, TAutoRunCase{"Off", 0, false},
                                         TAutoRunCase{"OtherByteIsOff", 2, false}),
                         [](const auto& Info) { return std::string(Info.param.Title); });

// The entries whose serve started (their "Resolving host" line), in the order they started.
std::vector<int> ServesStarted(const TRecordingView& View) {
  std::vector<int> Entries;
  for (const auto& Line : View.Lines)
    if (Line.Text.startsWith("Resolving host ")) Entries.push_back(Line.Entry);
  return Entries;
}

// Calls Action once, the first time the cycle waits for an echo during a catch-up pass: a timer
// of the test's fires inside the cycle's waits too.
class TDuringPassEcho {
 public:
  TDuringPassEcho(TMain& Main, std::function<void()> Action) {
    QObject::connect(&Poll, &QTimer::timeout, [this, &Main, Action = std::move(Action)] {
      if (Done || !Main.CatchingUp() || !Main.Waiting()) return;
      Done = true;
      Action();
    });
    Poll.start(10);
  }
  bool Done = false;

 private:
  QTimer Poll;
};

// A change settles for 2 s; then each entry not on hold is served once, in entry order, each as
// soon as the one before has ended (an echo that times out, an answer that connects, a name
// looked up), while the timer's ticks wait; then the cycle goes on from where it stood.
TEST_F(CycleTest, CatchUpPassServesEachEntryOnceBackToBack) {
  Serve(2, TestHosts::Answer);
  Serve(5, TestHosts::Silent);
  Serve(7, TestHosts::AnswerName);
  Serve(9, TestHosts::Answer, esHold);
  TMain& Main = Create();
  Main.btnStartClick();  // entry 1, on hold
  Main.TmrTimer();       // entry 2, connected
  Main.TmrTimer();       // entry 3, on hold
  ASSERT_EQ(Main.Config().Entry(2).Status, esConnected);
  const qint32 Stood = Main.CurrentEntry();
  View.Lines.clear();
  const int PlaysBefore = Sound.Plays;
  const size_t TicksBefore = View.EntryPanels.size();
  // The timer's ticks, every 50 ms once the pass runs.
  qint64 PassSeenAt = -1;
  QElapsedTimer Clock;
  QTimer Ticks;
  QObject::connect(&Ticks, &QTimer::timeout, [&] {
    if (!Main.CatchingUp()) return;
    if (PassSeenAt < 0) PassSeenAt = Clock.elapsed();
    Main.TmrTimer();
  });
  Ticks.start(50);
  Clock.start();
  Main.NetworkChanged();
  ASSERT_TRUE(WaitFor([&] { return PassSeenAt >= 0 && !Main.CatchingUp(); }, 6000));
  const qint64 Took = Clock.elapsed();
  Ticks.stop();
  EXPECT_GE(PassSeenAt, TMain::SettleMilliseconds - 20);
  // Three serves back to back, one a timed-out echo of 0.5 s.
  EXPECT_LT(Took, TMain::SettleMilliseconds + 1500);
  ASSERT_TRUE(WaitFor([&] { return View.EntryPanels.size() > TicksBefore; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ServesStarted(View), (std::vector<int>{2, 5, 7}));
  for (const auto& Line : View.Lines) {
    if (Line.Entry != Stood + 1) EXPECT_EQ(Line.CurrentEntry, Stood) << Line.Text.data();
  }
  EXPECT_EQ(View.LinesOf(5).back(), "Cannot ping host (198.18.3.2) : Request timed out");
  EXPECT_EQ(Main.Config().Entry(7).Status, esConnected);
  // Entry 2 was connected already: the chime sounds for the two active ones, as at a tick.
  EXPECT_EQ(Sound.Plays - PlaysBefore, Main.Config().SoundEnabled ? 2 : 0);
  // The ticks that fell due during the pass run as one after it, from where the cycle stood (to
  // entry 4, on hold).
  EXPECT_EQ(View.EntryPanels.size(), TicksBefore + 1);
  EXPECT_EQ(View.EntryPanels.back(), QByteArray::number(Stood + 1));
  EXPECT_TRUE(View.Errors.empty());
}

// Changes in a burst make one pass; a change during a pass ends it after the serve under way and
// settles again, and the new pass starts over. A stopped cycle runs none, and a stop during a
// pass ends it.
TEST_F(CycleTest, ChangesDuringAPassStartItOverAndAStoppedCycleRunsNone) {
  Serve(1, TestHosts::Silent);
  Serve(2, TestHosts::Silent);
  TMain& Main = Create();
  Main.NetworkChanged();  // stopped: no pass
  ASSERT_FALSE(WaitFor([&] { return !View.Lines.empty(); }, TMain::SettleMilliseconds + 500));
  Main.btnStartClick();  // serves entry 1 by its tick
  ASSERT_EQ(ServesStarted(View), std::vector<int>{1});
  View.Lines.clear();
  {
    TDuringPassEcho Change(Main, [&] { Main.NetworkChanged(); });
    for (int Burst = 0; Burst < 3; ++Burst) {
      Main.NetworkChanged();
      WaitFor([] { return false; }, 400);
    }
    ASSERT_TRUE(WaitFor([&] { return Change.Done; }, 3000));
    EXPECT_EQ(ServesStarted(View), std::vector<int>{1});
    ASSERT_TRUE(WaitFor([&] { return ServesStarted(View).size() == 3; }, 4000));
    ASSERT_TRUE(WaitFor([&] { return !Main.CatchingUp() && !Main.Waiting(); }, 2000));
    EXPECT_EQ(ServesStarted(View), (std::vector<int>{1, 1, 2}));
  }
  View.Lines.clear();
  TDuringPassEcho Stop(Main, [&] { Main.btnStartClick(); });
  Main.NetworkChanged();
  ASSERT_TRUE(WaitFor([&] { return Stop.Done && Main.CycleStatus() == esStopped; }, 4000));
  ASSERT_TRUE(WaitFor([&] { return !Main.CatchingUp(); }, 2000));
  WaitFor([] { return false; }, 700);
  EXPECT_EQ(ServesStarted(View), std::vector<int>{1});
  EXPECT_TRUE(View.Errors.empty());
}

TEST_F(CycleTest, IntervalOfZeroOrLessNeverTicks) {
  for (const qint32 Interval : {0, -5}) {
    Settings.Block.TimerInterval = Interval;
    TMain& Main = Create();
    EXPECT_FALSE(Main.Tmr().isActive()) << Interval;
    Main.btnStartClick();  // only the command's own tick moves the cycle
    EXPECT_EQ(Main.CurrentEntry(), 1);
  }
}

// The real program's headless lines: entry, tab, the text in UTF-8 with \, tab and line breaks
// escaped, one message per line; SIGINT ends it with 0.
TEST_F(CycleTest, HeadlessLinesAreEscapedUtf8) {
  const QString Program = qEnvironmentVariable("HUZ_PROGRAM");
  ASSERT_FALSE(Program.isEmpty());
  Settings.Block.TimerInterval = 20;
  Entry(3).Status = esActive;
  Entry(3).Address = "no\\such\t\xe9\r\n.huz.test";
  const QString FileName = Settings.Write(Store);
  QProcess Huz;
  Huz.start(Program, {"--headless", "--settings", FileName});
  QByteArray Output;
  const QByteArray Expected = "3\tUnknown Host 'no\\\\such\\t\xc3\xa9\\r\\n.huz.test'\n";
  ASSERT_TRUE(WaitFor([&] {
    Output += Huz.readAllStandardOutput();
    return Output.contains(Expected);
  })) << Output.constData();
  // SIGINT ends it as SIGTERM does (the Samba tests send that one).
  ASSERT_GT(Huz.processId(), 0);  // a signal to 0 would go to the test's own process group
  ::kill(pid_t(Huz.processId()), SIGINT);
  ASSERT_TRUE(Huz.waitForFinished(5000));
  EXPECT_EQ(Huz.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Huz.exitCode(), 0);
  Output += Huz.readAllStandardOutput();
  EXPECT_TRUE(Output.startsWith("1\tStatus entry: Hold\n")) << Output.constData();
  EXPECT_TRUE(Output.contains("3\tResolving host 'no\\\\such\\t\xc3\xa9\\r\\n.huz.test'\n"));
}

struct TEndCase {
  const char* Title;
  QByteArray Address;  // entry 1's host; empty: every entry on hold
  QByteArray SeenBeforeSignal;
};

class CycleHeadlessEnd : public CycleTest, public testing::WithParamInterface<TEndCase> {};

// SIGTERM ends the program at once in every state, with 0, and nothing of the cycle follows it:
// an echo under way is given up, not reported as unanswered.
TEST_P(CycleHeadlessEnd, SigtermEndsItAtOnce) {
  const TEndCase& Case = GetParam();
  Settings.Block.TimerInterval = 20;
  if (!Case.Address.isEmpty()) Serve(1, Case.Address);
  THuzProgram Huz({"--headless", "--settings", Settings.Write(Store)});
  ASSERT_TRUE(Huz.WaitForOutput(Case.SeenBeforeSignal)) << Huz.Out.constData();
  // Well before the echo's 8 s time-out.
  EXPECT_EQ(Huz.End(SIGTERM, 3000), 0);
  EXPECT_FALSE(Huz.Out.contains("Cannot ping host")) << Huz.Out.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleHeadlessEnd,
    testing::Values(TEndCase{"Idle", {}, "1\tStatus entry: Hold\n"},
                    TEndCase{"DuringAnEcho", TestHosts::Silent, "1\tSending 56 bytes to "},
                    TEndCase{"DuringALookup", TestHosts::SlowName, "1\tResolving host "}),
    [](const auto& Info) { return std::string(Info.param.Title); });

}  // namespace
