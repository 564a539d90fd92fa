#include "platform/EchoSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint8 IcmpEchoReply = 0;
constexpr quint8 IcmpUnreachable = 3;
constexpr quint8 IcmpSourceQuench = 4;
constexpr quint8 IcmpEchoRequest = 8;
constexpr quint8 IcmpTimeExceeded = 11;
constexpr quint8 IcmpParameterProblem = 12;
constexpr quint8 Icmp6Unreachable = 1;
constexpr quint8 Icmp6PacketTooBig = 2;
constexpr quint8 Icmp6TimeExceeded = 3;
constexpr quint8 Icmp6ParameterProblem = 4;
constexpr quint8 Icmp6EchoRequest = 128;
constexpr quint8 Icmp6EchoReply = 129;
constexpr size_t IcmpHeaderSize = 8;
constexpr size_t MinIpHeaderSize = 20;
constexpr size_t Ipv6HeaderSize = 40;
// The largest IPv4 datagram, and room for the ancillary data of one read.
constexpr size_t PacketBufferSize = 65536;
constexpr size_t ControlBufferSize = 512;

quint16 ReadBigEndian16(const uchar* At) {
  return quint16(At[0] << 8 | At[1]);
}

// Addresses stay in network byte order, as the reply record keeps them.
quint32 ReadAddress(const uchar* At) {
  quint32 Address;
  memcpy(&Address, At, sizeof Address);
  return Address;
}

QByteArray ErrnoText(int Error) {
  return QByteArray(strerror(Error));
}

// The data of a control message that holds at least Need bytes within the buffer, else null: its
// length is the writer's word.
const uchar* ControlData(const msghdr& Message, cmsghdr* Header, size_t Need) {
  const auto* End = static_cast<const uchar*>(Message.msg_control) + Message.msg_controllen;
  const size_t Room = size_t(End - reinterpret_cast<const uchar*>(Header));
  if (Header->cmsg_len > Room || Header->cmsg_len < CMSG_LEN(Need)) return nullptr;
  return CMSG_DATA(Header);
}

bool IsErrorMessage(quint8 Type) {
  return Type == IcmpUnreachable || Type == IcmpSourceQuench || Type == IcmpTimeExceeded ||
         Type == IcmpParameterProblem;
}

bool IsError6Message(quint8 Type) {
  return Type == Icmp6Unreachable || Type == Icmp6PacketTooBig || Type == Icmp6TimeExceeded ||
         Type == Icmp6ParameterProblem;
}

// An echo message of Type (a request or a reply) with this id and sequence.
bool IsEcho(const uchar* Icmp, quint8 Type, quint16 Id, quint16 Sequence) {
  return Icmp[0] == Type && ReadBigEndian16(Icmp + 4) == Id &&
         ReadBigEndian16(Icmp + 6) == Sequence;
}

TIpAddress AddressOf(const sockaddr_in6& In6) {
  return TIpAddress::FromV6(In6.sin6_addr.s6_addr, In6.sin6_scope_id);
}

// The same host: IPv6 addresses compare without their zone, which only a link-local target
// carries and the kernel fills in on what it receives.
bool SameHost(const TIpAddress& A, const TIpAddress& B) {
  return A.IsV6 == B.IsV6 && (A.IsV6 ? A.V6 == B.V6 : A.V4 == B.V4);
}

void SetOption(int Fd, int Level, int Name) {
  const int On = 1;
  setsockopt(Fd, Level, Name, &On, sizeof On);
}

}  // namespace

TEchoSocket::TEchoSocket(bool Ipv6) : Wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), Ipv6(Ipv6) {
  const int Family = Ipv6 ? AF_INET6 : AF_INET;
  const int Protocol = Ipv6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
  const QByteArray Kind = Ipv6 ? "ICMPv6" : "ICMP";
  Fd = socket(Family, SOCK_DGRAM | SOCK_CLOEXEC, Protocol);
  if (Fd >= 0) {
    Datagram = true;
    // Without IP_RECVERR an ICMP error on a datagram socket is invisible and looks like a time-out.
    if (Ipv6) {
      SetOption(Fd, IPPROTO_IPV6, IPV6_RECVERR);
      SetOption(Fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT);
      SetOption(Fd, IPPROTO_IPV6, IPV6_RECVTCLASS);
    } else {
      SetOption(Fd, IPPROTO_IP, IP_RECVERR);
      SetOption(Fd, IPPROTO_IP, IP_RECVTTL);
      SetOption(Fd, IPPROTO_IP, IP_RECVTOS);
    }
    return;
  }
  const int DatagramError = errno;
  Fd = socket(Family, SOCK_RAW | SOCK_CLOEXEC, Protocol);
  if (Fd < 0) {
    const int RawError = errno;
    Reason = Kind + " datagram socket: " + ErrnoText(DatagramError);
    if (DatagramError == EACCES)
      Reason += " (the user's group is outside net.ipv4.ping_group_range)";
    Reason += "; raw " + Kind + " socket: " + ErrnoText(RawError);
    if (RawError == EPERM) Reason += " (needs CAP_NET_RAW)";
    return;
  }
  // A raw socket sees every ICMP message of the host: keep only replies and errors.
  if (Ipv6) {
    icmp6_filter Filter;
    ICMP6_FILTER_SETBLOCKALL(&Filter);
    for (const quint8 Type : {Icmp6EchoReply, Icmp6Unreachable, Icmp6PacketTooBig,
                              Icmp6TimeExceeded, Icmp6ParameterProblem})
      ICMP6_FILTER_SETPASS(Type, &Filter);
    setsockopt(Fd, IPPROTO_ICMPV6, ICMP6_FILTER, &Filter, sizeof Filter);
    SetOption(Fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT);
    SetOption(Fd, IPPROTO_IPV6, IPV6_RECVTCLASS);
  } else {
    icmp_filter Filter;
    Filter.data =
        ~quint32((1u << IcmpEchoReply) | (1u << IcmpUnreachable) | (1u << IcmpSourceQuench) |
                 (1u << IcmpTimeExceeded) | (1u << IcmpParameterProblem));
    setsockopt(Fd, SOL_RAW, ICMP_FILTER, &Filter, sizeof Filter);
  }
  // Other programs' raw sockets see our replies too; a random id keeps the runs apart.
  std::random_device Random;
  Id = quint16(Random());
}

TEchoSocket::~TEchoSocket() {
  if (Fd >= 0) close(Fd);
  if (Wake >= 0) close(Wake);
}

void TEchoSocket::Interrupt() {
  const eventfd_t One = 1;
  [[maybe_unused]] const ssize_t Written = write(Wake, &One, sizeof One);
}

void TEchoSocket::ClearInterrupt() {
  eventfd_t Count;
  [[maybe_unused]] const ssize_t Read = read(Wake, &Count, sizeof Count);
}

quint32 TEchoSocket::SendEcho(const TIpAddress& Address, const char* Data, quint16 DataSize,
                              quint8 Ttl, quint32 TimeoutMs, ICMP_ECHO_REPLY& Reply,
                              quint32& Status) {
  if (!Send(Address, Data, DataSize, Ttl, Reply, Status)) return 0;
  return Receive(TimeoutMs, Reply, Status);
}

bool TEchoSocket::Send(const TIpAddress& Address, const char* Data, quint16 DataSize, quint8 Ttl,
                       ICMP_ECHO_REPLY& Reply, quint32& Status) {
  Reply = ICMP_ECHO_REPLY();
  Drain();
  // Linux refuses a time to live of 0 (EINVAL) rather than sending it: nothing goes out. It would
  // send a hop limit of 0, which no host can answer: refused the same way.
  const int TimeToLive = Ttl;
  const bool TtlSet = Ipv6
                          ? Ttl != 0 && setsockopt(Fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &TimeToLive,
                                                   sizeof TimeToLive) == 0
                          : setsockopt(Fd, IPPROTO_IP, IP_TTL, &TimeToLive, sizeof TimeToLive) == 0;
  if (!TtlSet || Address.IsV6 != Ipv6) {
    Status = Reply.Status = IP_GENERAL_FAILURE;
    return false;
  }
  SentTo = Address;
  SentSequence = ++NextSequence;
  const QByteArray Packet = BuildRequest(Id, SentSequence, Data, DataSize, Ipv6);
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_addr.s_addr = Address.V4;
  sockaddr_in6 To6{};
  To6.sin6_family = AF_INET6;
  memcpy(To6.sin6_addr.s6_addr, Address.V6.data(), Address.V6.size());
  To6.sin6_scope_id = Address.Zone;
  const sockaddr* Target =
      Ipv6 ? reinterpret_cast<sockaddr*>(&To6) : reinterpret_cast<sockaddr*>(&To);
  SentAt = Clock::now();
  if (sendto(Fd, Packet.constData(), size_t(Packet.size()), 0, Target,
             Ipv6 ? sizeof To6 : sizeof To) < 0) {
    Status = Reply.Status = StatusForSendError(errno);
    return false;
  }
  return true;
}

std::optional<quint32> TEchoSocket::TryReceive(quint32 TimeoutMs, ICMP_ECHO_REPLY& Reply,
                                               quint32& Status) {
  if (Clock::now() >= SentAt + std::chrono::milliseconds(TimeoutMs)) return std::nullopt;
  pollfd Poll{Fd, POLLIN, 0};
  if (poll(&Poll, 1, 0) <= 0 || !Take(Poll.revents, Reply)) return std::nullopt;
  Status = Reply.Status;
  return Reply.Status == IP_SUCCESS ? 1 : 0;
}

quint32 TEchoSocket::Receive(quint32 TimeoutMs, ICMP_ECHO_REPLY& Reply, quint32& Status) {
  const Clock::time_point Deadline = SentAt + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    const Clock::time_point Now = Clock::now();
    if (Now >= Deadline) break;
    // Round up, so that the whole time-out passes before the echo counts as unanswered.
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Now).count();
    pollfd Poll[2] = {{Fd, POLLIN, 0}, {Wake, POLLIN, 0}};
    const int Ready = poll(Poll, 2, int(std::min<qint64>(Left, INT_MAX)));
    if (Ready < 0 && errno != EINTR) {
      Status = Reply.Status = IP_GENERAL_FAILURE;
      return 0;
    }
    if (Ready <= 0) continue;
    if (Poll[1].revents & POLLIN) break;
    if (Take(Poll[0].revents, Reply)) {
      Status = Reply.Status;
      return Reply.Status == IP_SUCCESS ? 1 : 0;
    }
  }
  Reply = ICMP_ECHO_REPLY();
  Status = Reply.Status = IP_REQ_TIMED_OUT;
  return 0;
}

// Reads what poll found on the socket (Events); true when the answer to the request in flight
// was among it, with its round trip time.
bool TEchoSocket::Take(short Events, ICMP_ECHO_REPLY& Reply) {
  bool Found = false;
  if (Datagram && (Events & POLLERR)) {
    while (!Found && ReadError(SentSequence, Reply, Found)) {
    }
  }
  while (!Found && ReadOne(Reply, Found)) {
  }
  if (Found)
    Reply.RoundTripTime = quint32(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - SentAt).count());
  return Found;
}

// Reads one packet; false when nothing is left to read.
bool TEchoSocket::ReadOne(ICMP_ECHO_REPLY& Reply, bool& Found) {
  uchar Packet[PacketBufferSize];
  alignas(cmsghdr) uchar Control[ControlBufferSize];
  sockaddr_storage From{};
  iovec Vector{Packet, sizeof Packet};
  msghdr Message{};
  Message.msg_name = &From;
  Message.msg_namelen = sizeof From;
  Message.msg_iov = &Vector;
  Message.msg_iovlen = 1;
  Message.msg_control = Control;
  Message.msg_controllen = sizeof Control;
  const ssize_t Size = recvmsg(Fd, &Message, MSG_DONTWAIT);
  if (Size < 0) {
    // A pending socket error comes back once from a read and is cleared by it; go on reading.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
  const TIpAddress Sender =
      Ipv6 ? AddressOf(reinterpret_cast<const sockaddr_in6&>(From))
           : TIpAddress(reinterpret_cast<const sockaddr_in&>(From).sin_addr.s_addr);
  EchoMatch Match;
  if (!Datagram && !Ipv6) {
    Match = MatchRawPacket(Packet, size_t(Size), Id, SentSequence, SentTo.V4);
  } else if (!Datagram) {
    Match = MatchRaw6Packet(Packet, size_t(Size), Sender, Id, SentSequence, SentTo);
  } else if (SameHost(Sender, SentTo)) {
    Match = MatchDatagramReply(Packet, size_t(Size), SentSequence, Ipv6);
    Match.Reply.Address = Sender.V4;
  }
  if (Match.What == EchoMatch::emOther) return true;
  Reply = Match.Reply;
  // The IP header carries them on raw IPv4 reads; elsewhere they come as ancillary data.
  if (Datagram || Ipv6) Reply.Options = ReplyOptions(Control, Message.msg_controllen);
  Found = true;
  return true;
}

// Reads one entry of a datagram socket's error queue; false when the queue is empty.
bool TEchoSocket::ReadError(quint16 Sequence, ICMP_ECHO_REPLY& Reply, bool& Found) {
  uchar Payload[PacketBufferSize];
  alignas(cmsghdr) uchar Control[ControlBufferSize];
  iovec Vector{Payload, sizeof Payload};
  msghdr Message{};
  Message.msg_iov = &Vector;
  Message.msg_iovlen = 1;
  Message.msg_control = Control;
  Message.msg_controllen = sizeof Control;
  const ssize_t Size = recvmsg(Fd, &Message, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (Size < 0) return false;
  const EchoMatch Match =
      MatchQueuedError(Payload, size_t(Size), Control, Message.msg_controllen, Sequence);
  if (Match.What == EchoMatch::emOther) return true;
  Reply = Match.Reply;
  Found = true;
  return true;
}

// Drops what earlier requests left behind: late replies, queued errors, a pending socket error.
void TEchoSocket::Drain() {
  // Reading SO_ERROR clears a pending error, which would otherwise fail the next send.
  int Error;
  socklen_t ErrorSize = sizeof Error;
  getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &ErrorSize);
  uchar Packet[PacketBufferSize];
  while (recv(Fd, Packet, sizeof Packet, MSG_DONTWAIT | MSG_ERRQUEUE) >= 0) {
  }
  while (recv(Fd, Packet, sizeof Packet, MSG_DONTWAIT) >= 0) {
  }
}

QByteArray TEchoSocket::BuildRequest(quint16 Id, quint16 Sequence, const char* Data, quint16 Size,
                                     bool Ipv6) {
  QByteArray Packet(qsizetype(IcmpHeaderSize + Size), '\0');
  uchar* At = reinterpret_cast<uchar*>(Packet.data());
  At[0] = Ipv6 ? Icmp6EchoRequest : IcmpEchoRequest;
  At[4] = uchar(Id >> 8);
  At[5] = uchar(Id);
  At[6] = uchar(Sequence >> 8);
  At[7] = uchar(Sequence);
  if (Size) memcpy(At + IcmpHeaderSize, Data, Size);
  if (Ipv6) return Packet;
  const quint16 Sum = Checksum(At, size_t(Packet.size()));
  At[2] = uchar(Sum >> 8);
  At[3] = uchar(Sum);
  return Packet;
}

quint16 TEchoSocket::Checksum(const uchar* Bytes, size_t Size) {
  quint32 Sum = 0;
  for (size_t I = 0; I + 1 < Size; I += 2) Sum += quint32(Bytes[I] << 8 | Bytes[I + 1]);
  if (Size % 2) Sum += quint32(Bytes[Size - 1] << 8);
  while (Sum >> 16) Sum = (Sum & 0xFFFF) + (Sum >> 16);
  return quint16(~Sum);
}

EchoMatch TEchoSocket::MatchRawPacket(const uchar* Packet, size_t Size, quint16 Id,
                                      quint16 Sequence, quint32 Target) {
  EchoMatch Match;
  if (Size < MinIpHeaderSize) return Match;
  const size_t HeaderSize = size_t(Packet[0] & 0x0F) * 4;
  if (HeaderSize < MinIpHeaderSize || Size < HeaderSize + IcmpHeaderSize) return Match;
  const uchar* Icmp = Packet + HeaderSize;
  const size_t IcmpSize = Size - HeaderSize;
  // Raw sockets get messages before the kernel checks them.
  if (Checksum(Icmp, IcmpSize) != 0) return Match;
  const quint32 Source = ReadAddress(Packet + 12);
  Match.Reply.Address = Source;
  Match.Reply.Options.Tos = Packet[1];
  Match.Reply.Options.Ttl = Packet[8];
  if (Icmp[0] == IcmpEchoReply) {
    if (Source != Target || !IsEcho(Icmp, IcmpEchoReply, Id, Sequence)) return Match;
    Match.What = EchoMatch::emReply;
    Match.Reply.DataSize = quint16(IcmpSize - IcmpHeaderSize);
    return Match;
  }
  if (!IsErrorMessage(Icmp[0])) return Match;
  // An error quotes the IP header and the first 8 bytes of the request it is about.
  const uchar* Quoted = Icmp + IcmpHeaderSize;
  const size_t QuotedSize = IcmpSize - IcmpHeaderSize;
  if (QuotedSize < MinIpHeaderSize) return Match;
  const size_t QuotedHeaderSize = size_t(Quoted[0] & 0x0F) * 4;
  if (QuotedHeaderSize < MinIpHeaderSize || QuotedSize < QuotedHeaderSize + IcmpHeaderSize)
    return Match;
  const uchar* Request = Quoted + QuotedHeaderSize;
  if (Quoted[9] != IPPROTO_ICMP || ReadAddress(Quoted + 16) != Target ||
      !IsEcho(Request, IcmpEchoRequest, Id, Sequence))
    return Match;
  Match.What = EchoMatch::emError;
  Match.Reply.Status = StatusForIcmpError(Icmp[0], Icmp[1]);
  Match.From = Source;
  return Match;
}

EchoMatch TEchoSocket::MatchRaw6Packet(const uchar* Icmp, size_t Size, const TIpAddress& From,
                                       quint16 Id, quint16 Sequence, const TIpAddress& Target) {
  EchoMatch Match;
  if (Size < IcmpHeaderSize) return Match;
  if (Icmp[0] == Icmp6EchoReply) {
    if (!SameHost(From, Target) || !IsEcho(Icmp, Icmp6EchoReply, Id, Sequence)) return Match;
    Match.What = EchoMatch::emReply;
    Match.Reply.DataSize = quint16(Size - IcmpHeaderSize);
    return Match;
  }
  if (!IsError6Message(Icmp[0])) return Match;
  // An error quotes the request as it went out: the fixed IPv6 header (ours carries no extension
  // header) and the echo request's header.
  if (Size < IcmpHeaderSize + Ipv6HeaderSize + IcmpHeaderSize) return Match;
  const uchar* Quoted = Icmp + IcmpHeaderSize;
  const uchar* Request = Quoted + Ipv6HeaderSize;
  if ((Quoted[0] >> 4) != 6 || Quoted[6] != IPPROTO_ICMPV6 ||
      !SameHost(TIpAddress::FromV6(Quoted + 24, 0), Target) ||
      !IsEcho(Request, Icmp6EchoRequest, Id, Sequence))
    return Match;
  Match.What = EchoMatch::emError;
  Match.Reply.Status = StatusForIcmp6Error(Icmp[0], Icmp[1]);
  Match.From = From;
  return Match;
}

EchoMatch TEchoSocket::MatchDatagramReply(const uchar* Icmp, size_t Size, quint16 Sequence,
                                          bool Ipv6) {
  EchoMatch Match;
  if (Size < IcmpHeaderSize || Icmp[0] != (Ipv6 ? Icmp6EchoReply : IcmpEchoReply) ||
      ReadBigEndian16(Icmp + 6) != Sequence)
    return Match;
  Match.What = EchoMatch::emReply;
  Match.Reply.DataSize = quint16(Size - IcmpHeaderSize);
  return Match;
}

IP_OPTION_INFORMATION TEchoSocket::ReplyOptions(const uchar* Control, size_t ControlSize) {
  IP_OPTION_INFORMATION Options;
  msghdr Message{};
  Message.msg_control = const_cast<uchar*>(Control);
  Message.msg_controllen = ControlSize;
  for (cmsghdr* Header = CMSG_FIRSTHDR(&Message); Header; Header = CMSG_NXTHDR(&Message, Header)) {
    const bool V4 = Header->cmsg_level == IPPROTO_IP;
    const bool V6 = Header->cmsg_level == IPPROTO_IPV6;
    // The time to live, hop limit and traffic class come as ints, the type of service as a byte.
    const auto ReadInt = [&](quint8& Into) {
      int Value;
      if (const uchar* Data = ControlData(Message, Header, sizeof Value)) {
        memcpy(&Value, Data, sizeof Value);
        Into = quint8(Value);
      }
    };
    if ((V4 && Header->cmsg_type == IP_TTL) || (V6 && Header->cmsg_type == IPV6_HOPLIMIT)) {
      ReadInt(Options.Ttl);
    } else if (V6 && Header->cmsg_type == IPV6_TCLASS) {
      ReadInt(Options.Tos);
    } else if (V4 && Header->cmsg_type == IP_TOS) {
      if (const uchar* Data = ControlData(Message, Header, 1)) Options.Tos = *Data;
    }
  }
  return Options;
}

EchoMatch TEchoSocket::MatchQueuedError(const uchar* Payload, size_t Size, const uchar* Control,
                                        size_t ControlSize, quint16 Sequence) {
  EchoMatch Match;
  // The payload is the request as it went out: match it by sequence like a reply. Entries of
  // earlier requests are stale.
  if (Size < IcmpHeaderSize || ReadBigEndian16(Payload + 6) != Sequence) return Match;
  msghdr Message{};
  Message.msg_control = const_cast<uchar*>(Control);
  Message.msg_controllen = ControlSize;
  for (cmsghdr* Header = CMSG_FIRSTHDR(&Message); Header; Header = CMSG_NXTHDR(&Message, Header)) {
    const bool V4 = Header->cmsg_level == IPPROTO_IP && Header->cmsg_type == IP_RECVERR &&
                    Payload[0] == IcmpEchoRequest;
    const bool V6 = Header->cmsg_level == IPPROTO_IPV6 && Header->cmsg_type == IPV6_RECVERR &&
                    Payload[0] == Icmp6EchoRequest;
    if (!V4 && !V6) continue;
    sock_extended_err Error;
    // The kernel puts the offender's address after the error, of any origin.
    const size_t OffenderSize = V6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const uchar* Data = ControlData(Message, Header, sizeof Error + OffenderSize);
    if (!Data) continue;
    memcpy(&Error, Data, sizeof Error);
    // ee_errno is EHOSTUNREACH for an unreachable host and an expired TTL alike: only the ICMP
    // type and code tell them apart.
    if (V4 && Error.ee_origin == SO_EE_ORIGIN_ICMP) {
      Match.Reply.Status = StatusForIcmpError(Error.ee_type, Error.ee_code);
      sockaddr_in Offender;
      memcpy(&Offender, Data + sizeof Error, sizeof Offender);
      Match.Reply.Address = Offender.sin_addr.s_addr;
      Match.From = Match.Reply.Address;
    } else if (V6 && Error.ee_origin == SO_EE_ORIGIN_ICMP6) {
      Match.Reply.Status = StatusForIcmp6Error(Error.ee_type, Error.ee_code);
      sockaddr_in6 Offender;
      memcpy(&Offender, Data + sizeof Error, sizeof Offender);
      Match.From = AddressOf(Offender);
    } else {
      Match.Reply.Status = StatusForSendError(int(Error.ee_errno));
    }
    Match.What = EchoMatch::emError;
    return Match;
  }
  return Match;
}

quint32 TEchoSocket::StatusForIcmpError(quint8 Type, quint8 Code) {
  switch (Type) {
    case IcmpUnreachable:
      switch (Code) {
        case 0:   // network
        case 6:   // network unknown
        case 9:   // network administratively prohibited
        case 11:  // network unreachable for the type of service
          return IP_DEST_NET_UNREACHABLE;
        case 2:
          return IP_DEST_PROT_UNREACHABLE;
        case 3:
          return IP_DEST_PORT_UNREACHABLE;
        case 4:  // fragmentation needed
          return IP_PACKET_TOO_BIG;
        case 5:  // source route failed
          return IP_BAD_ROUTE;
        default:
          return IP_DEST_HOST_UNREACHABLE;
      }
    case IcmpTimeExceeded:
      return Code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case IcmpParameterProblem:
      return IP_PARAM_PROBLEM;
    case IcmpSourceQuench:
      return IP_SOURCE_QUENCH;
    default:
      return IP_GENERAL_FAILURE;
  }
}

quint32 TEchoSocket::StatusForIcmp6Error(quint8 Type, quint8 Code) {
  switch (Type) {
    case Icmp6Unreachable:
      switch (Code) {
        case 0:  // no route to the destination
          return IP_DEST_NET_UNREACHABLE;
        case 4:
          return IP_DEST_PORT_UNREACHABLE;
        default:  // prohibited, beyond scope, address unreachable, policy, reject route
          return IP_DEST_HOST_UNREACHABLE;
      }
    case Icmp6PacketTooBig:
      return IP_PACKET_TOO_BIG;
    case Icmp6TimeExceeded:
      return Code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case Icmp6ParameterProblem:
      // An unknown next header is what IPv4 reports as an unreachable protocol.
      return Code == 1 ? IP_DEST_PROT_UNREACHABLE : IP_PARAM_PROBLEM;
    default:
      return IP_GENERAL_FAILURE;
  }
}

quint32 TEchoSocket::StatusForSendError(int Error) {
  switch (Error) {
    case ENETUNREACH:
      return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH:
      return IP_DEST_HOST_UNREACHABLE;
    case EMSGSIZE:
      return IP_PACKET_TOO_BIG;
    default:  // EACCES for a broadcast address, EPERM from a firewall, …
      return IP_GENERAL_FAILURE;
  }
}
