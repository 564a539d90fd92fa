/*
 * Calls Changed when the network's state changes or the machine wakes from sleep. It listens to
 * three sources: a netlink socket for links and addresses, GIO's network monitor, and the login
 * manager's sleep signal on the system bus. The constructor starts the first two before the bus,
 * because BusDone looks at their outcome to decide whether Unwatched must be told that nothing is
 * left to watch. Links and Addresses hold the last known state, so that a notification repeating
 * it causes no call.
 */
#include "platform/linux/NetworkWatch.h"

#include <gio/gio.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

namespace {

// A link counts as changed only when one of these bits flips; other flags, such as promiscuous
// mode, are masked out before the comparison.
constexpr unsigned LinkFlags = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;
// Each value serves both as the dump's stage in Sequence and as the sequence number of its
// request. Neither may be 0, which stands for no dump running.
constexpr unsigned LinkDump = 1, AddressDump = 2;

QByteArray SystemError(const char* What) {
  return QByteArray(What) + ": " + std::strerror(errno);
}

}  // namespace

// The system bus, its own connection (the shared one ends the process when the bus goes), made
// without waiting; cancelled when the watch goes first.
struct TNetworkWatch::TBus {
  GCancellable* Cancel = g_cancellable_new();
  GDBusConnection* Connection = nullptr;
  guint Subscription = 0;
  ~TBus() {
    // Connecting may still be under way here. Its callback runs later, sees the cancellation and
    // returns without touching the watch.
    g_cancellable_cancel(Cancel);
    if (Connection) {
      g_dbus_connection_signal_unsubscribe(Connection, Subscription);
      g_dbus_connection_close(Connection, nullptr, nullptr, nullptr);
      g_object_unref(Connection);
    }
    g_object_unref(Cancel);
  }
};

TNetworkWatch::TNetworkWatch(std::function<void()> Changed,
                             std::function<void(const QByteArray&)> Unwatched)
    : Changed(std::move(Changed)), Unwatched(std::move(Unwatched)), Bus(std::make_unique<TBus>()) {
  LinksError = StartLinks();
  StartMonitor();

  GError* Error = nullptr;
  gchar* Address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &Error);
  if (!Address) {
    // This runs inside the constructor, so Unwatched can be called before the constructor has
    // returned.
    BusDone(false, Error->message);
    g_error_free(Error);
    return;
  }
  g_dbus_connection_new_for_address(
      Address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, Bus->Cancel,
      [](GObject*, GAsyncResult* Result, gpointer Data) {
        GError* Error = nullptr;
        GDBusConnection* Connection = g_dbus_connection_new_for_address_finish(Result, &Error);
        // This test has to come before Data is used: after a cancellation it points to a destroyed
        // watch.
        if (!Connection && g_error_matches(Error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(Error);  // the watch is gone
          return;
        }
        auto* Watch = static_cast<TNetworkWatch*>(Data);
        if (!Connection) {
          Watch->BusDone(false, Error->message);
          g_error_free(Error);
          return;
        }
        Watch->Bus->Connection = Connection;
        Watch->Bus->Subscription = g_dbus_connection_signal_subscribe(
            Connection, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
            "PrepareForSleep", "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* Parameters, gpointer Data) {
              // Starting from TRUE means that a signal with unexpected parameters is not taken for
              // a wake-up.
              gboolean Sleeping = TRUE;
              if (g_variant_is_of_type(Parameters, G_VARIANT_TYPE("(b)")))
                g_variant_get(Parameters, "(b)", &Sleeping);
              // True as the machine goes to sleep, false once it has woken.
              if (!Sleeping) static_cast<TNetworkWatch*>(Data)->Changed();
            },
            Watch, nullptr);
        Watch->BusDone(true, {});
      },
      this);
  g_free(Address);
}

TNetworkWatch::~TNetworkWatch() {
  // The default monitor is GIO's and outlives the watch, so a handler left connected would be
  // called with a dangling pointer. It is not unreferenced, since no reference was taken.
  if (Monitor) g_signal_handler_disconnect(Monitor, MonitorHandler);
  // The notifier goes before the socket it watches is closed.
  Notifier.reset();
  if (Socket >= 0) ::close(Socket);
}

void TNetworkWatch::BusDone(bool Connected, const QByteArray& Error) {
  // One working source is enough to stay silent: with netlink refused and no bus, a usable monitor
  // still suppresses the report.
  if (Connected || LinksError.isEmpty() || Monitor) return;
  Unwatched("Network changes cannot be watched (" + LinksError + "; system bus: " + Error + ")");
}

QByteArray TNetworkWatch::StartLinks() {
  Socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (Socket < 0) return SystemError("netlink");
  sockaddr_nl Local{};
  Local.nl_family = AF_NETLINK;
  // The groups are joined before the first dump is requested, so a change that happens during the
  // dump is also received.
  Local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(Socket, reinterpret_cast<sockaddr*>(&Local), sizeof Local) != 0) {
    // The text is made before close, which could overwrite errno.
    const QByteArray Error = SystemError("netlink");
    ::close(Socket);
    Socket = -1;
    return Error;
  }
  Notifier = std::make_unique<QSocketNotifier>(Socket, QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(),
                   [this] { ReadLinks(); });
  // While Baseline is set, messages fill the tables without counting as changes; otherwise the
  // first listing of existing links and addresses would be reported as news.
  Baseline = true;
  Sequence = 0;
  DumpNext();
  return {};
}

// The links first, then the addresses: the kernel runs one dump at a time on a socket.
void TNetworkWatch::DumpNext() {
  // Steps from 0 to 1 (links), to 2 (addresses) and back to 0, which ends the baseline.
  Sequence = Sequence == 0 ? LinkDump : Sequence == LinkDump ? AddressDump : 0;
  if (Sequence == 0) {
    Baseline = false;
    return;
  }
  struct {
    nlmsghdr Header;
    rtgenmsg Body;
  } Request{};
  Request.Header.nlmsg_len = sizeof Request;
  Request.Header.nlmsg_type = Sequence == LinkDump ? RTM_GETLINK : RTM_GETADDR;
  Request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  Request.Header.nlmsg_seq = Sequence;
  Request.Body.rtgen_family = AF_UNSPEC;
  sockaddr_nl Kernel{};
  Kernel.nl_family = AF_NETLINK;
  if (::sendto(Socket, &Request, sizeof Request, 0, reinterpret_cast<sockaddr*>(&Kernel),
               sizeof Kernel) < 0) {
    // No baseline for the rest: what comes is taken as it is.
    Sequence = 0;
    Baseline = false;
  }
}

void TNetworkWatch::ReadLinks() {
  alignas(nlmsghdr) char Buffer[32768];
  // Gathers the outcome of everything waiting on the socket, so a burst of notifications leads to
  // one Changed call after the socket is drained.
  bool Change = false;
  for (;;) {
    sockaddr_nl From{};
    socklen_t FromSize = sizeof From;
    const ssize_t Size =
        ::recvfrom(Socket, Buffer, sizeof Buffer, 0, reinterpret_cast<sockaddr*>(&From), &FromSize);
    if (Size < 0) {
      if (errno == ENOBUFS) {
        // Notifications were lost: something changed; read the state afresh.
        Change = true;
        // A dump lists only what exists now, so entries that vanished unnoticed would stay in the
        // tables if these were not emptied first. Sequence 0 makes DumpNext begin with the links
        // again.
        Links.clear();
        Addresses.clear();
        Baseline = true;
        Sequence = 0;
        DumpNext();
        continue;
      }
      break;  // EAGAIN: all read
    }
    if (From.nl_pid != 0) continue;  // only the kernel speaks for the links
    int Left = int(Size);
    for (auto* Message = reinterpret_cast<nlmsghdr*>(Buffer); NLMSG_OK(Message, Left);
         Message = NLMSG_NEXT(Message, Left)) {
      if (Message->nlmsg_type == NLMSG_DONE || Message->nlmsg_type == NLMSG_ERROR) {
        // An error reply ends a dump just as its normal end does, so a refused link dump still
        // lets the address dump run. The sequence number ties the reply to the current request.
        if (Sequence != 0 && Message->nlmsg_seq == Sequence) DumpNext();
        continue;
      }
      // Apply stands first because it must update the tables during the baseline as well.
      if (Apply(*Message) && !Baseline) Change = true;
    }
  }
  if (Change) Changed();
}

// Brings the tables in line with one message and returns whether that altered them. Messages too
// short for their fixed part, and types not handled here, alter nothing.
bool TNetworkWatch::Apply(const nlmsghdr& Message) {
  const auto* Data = static_cast<const char*>(NLMSG_DATA(&Message));
  switch (Message.nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK: {
      if (Message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
      const auto* Link = reinterpret_cast<const ifinfomsg*>(Data);
      // Removing a link that was not in the table is no change.
      if (Message.nlmsg_type == RTM_DELLINK) return Links.erase(Link->ifi_index) > 0;
      const unsigned State = Link->ifi_flags & LinkFlags;
      const auto [Known, Inserted] = Links.try_emplace(Link->ifi_index, State);
      if (Inserted) return true;
      if (Known->second == State) return false;
      Known->second = State;
      return true;
    }
    case RTM_NEWADDR:
    case RTM_DELADDR: {
      if (Message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return false;
      const auto* Address = reinterpret_cast<const ifaddrmsg*>(Data);
      // The address itself (IFA_LOCAL on point-to-point links, where IFA_ADDRESS is the peer).
      QByteArray Value;
      int Left = int(IFA_PAYLOAD(&Message));
      for (auto* Attribute = IFA_RTA(Address); RTA_OK(Attribute, Left);
           Attribute = RTA_NEXT(Attribute, Left)) {
        // IFA_LOCAL wins in either order: coming second it overwrites the value, coming first it
        // leaves Value filled, so IFA_ADDRESS is passed over.
        if (Attribute->rta_type == IFA_LOCAL ||
            (Attribute->rta_type == IFA_ADDRESS && Value.isEmpty()))
          Value = QByteArray(static_cast<const char*>(RTA_DATA(Attribute)),
                             qsizetype(RTA_PAYLOAD(Attribute)));
      }
      QByteArray Key = QByteArray::number(Address->ifa_family) + '/' +
                       QByteArray::number(Address->ifa_index) + '/' +
                       QByteArray::number(Address->ifa_prefixlen) + '/' + Value;
      if (Message.nlmsg_type == RTM_DELADDR) return Addresses.remove(Key);
      if (Addresses.contains(Key)) return false;
      Addresses.insert(Key);
      return true;
    }
    default:
      return false;
  }
}

void TNetworkWatch::StartMonitor() {
  GNetworkMonitor* Default = g_network_monitor_get_default();
  // GIO's base monitor, what it falls back to, knows nothing of the system.
  if (!Default || std::strcmp(G_OBJECT_TYPE_NAME(Default), "GNetworkMonitorBase") == 0) return;
  Monitor = Default;
  // These starting values are what the first signal is compared with.
  Available = g_network_monitor_get_network_available(Default);
  Connectivity = g_network_monitor_get_connectivity(Default);
  MonitorHandler =
      g_signal_connect(Default, "network-changed",
                       G_CALLBACK(+[](GNetworkMonitor* Monitor, gboolean, gpointer Data) {
                         auto* Watch = static_cast<TNetworkWatch*>(Data);
                         const int Available = g_network_monitor_get_network_available(Monitor);
                         const int Connectivity = g_network_monitor_get_connectivity(Monitor);
                         // The signal can arrive with both values as before; only a difference in
                         // one of them is passed on.
                         if (Available == Watch->Available && Connectivity == Watch->Connectivity)
                           return;
                         Watch->Available = Available;
                         Watch->Connectivity = Connectivity;
                         Watch->Changed();
                       }),
                       this);
}
