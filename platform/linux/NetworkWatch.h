#pragma once
// What tells the cycle that the network may look different now: the links of this network
// namespace and their addresses (netlink: a link that goes down is seen at once, where GIO's
// monitor sends nothing), GIO's network monitor (its availability and connectivity; netlink by
// default, NetworkManager where that runs), and logind's PrepareForSleep(false) on the system bus,
// a resume. Each is optional. Only real changes count: a message that leaves the state as it was
// (an address's lifetimes renewed, the monitor's repeats after one route change) is none.

#include <QByteArray>
#include <QSet>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
struct nlmsghdr;

class TNetworkWatch {
 public:
  // Starts every source that can be had; Changed runs on this thread, from the event loop, at each
  // change. Unwatched runs at most once, with one line of text, when none can.
  TNetworkWatch(std::function<void()> Changed, std::function<void(const QByteArray&)> Unwatched);
  ~TNetworkWatch();
  TNetworkWatch(const TNetworkWatch&) = delete;
  TNetworkWatch& operator=(const TNetworkWatch&) = delete;

  struct TBus;  // the system bus's part, in the .cpp

 private:
  // The netlink socket: its link and address dumps as the baseline, then each notification.
  QByteArray StartLinks();
  void DumpNext();
  void ReadLinks();
  // Applies one netlink message; true when it changed the state.
  bool Apply(const nlmsghdr& Message);
  void StartMonitor();
  void BusDone(bool Connected, const QByteArray& Error);

  std::function<void()> Changed;
  std::function<void(const QByteArray&)> Unwatched;
  int Socket = -1;
  std::unique_ptr<QSocketNotifier> Notifier;
  unsigned Sequence = 0;          // of the dump under way; 0 when none runs
  bool Baseline = true;           // the dumps are still reading the state as it is
  std::map<int, unsigned> Links;  // interface index → its IFF_UP, IFF_RUNNING and IFF_LOWER_UP
  QSet<QByteArray> Addresses;     // family, interface, prefix length and address of each
  QByteArray LinksError;          // why the socket cannot watch; empty when it does
  void* Monitor = nullptr;        // the GNetworkMonitor, when one watches (not GIO's base one)
  unsigned long MonitorHandler = 0;
  int Available = -1, Connectivity = -1;  // the monitor's last state
  std::unique_ptr<TBus> Bus;
};
