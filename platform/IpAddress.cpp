#include "platform/IpAddress.h"

// The same calls on both platforms, from Winsock's headers on Windows, which wants starting first.
#ifdef _WIN32
#include "platform/windows/Winsock.h"
// winsock2.h first.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#include <string.h>

namespace {

constexpr char LiteralSuffix[] = ".ipv6-literal.net";

// "2001-db8--5s4" to "2001:db8::5%4": the UNC form writes ':' as '-' and the zone's '%' as 's'.
QByteArray FromUncForm(QByteArray Name) {
  const qsizetype Zone = Name.indexOf('s');
  if (Zone >= 0) Name[Zone] = '%';
  return Name.left(Zone >= 0 ? Zone : Name.size()).replace('-', ':') +
         (Zone >= 0 ? Name.mid(Zone) : QByteArray());
}

}  // namespace

TIpAddress TIpAddress::FromV6(const quint8* Bytes, quint32 Zone) {
  TIpAddress Address;
  Address.IsV6 = true;
  memcpy(Address.V6.data(), Bytes, Address.V6.size());
  Address.Zone = Zone;
  return Address;
}

std::optional<TIpAddress> ParseIpv6Literal(const QByteArray& Text) {
  QByteArray Literal = Text;
  if (Literal.startsWith('[') && Literal.endsWith(']')) {
    Literal = Literal.mid(1, Literal.size() - 2);
  } else if (Literal.toLower().endsWith(LiteralSuffix)) {
    Literal = FromUncForm(Literal.left(Literal.size() - qsizetype(strlen(LiteralSuffix))));
  }
  // getaddrinfo with a numeric host takes exactly the literals, the zone by name or number too;
  // a NUL inside would cut the text short.
  if (Literal.isEmpty() || Literal.contains('\0') || !Literal.contains(':')) return std::nullopt;
#ifdef _WIN32
  StartWinsock();
#endif
  addrinfo Hints{};
  Hints.ai_family = AF_INET6;
  Hints.ai_socktype = SOCK_DGRAM;
  Hints.ai_flags = AI_NUMERICHOST;
  addrinfo* Found = nullptr;
  if (getaddrinfo(Literal.constData(), nullptr, &Hints, &Found) != 0) return std::nullopt;
  const auto* In6 = reinterpret_cast<const sockaddr_in6*>(Found->ai_addr);
  TIpAddress Address = TIpAddress::FromV6(In6->sin6_addr.s6_addr, In6->sin6_scope_id);
  // An IPv4-mapped address is an IPv4 host: it goes over IPv4, as a dotted address would.
  if (IN6_IS_ADDR_V4MAPPED(&In6->sin6_addr)) {
    quint32 V4;
    memcpy(&V4, In6->sin6_addr.s6_addr + 12, sizeof V4);
    Address = TIpAddress(V4);
  }
  freeaddrinfo(Found);
  return Address;
}

QByteArray AddressText(const TIpAddress& Address) {
  char Text[INET6_ADDRSTRLEN];
  if (!Address.IsV6) {
    in_addr In;
    In.s_addr = Address.V4;
    inet_ntop(AF_INET, &In, Text, sizeof Text);
    return QByteArray(Text);
  }
  inet_ntop(AF_INET6, Address.V6.data(), Text, sizeof Text);
  QByteArray Result(Text);
  if (Address.Zone != 0) {
    char Name[256];  // if_indextoname wants IF_NAMESIZE bytes; Windows' is larger than Linux's
    Result += '%';
    Result +=
        if_indextoname(Address.Zone, Name) ? QByteArray(Name) : QByteArray::number(Address.Zone);
  }
  return Result;
}
