#pragma once
// Host lookups for the probe: the address conversions of Winsock, a blocking lookup, and the
// asynchronous lookup that stands in for WSAAsyncGetHostByName and its completion message.

#include "platform/IpAddress.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

#ifdef _WIN32
class QWinEventNotifier;
#else
class QSocketNotifier;
#endif

class THostLookup {
 public:
  // Winsock codes that lookups report.
  static constexpr quint16 WSAEINTR = 10004;  // a cancelled lookup
  static constexpr quint16 WSAEWOULDBLOCK = 10035;
  static constexpr quint16 WSAEINVAL = 10022;
  static constexpr quint16 WSAHOST_NOT_FOUND = 11001;
  static constexpr quint16 WSATRY_AGAIN = 11002;
  static constexpr quint16 WSANO_RECOVERY = 11003;
  static constexpr quint16 WSANO_DATA = 11004;
  static constexpr quint32 INADDR_NONE_VALUE = 0xFFFFFFFF;

  // Called on this object's thread when a lookup ends: its handle, 0 or a Winsock error, and the
  // address found (meaningful only when the error is 0).
  using Completion = std::function<void(quint32 Handle, quint16 Error, const TIpAddress& Address)>;

  // Completions go to Done from the event loop of the thread that creates this object, for as
  // long as it lives; a lookup still running when it is destroyed ends unseen.
  explicit THostLookup(Completion Done);
  ~THostLookup();
  THostLookup(const THostLookup&) = delete;
  THostLookup& operator=(const THostLookup&) = delete;

  // Starts looking up Host on a worker thread and returns the lookup's handle (never 0), or 0 when
  // it can't start, with the Winsock error in Error.
  quint32 Start(const QByteArray& Host, int& Error);
  // Ends lookup Handle: its completion is never delivered. Returns 0, or WSAEINVAL when Handle is
  // not a lookup of this object that is still to be delivered.
  int Cancel(quint32 Handle);

  // inet_addr: a dotted address (the forms Winsock takes, "127.1" too) to network byte order, or
  // INADDR_NONE_VALUE when Text is no such address.
  static quint32 InetAddr(const QByteArray& Text);
  // A blocking lookup of Name: true with the official name and first address, or false with the
  // Winsock error in Error. The first IPv4 address; the first IPv6 address only for a name that
  // has no IPv4 address.
  static bool GetHostByName(const QByteArray& Name, QByteArray& OfficialName, TIpAddress& Address,
                            int& Error);
  // The Winsock error for a getaddrinfo result.
  static quint16 ErrorForLookup(int Result);

 private:
  void Deliver();

  struct Shared;
  std::shared_ptr<Shared> State;
  Completion Done;
  // Wakes this object's thread when a worker has left a result: an eventfd's notifier on Linux,
  // an event's on Windows.
#ifdef _WIN32
  std::unique_ptr<QWinEventNotifier> Notifier;
#else
  std::unique_ptr<QSocketNotifier> Notifier;
#endif
  quint32 LastHandle = 0;
};
