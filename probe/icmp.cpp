#include "probe/icmp.h"

#include "platform/HostLookup.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// The request's payload: exactly 45 characters, padded with spaces to Size.
constexpr char PayloadText[] = "HUZ: is this file server there? Echo, please!";
constexpr qint32 PayloadLength = sizeof PayloadText - 1;
static_assert(PayloadLength == 45);

constexpr quint32 IP_BAD_DESTINATION = 11018;

}  // namespace

TICMP::TICMP() : EchoHandle(std::make_unique<TEchoSocket>()) {
  if (!EchoHandle->IsOpen()) {
    std::fprintf(stderr, "huz: no ICMP socket: %s\n", EchoHandle->OpenError().constData());
    throw TICMPException("Unable to get ping handle");
  }
}

TICMP::~TICMP() {
  if (EchoGone) *EchoGone = true;
}

void TICMP::SetAddress(const QByteArray& Value) {
  if (Value == FAddress) return;
  FAddress = Value;
  FTargetResolved = false;
}

void TICMP::Display(const QByteArray& Text) {
  if (NotifyDisplay) NotifyDisplay(this, Text);
}

void TICMP::ResolveTarget() {
  FTargetAddr = THostLookup::InetAddr(FAddress);
  const std::optional<TIpAddress> Literal =
      FTargetAddr == TIpAddress(THostLookup::INADDR_NONE_VALUE) ? ParseIpv6Literal(FAddress)
                                                                : std::nullopt;
  if (Literal) {
    FTargetAddr = *Literal;
    FTargetName = FAddress;
  } else if (FTargetAddr == TIpAddress(THostLookup::INADDR_NONE_VALUE)) {
    QByteArray Name;
    TIpAddress Address;
    int Error = 0;
    if (!THostLookup::GetHostByName(FAddress, Name, Address, Error)) {
      FLastStatus = quint32(Error);
      Display("Unable to resolve " + FAddress);
      return;
    }
    FTargetAddr = Address;
    FTargetName = Name;
  } else {
    FTargetName = FAddress;
  }
  FTargetIP = AddressText(FTargetAddr);
  FTargetResolved = true;
}

TEchoSocket& TICMP::SocketFor(const TIpAddress& Target) {
  if (!Target.IsV6) return *EchoHandle;
  if (!EchoHandle6) {
    EchoHandle6 = std::make_unique<TEchoSocket>(true);
    // Its sends then fail with "General failure"; the reason is told once.
    if (!EchoHandle6->IsOpen())
      std::fprintf(stderr, "huz: no ICMPv6 socket: %s\n", EchoHandle6->OpenError().constData());
  }
  return *EchoHandle6;
}

qint32 TICMP::SendEcho() {
  FLastStatus = 0;
  if (!FTargetResolved) ResolveTarget();
  // 255.255.255.255 is INADDR_NONE: refused wherever it came from, never pinged.
  if (FTargetAddr == TIpAddress(THostLookup::INADDR_NONE_VALUE)) {
    FLastStatus = IP_BAD_DESTINATION;
    Display("Invalid host address");
    return 0;
  }
  // A negative Size fails here (the size is taken as unsigned), and that failure leaves SendEcho.
  std::vector<char> Request(size_t(FSize), ' ');
  std::copy_n(PayloadText, std::min(FSize, PayloadLength), Request.begin());
  if (NotifyRequest) NotifyRequest(this);
  // Only the low 16 bits of Size and the low 8 bits of TTL reach the platform.
  TEchoSocket& Socket = SocketFor(FTargetAddr);
  const quint32 Timeout = quint32(FTimeout);
  ICMP_ECHO_REPLY Reply;
  quint32 Status = 0;
  quint32 Count = 0;
  if (Socket.Send(FTargetAddr, Request.data(), quint16(FSize), quint8(FTTL), Reply, Status)) {
    // An answer there at once (loopback, a host next door) is taken without a wait. Otherwise
    // the echo waits up to Timeout on the engine's thread, so that the event loop keeps running
    // meanwhile; an application that ends gives it up at once, as an echo that timed out.
    if (const std::optional<quint32> Answered = Socket.TryReceive(Timeout, Reply, Status)) {
      Count = *Answered;
    } else {
      bool Gone = false;
      EchoGone = &Gone;
      const TLocalWait::TOutcome Outcome =
          EchoThread.Run([&] { Count = Socket.Receive(Timeout, Reply, Status); },
                         [&Socket] { Socket.Interrupt(); });
      if (Gone) return 0;
      EchoGone = nullptr;
      // The interrupt of an echo given up may come after its end: taken back, so that it can't
      // cut the next echo short.
      if (Outcome != TLocalWait::wtFinished) Socket.ClearInterrupt();
    }
  }
  FLastStatus = Status;
  FLastReply = Reply;
  if (NotifyReply) NotifyReply(this, qint32(Count));
  return qint32(Count);
}

QByteArray TICMP::StatusText(quint32 Status) {
  switch (Status) {
    case 0:
      return "No error";
    case 11001:
      return "Buffer too small";
    case 11002:
      return "Destination network unreachable";
    case 11003:
      return "Destination host unreachable";
    case 11004:
      return "Destination protocol unreachable";
    case 11005:
      return "Destination port unreachable";
    case 11006:
      return "No resources";
    case 11007:
      return "Bad option";
    case 11008:
      return "Hardware error";
    case 11009:
      return "Packet too big";
    case 11010:
      return "Request timed out";
    case 11011:
      return "Bad request";
    case 11012:
      return "Bad route";
    case 11013:
      return "TTL expired in transit";
    case 11014:
      return "TTL expired in reassembly";
    case 11015:
      return "Parameter problem";
    case 11016:
      return "Source quench";
    case 11017:
      return "Option too big";
    case 11018:
      return "Bad Destination";
    case 11019:
      return "Address deleted";
    case 11020:  // Windows' IP_SPEC_MTU_CHANGE: a specified MTU change
      return "Spec MTU change";
    case 11021:
      return "MTU change";
    case 11050:
      return "General failure";
    case 11255:
      return "Pending";
    default:
      return "ICMP error #" + QByteArray::number(Status);
  }
}
