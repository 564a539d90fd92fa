#pragma once
// The echo service that stands in for icmp.dll: one ICMP echo request to an IPv4 address (or an
// ICMPv6 one to an IPv6 address), a wait of at most a time-out, the first reply record and an IP
// status code. On Linux over ICMP sockets (linux/); on Windows over icmp.dll's own calls in
// iphlpapi (windows/).

#include "platform/IpAddress.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// IP_OPTION_INFORMATION as the platform keeps it inside a reply record.
struct IP_OPTION_INFORMATION {
  quint8 Ttl = 0;
  quint8 Tos = 0;
  quint8 Flags = 0;
  quint8 OptionsSize = 0;
  quint32 OptionsData = 0;  // a pointer on the platform; never set here

  bool operator==(const IP_OPTION_INFORMATION&) const = default;
};

// ICMP_ECHO_REPLY, the 28-byte reply record, field by field.
struct ICMP_ECHO_REPLY {
  // Replying host (or the router that sent an ICMP error), network byte order; 0 over IPv6.
  quint32 Address = 0;
  quint32 Status = 0;         // IP status code
  quint32 RoundTripTime = 0;  // milliseconds
  quint16 DataSize = 0;       // echoed data bytes
  quint16 Reserved = 0;
  quint32 Data = 0;  // a pointer into the platform's reply buffer; this service keeps no buffer
  IP_OPTION_INFORMATION Options;

  bool operator==(const ICMP_ECHO_REPLY&) const = default;
};

// What one received packet means for the request in flight.
struct EchoMatch {
  enum Kind { emOther, emReply, emError };
  Kind What = emOther;  // emOther: not ours (another id, sequence or peer, or not a reply or error)
  // For emReply and emError, without RoundTripTime; a datagram reply's Address is the sender's,
  // which the caller knows. Over IPv6 the record's Options hold the hop limit and traffic class.
  ICMP_ECHO_REPLY Reply;
  // Who sent an error, of either family (the record's Address for IPv4); none for a local error
  // or a reply.
  TIpAddress From;
};

class TEchoSocket {
 public:
  // IP status codes of the platform.
  static constexpr quint32 IP_SUCCESS = 0;
  static constexpr quint32 IP_DEST_NET_UNREACHABLE = 11002;
  static constexpr quint32 IP_DEST_HOST_UNREACHABLE = 11003;
  static constexpr quint32 IP_DEST_PROT_UNREACHABLE = 11004;
  static constexpr quint32 IP_DEST_PORT_UNREACHABLE = 11005;
  static constexpr quint32 IP_PACKET_TOO_BIG = 11009;
  static constexpr quint32 IP_REQ_TIMED_OUT = 11010;
  static constexpr quint32 IP_BAD_ROUTE = 11012;
  static constexpr quint32 IP_TTL_EXPIRED_TRANSIT = 11013;
  static constexpr quint32 IP_TTL_EXPIRED_REASSEM = 11014;
  static constexpr quint32 IP_PARAM_PROBLEM = 11015;
  static constexpr quint32 IP_SOURCE_QUENCH = 11016;
  static constexpr quint32 IP_GENERAL_FAILURE = 11050;

  // Linux: opens an ICMP datagram socket where net.ipv4.ping_group_range allows it (it governs
  // ICMPv6 too), else a raw socket; ICMPv6 ones when Ipv6. Windows: opens an ICMP handle. When
  // none opens, IsOpen() is false and OpenError() tells why.
  explicit TEchoSocket(bool Ipv6 = false);
  ~TEchoSocket();
  TEchoSocket(const TEchoSocket&) = delete;
  TEchoSocket& operator=(const TEchoSocket&) = delete;

#ifdef _WIN32
  bool IsOpen() const {
    return Icmp != nullptr;
  }
#else
  bool IsOpen() const {
    return Fd >= 0;
  }
#endif
  const QByteArray& OpenError() const {
    return Reason;
  }

  bool IsIpv6() const {
    return Ipv6;
  }

  // Sends one request carrying Data to Address (of this socket's family) with time to live (hop
  // limit) Ttl and waits up to TimeoutMs for its answer. Returns 1 for an echo reply, 0 otherwise;
  // Reply receives the record and Status the IP status code (the record's Status, 11010 for no
  // answer).
  quint32 SendEcho(const TIpAddress& Address, const char* Data, quint16 DataSize, quint8 Ttl,
                   quint32 TimeoutMs, ICMP_ECHO_REPLY& Reply, quint32& Status);
  // SendEcho in steps, for a caller that waits elsewhere. Send sends the request; false when it
  // could not (Reply and Status then say why, as SendEcho's do).
  bool Send(const TIpAddress& Address, const char* Data, quint16 DataSize, quint8 Ttl,
            ICMP_ECHO_REPLY& Reply, quint32& Status);
  // The answer to the request Send sent when it is there already, without waiting: the count, and
  // Reply and Status, as SendEcho gives them. None when it is not, or when TimeoutMs has passed
  // since the sending.
  std::optional<quint32> TryReceive(quint32 TimeoutMs, ICMP_ECHO_REPLY& Reply, quint32& Status);
  // Waits for the answer to the request Send sent until TimeoutMs has passed since the sending;
  // returns as SendEcho does.
  quint32 Receive(quint32 TimeoutMs, ICMP_ECHO_REPLY& Reply, quint32& Status);
  // Makes a SendEcho under way on another thread, or the next one, stop waiting at once, as if
  // its time-out had passed. Safe from any thread; ClearInterrupt() takes it back.
  void Interrupt();
  void ClearInterrupt();

#ifdef _WIN32
 private:
  struct TRequest;
  void Issue(quint32 TimeoutMs);
  void TakeAnswer();
  quint32 Ended(ICMP_ECHO_REPLY& Reply, quint32& Status) const;
  void ReapOutstanding();

  void* Icmp = nullptr;  // IcmpCreateFile's handle
  void* Wake = nullptr;  // an event, set once Interrupt() was called
  bool Ipv6 = false;
  // The request Send took. It goes out at the first TryReceive or Receive, which know its
  // time-out (IcmpSendEcho2 wants it), as Current.
  TIpAddress SentTo;
  QByteArray SentData;
  quint8 SentTtl = 0;
  std::chrono::steady_clock::time_point SentAt;
  std::unique_ptr<TRequest> Current;
  bool Issued = false;
  // The request's end once known (Current is then gone): its count and record.
  quint32 EndCount = 0;
  ICMP_ECHO_REPLY End;
  // Requests whose wait was given up before their answer came: the system still writes into
  // their buffers until their event is set.
  std::vector<std::unique_ptr<TRequest>> Outstanding;
  QByteArray Reason;
};
#else
  // What the Linux side reads and writes on its sockets, public for its tests.

  // The packet an echo request is sent as: ICMP header (type 8) and data. An ICMPv6 request
  // (type 128) leaves its checksum 0: the kernel sums it with the source address it picks.
  static QByteArray BuildRequest(quint16 Id, quint16 Sequence, const char* Data, quint16 Size,
                                 bool Ipv6 = false);
  // The Internet checksum (RFC 1071) of Size bytes.
  static quint16 Checksum(const uchar* Bytes, size_t Size);
  // What a packet read from a raw socket (IP header first) means for request Id/Sequence sent to
  // Target (network byte order).
  static EchoMatch MatchRawPacket(const uchar* Packet, size_t Size, quint16 Id, quint16 Sequence,
                                  quint32 Target);
  // What an ICMPv6 message read from a raw ICMPv6 socket (no IP header; the kernel has checked
  // its checksum) from From means for request Id/Sequence sent to Target.
  static EchoMatch MatchRaw6Packet(const uchar* Icmp, size_t Size, const TIpAddress& From,
                                   quint16 Id, quint16 Sequence, const TIpAddress& Target);
  // What an ICMP (ICMPv6 when Ipv6) message read from a datagram socket means for request
  // Sequence; the kernel delivers only this socket's id and the peer is checked by the caller.
  static EchoMatch MatchDatagramReply(const uchar* Icmp, size_t Size, quint16 Sequence,
                                      bool Ipv6 = false);
  // The time to live (hop limit) and type of service (traffic class) of a reply, from the
  // ancillary data of its read (ControlSize bytes at Control, aligned for cmsghdr).
  static IP_OPTION_INFORMATION ReplyOptions(const uchar* Control, size_t ControlSize);
  // What an entry of a datagram socket's error queue means for request Sequence: Payload is the
  // request as it went out, Control the entry's ancillary data, as for ReplyOptions. An emError's
  // Address is the host or router that sent the ICMP error, 0 for a local error.
  static EchoMatch MatchQueuedError(const uchar* Payload, size_t Size, const uchar* Control,
                                    size_t ControlSize, quint16 Sequence);
  // The IP status code of an ICMP error message, by its type and code.
  static quint32 StatusForIcmpError(quint8 Type, quint8 Code);
  // The IP status code of an ICMPv6 error message: that of its IPv4 counterpart.
  static quint32 StatusForIcmp6Error(quint8 Type, quint8 Code);
  // The IP status code of a send that failed with errno Error.
  static quint32 StatusForSendError(int Error);

 private:
  bool Take(short Events, ICMP_ECHO_REPLY& Reply);
  bool ReadOne(ICMP_ECHO_REPLY& Reply, bool& Found);
  bool ReadError(quint16 Sequence, ICMP_ECHO_REPLY& Reply, bool& Found);
  void Drain();

  int Fd = -1;
  int Wake = -1;  // an eventfd: readable once Interrupt() was called
  bool Ipv6 = false;
  bool Datagram = false;
  quint16 Id = 0;  // chosen for raw sockets; the kernel sets it on datagram sockets
  quint16 NextSequence = 0;
  // The request in flight, as Send sent it.
  TIpAddress SentTo;
  quint16 SentSequence = 0;
  std::chrono::steady_clock::time_point SentAt;
  QByteArray Reason;
};
#endif
