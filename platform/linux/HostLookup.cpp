#include "platform/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

// What the workers share with the owner. A worker leaves its result here and wakes the owner's
// thread through an eventfd, only under Lock and only while Open; the owner clears Open on
// destruction, so no worker reaches a destroyed owner. The hand-off is a mutex and a system call,
// which thread checkers see, rather than an event posted through Qt.
struct THostLookup::Shared {
  struct TResult {
    quint32 Handle;
    quint16 Error;
    TIpAddress Address;
  };
  std::mutex Lock;
  bool Open = true;
  int Wake = -1;
  std::set<quint32> Pending;  // started and neither delivered nor cancelled
  std::deque<TResult> Results;
};

THostLookup::THostLookup(Completion Done)
    : State(std::make_shared<Shared>()), Done(std::move(Done)) {
  State->Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Notifier = std::make_unique<QSocketNotifier>(State->Wake, QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(),
                   [this] { Deliver(); });
}

THostLookup::~THostLookup() {
  Notifier.reset();
  std::lock_guard<std::mutex> Guard(State->Lock);
  State->Open = false;
  State->Pending.clear();
  close(State->Wake);
}

void THostLookup::Deliver() {
  eventfd_t Count;
  eventfd_read(State->Wake, &Count);
  for (;;) {
    Shared::TResult Result;
    {
      std::lock_guard<std::mutex> Guard(State->Lock);
      if (State->Results.empty()) return;
      Result = State->Results.front();
      State->Results.pop_front();
      // A cancelled lookup's result is dropped here; the result travels apart from the
      // component, which takes it only after its own handle check.
      if (!State->Pending.erase(Result.Handle)) continue;
    }
    Done(Result.Handle, Result.Error, Result.Address);
  }
}

quint32 THostLookup::Start(const QByteArray& Host, int& Error) {
  // A counter, not an address: handles of ended lookups are not handed out again soon, so a late
  // completion can't pass for a newer lookup's.
  if (++LastHandle == 0) ++LastHandle;
  const quint32 Handle = LastHandle;
  {
    std::lock_guard<std::mutex> Guard(State->Lock);
    State->Pending.insert(Handle);
  }
  try {
    // getaddrinfo can't be cancelled, so the worker is detached and may outlive this object.
    std::thread([Shared = State, Handle, Host] {
      QByteArray Name;
      TIpAddress Address;
      int LookupError = 0;
      GetHostByName(Host, Name, Address, LookupError);
      std::lock_guard<std::mutex> Guard(Shared->Lock);
      if (!Shared->Open || !Shared->Pending.count(Handle)) return;
      Shared->Results.push_back({Handle, quint16(LookupError), Address});
      eventfd_write(Shared->Wake, 1);
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> Guard(State->Lock);
    State->Pending.erase(Handle);
    Error = WSAEWOULDBLOCK;
    return 0;
  }
  Error = 0;
  return Handle;
}

int THostLookup::Cancel(quint32 Handle) {
  std::lock_guard<std::mutex> Guard(State->Lock);
  return State->Pending.erase(Handle) ? 0 : WSAEINVAL;
}

quint32 THostLookup::InetAddr(const QByteArray& Text) {
  return inet_addr(Text.constData());
}

namespace {

int Lookup(const QByteArray& Name, int Family, addrinfo*& Found) {
  addrinfo Hints{};
  Hints.ai_family = Family;
  Hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  Hints.ai_flags = AI_CANONNAME;
  return getaddrinfo(Name.constData(), nullptr, &Hints, &Found);
}

}  // namespace

bool THostLookup::GetHostByName(const QByteArray& Name, QByteArray& OfficialName,
                                TIpAddress& Address, int& Error) {
  addrinfo* Found = nullptr;
  const int Result = Lookup(Name, AF_INET, Found);
  // Only a name without any IPv4 address is asked for IPv6 addresses; every other failure, and
  // an IPv6 lookup that fails too, reports the IPv4 lookup's error.
  const bool NoIpv4 = Result == EAI_NONAME || Result == EAI_NODATA || Result == EAI_ADDRFAMILY;
  if (Result != 0 && !(NoIpv4 && Lookup(Name, AF_INET6, Found) == 0)) {
    Error = ErrorForLookup(Result);
    return false;
  }
  if (Found->ai_family == AF_INET6) {
    const auto* In6 = reinterpret_cast<const sockaddr_in6*>(Found->ai_addr);
    Address = TIpAddress::FromV6(In6->sin6_addr.s6_addr, In6->sin6_scope_id);
  } else {
    Address = reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_addr.s_addr;
  }
  OfficialName = Found->ai_canonname ? QByteArray(Found->ai_canonname) : Name;
  freeaddrinfo(Found);
  Error = 0;
  return true;
}

quint16 THostLookup::ErrorForLookup(int Result) {
  switch (Result) {
    case 0:
      return 0;
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_FAIL:
      return WSANO_RECOVERY;
    case EAI_NODATA:
      return WSANO_DATA;
    default:
      return WSANO_RECOVERY;
  }
}
