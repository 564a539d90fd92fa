// What the window program costs as a whole process, on a private X server with a notification
// area (bench/run runs it through the wrappers beside it), against a Qt Widgets program that shows
// a window of the same size and title and a tray icon (bench/BareQtWidgets.cpp):
//   the time from the start to the X server's MapNotify of the main window, the median of 30
//   interleaved runs (goal: at most 1.3 times the reference's)
//   resident memory 2 s after the start, the median of 10 interleaved runs (goal: at most 1.3
//   times the reference's)
//   resident memory 2 s after the start with the cycle running and after 1000 more ticks, counted
//   by time (goal: under 256 kB growth between them)
// HUZ runs on ten entries on hold at a TimerInterval of 20 ms; each run ends with SIGTERM.
// Prints figures (bench/Figures.h).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <xcb/xcb.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/Figures.h"
#include "bench/ProcessStats.h"
#include "bench/SettingsFile.h"
#include "bench/WholeProcess.h"
#include "engine/Settings.h"

namespace {

constexpr char kTitle[] = "Velmora Works Automatic Connection";
constexpr int kInterval = 20;         // ms between ticks
constexpr int kFirstWindowRuns = 30;  // runs of each program for the time to the first window
constexpr int kIdleRuns = 10;         // runs of each program for the memory 2 s after the start
constexpr double kIdleMs = 2000;      // from the start to the memory figures
constexpr int kTicks = 1000;          // ticks between the two memory figures of the cycle
// The time allowed for a window to map or unmap, or for a program to end.
constexpr double kDeadlineMs = 10000;

double NowMs() {
  timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return double(Now.tv_sec) * 1e3 + double(Now.tv_nsec) / 1e6;
}

void SleepUntil(double Ms) {
  const timespec Until{time_t(Ms / 1e3), long(std::fmod(Ms, 1e3) * 1e6)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Until, nullptr) == EINTR) {
  }
}

struct TFree {
  void operator()(void* Memory) const { std::free(Memory); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

struct TMap {
  xcb_window_t Window = XCB_NONE;
  double AtMs = 0;  // when the MapNotify was read
};

// The top-level windows that the X server maps and unmaps, as SubstructureNotify on the root
// window reports them. Selected before any program starts, so that no map is missed.
class TTopLevels {
 public:
  TTopLevels() : Connection(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(Connection)) return;
    Root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    const uint32_t Mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    TReply<xcb_generic_error_t> Error(xcb_request_check(
        Connection,
        xcb_change_window_attributes_checked(Connection, Root, XCB_CW_EVENT_MASK, &Mask)));
    if (Error) Root = XCB_NONE;
    NetWmPid = Atom("_NET_WM_PID");
    NetWmName = Atom("_NET_WM_NAME");
    Utf8String = Atom("UTF8_STRING");
  }
  ~TTopLevels() { xcb_disconnect(Connection); }
  TTopLevels(const TTopLevels&) = delete;
  TTopLevels& operator=(const TTopLevels&) = delete;

  bool Watching() const { return Root != XCB_NONE; }

  // The first top-level window of Pid with the main window's title mapped before DeadlineMs. The
  // title keeps out the tray icon's window, which the same process maps.
  std::optional<TMap> AwaitMainWindow(pid_t Pid, double DeadlineMs) {
    double At = 0;
    while (TReply<xcb_generic_event_t> Event = Next(DeadlineMs, At)) {
      if ((Event->response_type & 0x7F) != XCB_MAP_NOTIFY) continue;
      const auto* Map = reinterpret_cast<const xcb_map_notify_event_t*>(Event.get());
      if (Map->event == Root && IsMainWindow(Map->window, Pid)) return TMap{Map->window, At};
    }
    return std::nullopt;
  }

  // Whether Window is unmapped before DeadlineMs.
  bool AwaitUnmap(xcb_window_t Window, double DeadlineMs) {
    double At = 0;
    while (TReply<xcb_generic_event_t> Event = Next(DeadlineMs, At))
      if ((Event->response_type & 0x7F) == XCB_UNMAP_NOTIFY &&
          reinterpret_cast<const xcb_unmap_notify_event_t*>(Event.get())->window == Window)
        return true;
    return false;
  }

 private:
  // The next event and when it was read; none at DeadlineMs.
  TReply<xcb_generic_event_t> Next(double DeadlineMs, double& At) {
    for (;;) {
      if (xcb_generic_event_t* Event = xcb_poll_for_event(Connection)) {
        At = NowMs();
        return TReply<xcb_generic_event_t>(Event);
      }
      const double Left = DeadlineMs - NowMs();
      if (Left <= 0 || xcb_connection_has_error(Connection)) return nullptr;
      pollfd Socket{xcb_get_file_descriptor(Connection), POLLIN, 0};
      poll(&Socket, 1, int(std::ceil(Left)));
    }
  }

  bool IsMainWindow(xcb_window_t Window, pid_t Pid) {
    const TReply<xcb_get_property_reply_t> Owner(xcb_get_property_reply(
        Connection, xcb_get_property(Connection, 0, Window, NetWmPid, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!Owner || xcb_get_property_value_length(Owner.get()) != 4 ||
        *static_cast<const uint32_t*>(xcb_get_property_value(Owner.get())) != uint32_t(Pid))
      return false;
    const TReply<xcb_get_property_reply_t> Name(xcb_get_property_reply(
        Connection, xcb_get_property(Connection, 0, Window, NetWmName, Utf8String, 0, 256),
        nullptr));
    return Name && std::string(static_cast<const char*>(xcb_get_property_value(Name.get())),
                               xcb_get_property_value_length(Name.get())) == kTitle;
  }

  xcb_atom_t Atom(const char* Name) {
    const TReply<xcb_intern_atom_reply_t> Reply(xcb_intern_atom_reply(
        Connection, xcb_intern_atom(Connection, 0, uint16_t(std::strlen(Name)), Name), nullptr));
    return Reply ? Reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  xcb_connection_t* Connection;
  xcb_window_t Root = XCB_NONE;
  xcb_atom_t NetWmPid = XCB_ATOM_NONE;
  xcb_atom_t NetWmName = XCB_ATOM_NONE;
  xcb_atom_t Utf8String = XCB_ATOM_NONE;
};

struct TProgram {
  std::string Name;
  TCommand Command;
  // HUZ ends with 0 on SIGTERM; the reference has no handler and dies of it.
  bool ExitsOnSigterm = false;
};

// One run of a program, started when made and ended with SIGTERM by End or at the destruction.
class TRun {
 public:
  explicit TRun(const TProgram& Program)
      : Program(Program), StartMs(NowMs()), Pid(Spawn(Program.Command)) {}
  ~TRun() { End(); }
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

  // Whether the program ended as it should: in time, and with 0 or of the signal.
  bool End() {
    if (!Pid) return false;
    const pid_t Ended = *std::exchange(Pid, std::nullopt);
    kill(Ended, SIGTERM);
    int Status = 0;
    const double DeadlineMs = NowMs() + kDeadlineMs;
    while (waitpid(Ended, &Status, WNOHANG) == 0) {
      if (NowMs() > DeadlineMs) {
        std::fprintf(stderr, "%s did not end on SIGTERM\n", Program.Name.c_str());
        kill(Ended, SIGKILL);
        waitpid(Ended, &Status, 0);
        return false;
      }
      SleepUntil(NowMs() + 5);
    }
    const bool Well = Program.ExitsOnSigterm ? WIFEXITED(Status) && WEXITSTATUS(Status) == 0
                                             : WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM;
    if (!Well) std::fprintf(stderr, "%s ended with status %d\n", Program.Name.c_str(), Status);
    return Well;
  }

  const TProgram& Program;
  const double StartMs;
  std::optional<pid_t> Pid;
};

// For each program the median of Runs runs, interleaved, of what Measure takes from a run whose
// main window has mapped; none for a program that failed once. One run of each that is not
// counted comes first when Warm.
std::vector<std::optional<double>> InterleavedMedians(
    TTopLevels& Windows, const std::vector<TProgram>& Programs, int Runs, bool Warm,
    const std::function<std::optional<double>(TRun&, const TMap&)>& Measure) {
  std::vector<std::vector<double>> Values(Programs.size());
  std::vector<bool> Failed(Programs.size(), false);
  for (int Run = Warm ? -1 : 0; Run < Runs; ++Run)
    for (size_t Each = 0; Each < Programs.size(); ++Each) {
      TRun Running(Programs[Each]);
      std::optional<TMap> Map;
      if (Running.Pid) Map = Windows.AwaitMainWindow(*Running.Pid, Running.StartMs + kDeadlineMs);
      if (Running.Pid && !Map)
        std::fprintf(stderr, "%s showed no main window\n", Programs[Each].Name.c_str());
      const std::optional<double> Value = Map ? Measure(Running, *Map) : std::nullopt;
      if (!Running.End() || !Value) Failed[Each] = true;
      if (Value && Run >= 0) Values[Each].push_back(*Value);
    }
  std::vector<std::optional<double>> Medians;
  for (size_t Each = 0; Each < Programs.size(); ++Each)
    Medians.push_back(Failed[Each] ? std::nullopt : std::optional<double>(Median(Values[Each])));
  return Medians;
}

std::optional<double> Mb(std::optional<double> Kb) {
  return Kb ? std::optional<double>(*Kb / 1024) : std::nullopt;
}

void FirstWindow(TTopLevels& Windows, const std::vector<TProgram>& Programs) {
  const auto Ms = InterleavedMedians(
      Windows, Programs, kFirstWindowRuns, true,
      [](TRun& Run, const TMap& Map) -> std::optional<double> { return Map.AtMs - Run.StartMs; });
  Figure("first_window_ms", Ms[0], "ms", Peer(Programs[1].Name, Ms[1]), "ratio<=1.3");
}

void MemoryAtRest(TTopLevels& Windows, const std::vector<TProgram>& Programs) {
  const auto Kb = InterleavedMedians(Windows, Programs, kIdleRuns, false,
                                     [](TRun& Run, const TMap&) -> std::optional<double> {
                                       SleepUntil(Run.StartMs + kIdleMs);
                                       return RssKb(*Run.Pid);
                                     });
  Figure("rss_window_mb", Mb(Kb[0]), "MB",
         Peer(Programs[1].Name + " (" + std::to_string(kIdleRuns) + " runs each)", Mb(Kb[1])),
         "ratio<=1.3");
}

// AutoRunEnabled starts the cycle at the window's first show, and the cycle's second tick hides
// the window: its unmap shows that the cycle runs.
void MemoryOverTicks(TTopLevels& Windows, const TProgram& Huz) {
  TRun Running(Huz);
  std::optional<TMap> Map;
  if (Running.Pid) Map = Windows.AwaitMainWindow(*Running.Pid, Running.StartMs + kDeadlineMs);
  const bool Cycling = Map && Windows.AwaitUnmap(Map->Window, NowMs() + kDeadlineMs);
  if (!Cycling) std::fprintf(stderr, "rss_window_*_ticks: the window did not show and hide\n");
  std::optional<double> Settled, AfterTicks;
  if (Cycling) {
    SleepUntil(Running.StartMs + kIdleMs);
    Settled = RssKb(*Running.Pid);
    SleepUntil(NowMs() + kTicks * kInterval);
    AfterTicks = RssKb(*Running.Pid);
  }
  if (!Running.End()) Settled = AfterTicks = std::nullopt;
  Figure("rss_window_settled_kb", Settled, "kB");
  Figure("rss_window_1000_ticks_kb", AfterTicks, "kB");
  Figure("rss_window_growth_1000_ticks_kb",
         Settled && AfterTicks ? std::optional<double>(*AfterTicks - *Settled) : std::nullopt, "kB",
         std::nullopt, "<256");
}

}  // namespace

int main() {
  const char* Huz = std::getenv("HUZ_PROGRAM");
  const char* Bare = std::getenv("HUZ_BARE_QT_WIDGETS");
  if (!Huz || !Bare || !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "run through bench/run (with-session.sh with-desktop.sh --tray)\n");
    return 1;
  }
  TTopLevels Windows;
  if (!Windows.Watching()) {
    std::fprintf(stderr, "cannot watch the X server's root window\n");
    return 1;
  }
  TSettingsBlock Block;
  SetDefaults(Block);  // ten entries on hold
  Block.TimerInterval = kInterval;
  QTemporaryDir OnHold, AutoRun;
  const TProgram Window{
      "huz", {Huz, "--settings", WriteSettings(OnHold, Block).toStdString()}, true};
  const std::vector<TProgram> Programs{Window, {"bare Qt Widgets + tray", {Bare}}};
  FirstWindow(Windows, Programs);
  MemoryAtRest(Windows, Programs);
  Block.AutoRunEnabled = 1;
  MemoryOverTicks(Windows,
                  {"huz", {Huz, "--settings", WriteSettings(AutoRun, Block).toStdString()}, true});
  return 0;
}
