#pragma once
// An IPv4 or IPv6 address as the probe sends to it, and the text forms a user may write an IPv6
// address in.

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>

struct TIpAddress {
  bool IsV6 = false;
  quint32 V4 = 0;  // network byte order
  std::array<quint8, 16> V6{};
  quint32 Zone = 0;  // the interface index of a scoped IPv6 address, else 0

  TIpAddress() = default;
  // Implicit: an IPv4 address in network byte order, as the Winsock calls give it.
  TIpAddress(quint32 Address) : V4(Address) {}
  static TIpAddress FromV6(const quint8* Bytes, quint32 Zone);

  bool operator==(const TIpAddress&) const = default;
};

// An IPv6 literal in any of the forms a user may write: "2001:db8::5", "[2001:db8::5]", the
// UNC form "2001-db8--5.ipv6-literal.net", each with or without a zone ("%eth0", "%2"; "s" in the
// UNC form). An IPv4-mapped literal gives its IPv4 address. None for any other text, a zone that
// names no interface of this machine included.
std::optional<TIpAddress> ParseIpv6Literal(const QByteArray& Text);

// The usual text form: dotted for IPv4; for IPv6 inet_ntop's, followed by "%" and the interface's
// name for a scoped address.
QByteArray AddressText(const TIpAddress& Address);
