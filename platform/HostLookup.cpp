#include "platform/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QObject>

#include <mutex>
#include <set>
#include <system_error>
#include <thread>

// What the workers share with the owner. A worker posts only under Lock and only while Receiver is
// set; the owner clears Receiver on destruction, so no worker reaches a destroyed receiver.
struct THostLookup::Shared {
  std::mutex Lock;
  QObject* Receiver = nullptr;
  Completion Done;
  std::set<quint32> Pending;  // started and neither delivered nor cancelled
};

THostLookup::THostLookup(QObject* Receiver, Completion Done) : State(std::make_shared<Shared>()) {
  State->Receiver = Receiver;
  State->Done = std::move(Done);
}

THostLookup::~THostLookup() {
  std::lock_guard<std::mutex> Guard(State->Lock);
  State->Receiver = nullptr;
  State->Pending.clear();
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
      quint32 Address = 0;
      int LookupError = 0;
      GetHostByName(Host, Name, Address, LookupError);
      std::lock_guard<std::mutex> Guard(Shared->Lock);
      if (!Shared->Receiver || !Shared->Pending.count(Handle)) return;
      const quint16 Code = quint16(LookupError);
      // The result travels inside the call; the owner takes it only after its own handle check.
      QMetaObject::invokeMethod(
          Shared->Receiver,
          [Shared, Handle, Code, Address] {
            Completion Done;
            {
              std::lock_guard<std::mutex> Guard(Shared->Lock);
              if (!Shared->Receiver || !Shared->Pending.erase(Handle)) return;
              Done = Shared->Done;
            }
            Done(Handle, Code, Address);
          },
          Qt::QueuedConnection);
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

QByteArray THostLookup::InetNtoa(quint32 Address) {
  in_addr In;
  In.s_addr = Address;
  char Text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &In, Text, sizeof Text);
  return QByteArray(Text);
}

bool THostLookup::GetHostByName(const QByteArray& Name, QByteArray& OfficialName, quint32& Address,
                                int& Error) {
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  Hints.ai_flags = AI_CANONNAME;
  addrinfo* Found = nullptr;
  const int Result = getaddrinfo(Name.constData(), nullptr, &Hints, &Found);
  if (Result != 0) {
    Error = ErrorForLookup(Result);
    return false;
  }
  Address = reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_addr.s_addr;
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
