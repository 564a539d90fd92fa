// The echo service: packets built and decoded byte by byte, then real echoes to the test hosts
// over both socket kinds.
#include "platform/EchoSocket.h"

#include "tests/support/TestHosts.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <optional>
#include <vector>

namespace {

quint32 Ip(const char* Dotted) {
  return inet_addr(Dotted);
}

TIpAddress Ip6(const char* Text) {
  return ParseIpv6Literal(Text).value();
}

using Bytes = std::vector<uchar>;

// Writes the high byte first, as network fields are: 0x1234 at 4 puts 0x12 in byte 4 and 0x34 in
// byte 5. It overwrites and does not grow the packet, which must already reach to At + 1.
void Put16(Bytes& Packet, size_t At, quint16 Value) {
  Packet[At] = uchar(Value >> 8);
  Packet[At + 1] = uchar(Value);
}

void PutAddress(Bytes& Packet, size_t At, const char* Dotted) {
  const quint32 Address = Ip(Dotted);
  memcpy(&Packet[At], &Address, 4);
}

// A 20-byte IP header carrying an ICMP message from Source to Destination.
Bytes IpHeader(const char* Source, const char* Destination, quint8 Ttl, quint8 Tos = 0) {
  // The total length (bytes 2-3) and the header checksum (bytes 10-11) stay 0. The cases that
  // expect a match are built with these zeros too, so the tests rely on neither field being
  // checked.
  Bytes Header(20, 0);
  // Version 4 in the high half, and in the low half a header length of 5 words of 4 bytes, the 20
  // bytes allocated above.
  Header[0] = 0x45;
  Header[1] = Tos;
  Header[8] = Ttl;
  Header[9] = IPPROTO_ICMP;
  PutAddress(Header, 12, Source);
  PutAddress(Header, 16, Destination);
  return Header;
}

// An ICMP message with a correct checksum.
Bytes Icmp(quint8 Type, quint8 Code, quint16 Id, quint16 Sequence, const Bytes& Data) {
  Bytes Message(8, 0);
  Message[0] = Type;
  Message[1] = Code;
  Put16(Message, 4, Id);
  Put16(Message, 6, Sequence);
  Message.insert(Message.end(), Data.begin(), Data.end());
  // This has to come last: the sum covers the id, the sequence and the data, and its own field
  // must still be 0 while it is computed.
  Put16(Message, 2, TEchoSocket::Checksum(Message.data(), Message.size()));
  return Message;
}

// First is a copy that grows and is returned, so a packet passed in by name stays as it was.
Bytes Join(Bytes First, const Bytes& Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// An ICMP error from the router about our request Id/Sequence to Target.
Bytes ErrorPacket(quint8 Type, quint8 Code, quint16 Id, quint16 Sequence, const char* Target) {
  // The quoted request runs from the client to Target, the opposite way to the error that carries
  // it. It is 20 + 8 + 2 = 30 bytes long, which makes the whole error packet 20 + 8 + 30 = 58
  // bytes.
  const Bytes Quoted =
      Join(IpHeader(TestHosts::Client, Target, 1), Icmp(8, 0, Id, Sequence, Bytes{'a', 'b'}));
  // The error's own id and sequence fields are unused (0).
  return Join(IpHeader(TestHosts::Router, TestHosts::Client, 64), Icmp(Type, Code, 0, 0, Quoted));
}

// Packet without its last Remove bytes, its ICMP checksum made right again, so that only the
// missing bytes make it unusable.
Bytes Shortened(Bytes Packet, size_t Remove) {
  // Taking 6 bytes from a 58-byte error leaves 52, of which 24 are quoted: the inner IP header and
  // 4 bytes of the inner ICMP header, so the id and sequence at its bytes 4 to 7 are gone. The
  // size is clamped at 0, but the steps below write bytes 22 and 23, so at least 24 bytes must
  // remain.
  Packet.resize(Packet.size() > Remove ? Packet.size() - Remove : 0);
  // The old checksum is cleared first, because the new sum runs over this field as well and would
  // otherwise include it.
  Put16(Packet, 22, 0);
  Put16(Packet, 22, TEchoSocket::Checksum(Packet.data() + 20, Packet.size() - 20));
  return Packet;
}

TEST(EchoSocketPacket, ChecksumAndRequest) {
  // RFC 1071's example, and an odd length that pads with a zero byte.
  const Bytes Example{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  // The words add up to 0x2ddf0; folding the carry back in gives 0xddf0 + 2 = 0xddf2, and the
  // complement of that is 0x220d.
  EXPECT_EQ(TEchoSocket::Checksum(Example.data(), Example.size()), 0x220d);
  const Bytes Odd{0x01, 0x02, 0x03};
  // The lone 0x03 counts as the high byte of 0x0300. The arithmetic happens in int, so the
  // complement of 0x0402 has to be cut back to 16 bits, giving 0xfbfd.
  EXPECT_EQ(TEchoSocket::Checksum(Odd.data(), Odd.size()), quint16(~(0x0102 + 0x0300)));

  const QByteArray Request = TEchoSocket::BuildRequest(0x1234, 0x0102, "abc", 3);
  // The literal is split before "abc" because a, b and c are hex digits and would otherwise be
  // read as part of the \x02 escape. The length is given since the bytes include a zero, which
  // would end a C string. The checksum 0x2067 is the complement of 0x0800 + 0x1234 + 0x0102 +
  // 0x6162 + 0x6300 = 0xdf98.
  const QByteArray Expected(
      "\x08\x00\x20\x67\x12\x34\x01\x02"
      "abc",
      11);
  EXPECT_EQ(Request.toHex(), Expected.toHex());
  // Summing a message together with its own correct checksum gives 0xffff, whose complement is 0.
  // A receiver verifies a packet in the same way.
  EXPECT_EQ(TEchoSocket::Checksum(reinterpret_cast<const uchar*>(Request.constData()),
                                  size_t(Request.size())),
            0);
  // A null data pointer is allowed with size 0 and gives the bare 8-byte header.
  EXPECT_EQ(TEchoSocket::BuildRequest(1, 2, nullptr, 0).size(), 8);
  // ICMPv6: type 128, the checksum left to the kernel.
  EXPECT_EQ(TEchoSocket::BuildRequest(0x1234, 0x0102, "abc", 3, true).toHex(),
            QByteArray("\x80\x00\x00\x00\x12\x34\x01\x02"
                       "abc",
                       11)
                .toHex());
}

// A raw ICMP socket sees the ICMP traffic of the whole host, so the matcher must pick out its own
// answer by source, id and sequence, and an error by the request quoted inside it. The table
// starts from one packet that matches and then varies what the matcher has to look at.
TEST(EchoSocketPacket, RawPacketsMatchOnlyTheRequestInFlight) {
  const quint16 Id = 0xBEEF;
  const quint16 Sequence = 7;
  const quint32 Target = Ip(TestHosts::Answer);
  const Bytes Data(56, ' ');
  const Bytes Reply = Join(IpHeader(TestHosts::Answer, TestHosts::Client, 63, 0x10),
                           Icmp(0, 0, Id, Sequence, Data));
  Bytes Corrupt = Reply;
  // One data bit flips after the checksum was written. Source, id and sequence still fit the
  // request, so the checksum alone can rule this packet out.
  Corrupt.back() ^= 0x01;
  struct Case {
    const char* Name;
    Bytes Packet;
    EchoMatch::Kind What;
    quint32 Status;
  };
  const std::vector<Case> Cases{
      {"reply", Reply, EchoMatch::emReply, 0},
      {"other id",
       Join(IpHeader(TestHosts::Answer, TestHosts::Client, 63), Icmp(0, 0, Id + 1, Sequence, Data)),
       EchoMatch::emOther, 0},
      {"earlier sequence",
       Join(IpHeader(TestHosts::Answer, TestHosts::Client, 63), Icmp(0, 0, Id, Sequence - 1, Data)),
       EchoMatch::emOther, 0},
      {"other source",
       Join(IpHeader(TestHosts::Silent, TestHosts::Client, 63), Icmp(0, 0, Id, Sequence, Data)),
       EchoMatch::emOther, 0},
      {"bad checksum", Corrupt, EchoMatch::emOther, 0},
      {"a request, not a reply",
       Join(IpHeader(TestHosts::Answer, TestHosts::Client, 63), Icmp(8, 0, Id, Sequence, Data)),
       EchoMatch::emOther, 0},
      {"truncated", Bytes(Reply.begin(), Reply.begin() + 24), EchoMatch::emOther, 0},
      {"host unreachable", ErrorPacket(3, 1, Id, Sequence, TestHosts::Answer), EchoMatch::emError,
       11003},
      {"net unreachable", ErrorPacket(3, 0, Id, Sequence, TestHosts::Answer), EchoMatch::emError,
       11002},
      {"ttl expired", ErrorPacket(11, 0, Id, Sequence, TestHosts::Answer), EchoMatch::emError,
       11013},
      {"error about another id", ErrorPacket(3, 1, Id + 1, Sequence, TestHosts::Answer),
       EchoMatch::emOther, 0},
      {"error about another target", ErrorPacket(3, 1, Id, Sequence, TestHosts::Silent),
       EchoMatch::emOther, 0},
      {"error quoting too little", Shortened(ErrorPacket(3, 1, Id, Sequence, TestHosts::Answer), 6),
       EchoMatch::emOther, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const EchoMatch Match =
        TEchoSocket::MatchRawPacket(C.Packet.data(), C.Packet.size(), Id, Sequence, Target);
    EXPECT_EQ(Match.What, C.What);
    // For packets that are no match, the Status column is just a filler and is not compared. The
    // IPv6 table further down does compare it, and expects 0 there.
    if (C.What == EchoMatch::emOther) continue;
    EXPECT_EQ(Match.Reply.Status, C.Status);
  }
  const EchoMatch Answered =
      TEchoSocket::MatchRawPacket(Reply.data(), Reply.size(), Id, Sequence, Target);
  EXPECT_EQ(Answered.Reply.Address, Target);
  // The packet is 84 bytes long; without the 20-byte IP header and the 8-byte ICMP header, 56
  // bytes of data remain.
  EXPECT_EQ(Answered.Reply.DataSize, 56);
  EXPECT_EQ(Answered.Reply.Options.Ttl, 63);
  EXPECT_EQ(Answered.Reply.Options.Tos, 0x10);
  // For an error, the address reported is the outer header's source, the router that sent it, and
  // not the target that was probed. This is what lets a caller learn which hop answered.
  const Bytes Error = ErrorPacket(11, 0, Id, Sequence, TestHosts::Answer);
  EXPECT_EQ(
      TEchoSocket::MatchRawPacket(Error.data(), Error.size(), Id, Sequence, Target).Reply.Address,
      Ip(TestHosts::Router));
}

// A 40-byte IPv6 header carrying an ICMPv6 message from Source to Destination.
Bytes Ipv6Header(const char* Source, const char* Destination, quint8 HopLimit) {
  // The payload length in bytes 4 and 5 stays 0. Byte 6 names the next header and byte 7 is the
  // hop limit; the two 16-byte addresses follow at 8 and 24 and end the 40 bytes exactly.
  Bytes Header(40, 0);
  Header[0] = 0x60;
  Header[6] = IPPROTO_ICMPV6;
  Header[7] = HopLimit;
  memcpy(&Header[8], Ip6(Source).V6.data(), 16);
  memcpy(&Header[24], Ip6(Destination).V6.data(), 16);
  return Header;
}

// An ICMPv6 error from the router about our request Id/Sequence to Target, as a raw socket reads
// it: the message alone, its checksum checked by the kernel already.
Bytes Error6(quint8 Type, quint8 Code, quint16 Id, quint16 Sequence, const char* Target) {
  // Icmp sums the message alone, whereas a real ICMPv6 checksum also covers a pseudo-header with
  // both addresses. The matches expected from these packets therefore depend on the matcher not
  // verifying the field. The length is 8 + 40 + 8 + 2 = 58 bytes.
  const Bytes Quoted =
      Join(Ipv6Header(TestHosts::Client6, Target, 1), Icmp(128, 0, Id, Sequence, Bytes{'a', 'b'}));
  return Icmp(Type, Code, 0, 0, Quoted);
}

TEST(EchoSocketPacket, RawIpv6PacketsMatchOnlyTheRequestInFlight) {
  const quint16 Id = 0xBEEF;
  const quint16 Sequence = 7;
  const TIpAddress Target = Ip6(TestHosts::Answer6);
  const TIpAddress Router = Ip6(TestHosts::Router6);
  const Bytes Reply = Icmp(129, 0, Id, Sequence, Bytes(56, ' '));
  Bytes OtherNextHeader = Error6(1, 3, Id, Sequence, TestHosts::Answer6);
  // The quoted IPv6 header starts after the error's own 8 bytes, and its byte 6 is the next-header
  // field.
  OtherNextHeader[8 + 6] = 0;  // a hop-by-hop header first: not a request of ours
  // Kept in a variable because the last case takes a range of it, and both ends must come from the
  // same object. Dropping 4 of its 58 bytes leaves 6 bytes of the quoted ICMPv6 header: the id is
  // there, the sequence is not.
  const Bytes HopLimitExceeded = Error6(3, 0, Id, Sequence, TestHosts::Answer6);
  struct Case {
    const char* Name;
    Bytes Packet;
    // A raw ICMPv6 socket delivers no IP header, so the sender has to be passed beside the packet.
    // A reply must come from the target itself, while an error may come from a router on the way.
    TIpAddress From;
    EchoMatch::Kind What;
    quint32 Status;
  };
  const std::vector<Case> Cases{
      {"reply", Reply, Target, EchoMatch::emReply, 0},
      {"reply from another host", Reply, Ip6(TestHosts::Silent6), EchoMatch::emOther, 0},
      {"reply to another id", Icmp(129, 0, Id + 1, Sequence, {}), Target, EchoMatch::emOther, 0},
      {"earlier sequence", Icmp(129, 0, Id, Sequence - 1, {}), Target, EchoMatch::emOther, 0},
      {"an IPv4 reply's type", Icmp(0, 0, Id, Sequence, {}), Target, EchoMatch::emOther, 0},
      {"a request", Icmp(128, 0, Id, Sequence, {}), Target, EchoMatch::emOther, 0},
      {"neighbour solicitation", Icmp(135, 0, 0, 0, Bytes(16, 0)), Router, EchoMatch::emOther, 0},
      {"truncated", Bytes(Reply.begin(), Reply.begin() + 7), Target, EchoMatch::emOther, 0},
      {"no route", Error6(1, 0, Id, Sequence, TestHosts::Answer6), Router, EchoMatch::emError,
       11002},
      {"prohibited", Error6(1, 1, Id, Sequence, TestHosts::Answer6), Router, EchoMatch::emError,
       11003},
      {"address unreachable", Error6(1, 3, Id, Sequence, TestHosts::Answer6), Router,
       EchoMatch::emError, 11003},
      {"packet too big", Error6(2, 0, Id, Sequence, TestHosts::Answer6), Router, EchoMatch::emError,
       11009},
      {"hop limit exceeded", Error6(3, 0, Id, Sequence, TestHosts::Answer6), Router,
       EchoMatch::emError, 11013},
      {"parameter problem", Error6(4, 0, Id, Sequence, TestHosts::Answer6), Router,
       EchoMatch::emError, 11015},
      {"error about another id", Error6(1, 3, Id + 1, Sequence, TestHosts::Answer6), Router,
       EchoMatch::emOther, 0},
      {"error about another target", Error6(1, 3, Id, Sequence, TestHosts::Silent6), Router,
       EchoMatch::emOther, 0},
      {"error quoting another protocol", OtherNextHeader, Router, EchoMatch::emOther, 0},
      {"error quoting too little", Bytes(HopLimitExceeded.begin(), HopLimitExceeded.end() - 4),
       Router, EchoMatch::emOther, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const EchoMatch Match = TEchoSocket::MatchRaw6Packet(C.Packet.data(), C.Packet.size(), C.From,
                                                         Id, Sequence, Target);
    EXPECT_EQ(Match.What, C.What);
    EXPECT_EQ(Match.Reply.Status, C.Status);
    // Reply.Address has 32 bits and cannot hold an IPv6 address, so it stays 0 even on a match;
    // the sender is reported in Match.From.
    EXPECT_EQ(Match.Reply.Address, 0u);
    if (C.What == EchoMatch::emError) {
      EXPECT_EQ(Match.From, Router);
    }
    if (C.What == EchoMatch::emReply) {
      EXPECT_EQ(Match.Reply.DataSize, 56);
    }
  }
}

// The matcher is given no id to compare. On Linux the kernel sets the id of a datagram ICMP
// socket's requests itself and hands the socket the replies that carry it, so the sequence is what
// tells one request from another.
TEST(EchoSocketPacket, DatagramRepliesMatchBySequence) {
  const Bytes Reply = Icmp(0, 0, 0x4242, 9, Bytes(10, 'x'));
  EXPECT_EQ(TEchoSocket::MatchDatagramReply(Reply.data(), Reply.size(), 9).What,
            EchoMatch::emReply);
  EXPECT_EQ(TEchoSocket::MatchDatagramReply(Reply.data(), Reply.size(), 9).Reply.DataSize, 10);
  EXPECT_EQ(TEchoSocket::MatchDatagramReply(Reply.data(), Reply.size(), 8).What,
            EchoMatch::emOther);
  // With 7 bytes, the header is one short and the second half of the sequence is missing.
  EXPECT_EQ(TEchoSocket::MatchDatagramReply(Reply.data(), 7, 9).What, EchoMatch::emOther);
  // Each family has its own reply type.
  const Bytes Reply6 = Icmp(129, 0, 0x4242, 9, Bytes(10, 'x'));
  EXPECT_EQ(TEchoSocket::MatchDatagramReply(Reply6.data(), Reply6.size(), 9, true).What,
            EchoMatch::emReply);
  EXPECT_EQ(TEchoSocket::MatchDatagramReply(Reply6.data(), Reply6.size(), 9).What,
            EchoMatch::emOther);
  EXPECT_EQ(TEchoSocket::MatchDatagramReply(Reply.data(), Reply.size(), 9, true).What,
            EchoMatch::emOther);
}

// One control message as the kernel writes it: header, data, padding to the next one.
Bytes ControlMessage(int Level, int Type, const Bytes& Data) {
  // CMSG_SPACE counts the padding after the data and CMSG_LEN does not, and cmsg_len must hold the
  // latter. With a 16-byte header and one data byte, the length is 17 but the space is 24, so a
  // message joined on behind starts where the reader looks for it.
  Bytes Message(CMSG_SPACE(Data.size()), 0);
  cmsghdr Header{};
  Header.cmsg_len = CMSG_LEN(Data.size());
  Header.cmsg_level = Level;
  Header.cmsg_type = Type;
  memcpy(Message.data(), &Header, sizeof Header);
  memcpy(Message.data() + CMSG_LEN(0), Data.data(), Data.size());
  return Message;
}

// An error queue entry's data: the extended error and the address of the host that sent the
// ICMP error (a sockaddr_in for IP_RECVERR, a sockaddr_in6 for IPV6_RECVERR).
template <typename TAddress>
Bytes ErrorData(quint8 Origin, quint32 Errno, quint8 Type, quint8 Code, const TAddress& Address) {
  sock_extended_err Error{};
  Error.ee_errno = Errno;
  Error.ee_origin = Origin;
  Error.ee_type = Type;
  Error.ee_code = Code;
  // The address follows the 16-byte error record directly, where the kernel puts it. That makes 16
  // + 16 = 32 bytes for IPv4 and 16 + 28 = 44 for IPv6.
  Bytes Data(sizeof Error + sizeof Address);
  memcpy(Data.data(), &Error, sizeof Error);
  memcpy(Data.data() + sizeof Error, &Address, sizeof Address);
  return Data;
}

Bytes QueuedError(quint8 Origin, quint32 Errno, quint8 Type, quint8 Code, const char* Offender) {
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = Ip(Offender);
  return ErrorData(Origin, Errno, Type, Code, Address);
}

Bytes QueuedError6(quint8 Origin, quint32 Errno, quint8 Type, quint8 Code, const char* Offender) {
  sockaddr_in6 Address{};
  Address.sin6_family = AF_INET6;
  memcpy(Address.sin6_addr.s6_addr, Ip6(Offender).V6.data(), 16);
  return ErrorData(Origin, Errno, Type, Code, Address);
}

// The error queue's entries of both families, read only as far as the buffer holds them: a
// message whose length claims more than is there counts as absent (the cases cut the buffer to
// the exact size, so that a sanitized build sees any read past it). IPv4's entry beside an ICMPv6
// request, and the reverse, are no match: each family is read by its own layout.
TEST(EchoSocketPacket, ErrorQueueReadOnlyWithinTheBuffer) {
  // MatchQueuedError takes no family argument. These two requests differ in their type, 8 against
  // 128, and that decides which layout of control message may match.
  const Bytes Request = Icmp(8, 0, 0x4242, 9, Bytes(4, 'x'));
  const Bytes Request6 = Icmp(128, 0, 0x4242, 9, Bytes(4, 'x'));
  const Bytes TimeExceeded =
      ControlMessage(IPPROTO_IP, IP_RECVERR,
                     QueuedError(SO_EE_ORIGIN_ICMP, EHOSTUNREACH, 11, 0, TestHosts::Router));
  // An error raised on this host has no ICMP type or code and no sending host, so both are 0 and
  // the address is empty. The expected 11009 can come from the errno alone.
  const Bytes TooBig = ControlMessage(IPPROTO_IP, IP_RECVERR,
                                      QueuedError(SO_EE_ORIGIN_LOCAL, EMSGSIZE, 0, 0, "0.0.0.0"));
  const Bytes HopLimit =
      ControlMessage(IPPROTO_IPV6, IPV6_RECVERR,
                     QueuedError6(SO_EE_ORIGIN_ICMP6, EHOSTUNREACH, 3, 0, TestHosts::Router6));
  const Bytes TooBig6 = ControlMessage(IPPROTO_IPV6, IPV6_RECVERR,
                                       QueuedError6(SO_EE_ORIGIN_LOCAL, EMSGSIZE, 0, 0, "::"));
  Bytes ShortLength = TimeExceeded;
  cmsghdr Header;
  memcpy(&Header, ShortLength.data(), sizeof Header);
  // The reverse of a cut buffer: all the bytes are present, but the length claims just the error
  // record, so the address behind it must not be used.
  Header.cmsg_len = CMSG_LEN(sizeof(sock_extended_err));
  memcpy(ShortLength.data(), &Header, sizeof Header);
  const quint32 Router = Ip(TestHosts::Router);
  const TIpAddress Router6 = Ip6(TestHosts::Router6);
  // Of the sockaddr_in6, 20 bytes are kept. The address inside it starts at offset 8, so 12 of its
  // 16 bytes are there. The IPv4 case with CMSG_LEN(20) keeps 4 bytes of the sockaddr_in, which
  // end just before its address.
  const size_t Cut6 = CMSG_LEN(sizeof(sock_extended_err) + 20);
  struct Case {
    const char* Name;
    // Request and Control are references, so a row must name variables that outlive the loop. A
    // temporary written into a row would be gone by the time the loop body reads it.
    const Bytes& Request;
    const Bytes& Control;
    size_t Keep;
    quint16 Sequence;
    EchoMatch::Kind What;
    quint32 Status;
    quint32 Address;  // the record's, IPv4 only
    TIpAddress From;
  };
  const EchoMatch::Kind Other = EchoMatch::emOther, Error = EchoMatch::emError;
  for (const Case& C : std::vector<Case>{
           {"icmp error", Request, TimeExceeded, TimeExceeded.size(), 9, Error, 11013, Router,
            Router},
           {"local error", Request, TooBig, TooBig.size(), 9, Error, 11009, 0, {}},
           {"earlier request", Request, TimeExceeded, TimeExceeded.size(), 8, Other, 0, 0, {}},
           {"cut in the address", Request, TimeExceeded, CMSG_LEN(20), 9, Other, 0, 0, {}},
           {"cut after the header", Request, TimeExceeded, CMSG_LEN(0), 9, Other, 0, 0, {}},
           {"length short of the address",
            Request,
            ShortLength,
            ShortLength.size(),
            9,
            Other,
            0,
            0,
            {}},
           {"no control data", Request, TimeExceeded, 0, 9, Other, 0, 0, {}},
           {"icmpv6 error", Request6, HopLimit, HopLimit.size(), 9, Error, 11013, 0, Router6},
           {"local error over IPv6", Request6, TooBig6, TooBig6.size(), 9, Error, 11009, 0, {}},
           {"cut in the IPv6 address", Request6, HopLimit, Cut6, 9, Other, 0, 0, {}},
           {"an IPv4 entry", Request6, TimeExceeded, TimeExceeded.size(), 9, Other, 0, 0, {}},
           {"an IPv4 request", Request, HopLimit, HopLimit.size(), 9, Other, 0, 0, {}}}) {
    // A Keep of 0 yields an empty vector, whose data() may be null, so the matcher must go by the
    // size before it looks at the pointer.
    const Bytes Control(C.Control.begin(), C.Control.begin() + C.Keep);
    const EchoMatch Match = TEchoSocket::MatchQueuedError(
        C.Request.data(), C.Request.size(), Control.data(), Control.size(), C.Sequence);
    EXPECT_EQ(Match.What, C.What) << C.Name;
    EXPECT_EQ(Match.Reply.Status, C.Status) << C.Name;
    EXPECT_EQ(Match.Reply.Address, C.Address) << C.Name;
    EXPECT_EQ(Match.From, C.From) << C.Name;
  }
}

// A reply's ancillary data, read only as far as the buffer holds it.
TEST(EchoSocketPacket, ReplyOptionsReadOnlyWithinTheBuffer) {
  const int Ttl = 57;
  Bytes TtlData(sizeof Ttl);
  memcpy(TtlData.data(), &Ttl, sizeof Ttl);
  // For IPv4, Linux delivers the TTL as an int but the type of service as a single byte, so the
  // reader cannot assume one width for both. The braces in Bytes{0x10} make one byte of that
  // value; parentheses would make 16 zero bytes.
  const Bytes Options = Join(ControlMessage(IPPROTO_IP, IP_TTL, TtlData),
                             ControlMessage(IPPROTO_IP, IP_TOS, Bytes{0x10}));
  EXPECT_EQ(TEchoSocket::ReplyOptions(Options.data(), Options.size()).Ttl, 57);
  EXPECT_EQ(TEchoSocket::ReplyOptions(Options.data(), Options.size()).Tos, 0x10);
  // Two of the int's four bytes remain. On a little-endian machine they already hold 57, so a
  // reader that took what was there would give 57 and not the expected 0.
  const Bytes CutTtl(Options.begin(), Options.begin() + CMSG_LEN(2));
  EXPECT_EQ(TEchoSocket::ReplyOptions(CutTtl.data(), CutTtl.size()).Ttl, 0);
  // IPv6: the hop limit and the traffic class, both ints.
  const int Class = 0x20;
  Bytes ClassData(sizeof Class);
  memcpy(ClassData.data(), &Class, sizeof Class);
  const Bytes Options6 = Join(ControlMessage(IPPROTO_IPV6, IPV6_HOPLIMIT, TtlData),
                              ControlMessage(IPPROTO_IPV6, IPV6_TCLASS, ClassData));
  EXPECT_EQ(TEchoSocket::ReplyOptions(Options6.data(), Options6.size()),
            (IP_OPTION_INFORMATION{57, 0x20, 0, 0, 0}));
  // Takes off the whole last message, then puts back its header and one data byte. The hop limit's
  // message in front stays complete.
  const Bytes CutClass(Options6.begin(), Options6.end() - CMSG_SPACE(sizeof Class) + CMSG_LEN(1));
  EXPECT_EQ(TEchoSocket::ReplyOptions(CutClass.data(), CutClass.size()).Tos, 0);
}

TEST(EchoSocketPacket, StatusCodes) {
  struct Case {
    quint8 Type, Code;
    quint32 Status;
  };
  for (const Case& C : std::vector<Case>{{3, 0, 11002},
                                         {3, 1, 11003},
                                         {3, 2, 11004},
                                         {3, 3, 11005},
                                         {3, 4, 11009},
                                         {3, 5, 11012},
                                         {3, 6, 11002},
                                         {3, 7, 11003},
                                         {3, 9, 11002},
                                         {3, 10, 11003},
                                         {3, 11, 11002},
                                         {3, 13, 11003},
                                         {11, 0, 11013},
                                         {11, 1, 11014},
                                         {12, 0, 11015},
                                         {4, 0, 11016}}) {
    // The casts make type and code print as numbers, since a quint8 would be written as a
    // character.
    EXPECT_EQ(TEchoSocket::StatusForIcmpError(C.Type, C.Code), C.Status)
        << "type " << int(C.Type) << " code " << int(C.Code);
  }
  // ICMPv6 errors take their IPv4 counterparts' codes.
  for (const Case& C : std::vector<Case>{{1, 0, 11002},
                                         {1, 1, 11003},
                                         {1, 2, 11003},
                                         {1, 3, 11003},
                                         {1, 4, 11005},
                                         {1, 5, 11003},
                                         {1, 6, 11003},
                                         {2, 0, 11009},
                                         {3, 0, 11013},
                                         {3, 1, 11014},
                                         {4, 0, 11015},
                                         {4, 1, 11004},
                                         {4, 2, 11015},
                                         {129, 0, 11050}}) {
    // The two families need separate functions because they use the same numbers differently: type
    // 3 code 0 is 11002 for ICMP but 11013 for ICMPv6. Type 129 is the echo reply, not an error,
    // and its row shows the general code 11050 for a type without one of its own.
    EXPECT_EQ(TEchoSocket::StatusForIcmp6Error(C.Type, C.Code), C.Status)
        << "ICMPv6 type " << int(C.Type) << " code " << int(C.Code);
  }
  struct SendCase {
    int Error;
    quint32 Status;
  };
  for (const SendCase& C : std::vector<SendCase>{{ENETUNREACH, 11002},
                                                 {EHOSTUNREACH, 11003},
                                                 {EMSGSIZE, 11009},
                                                 {EACCES, 11050},
                                                 {EPERM, 11050}}) {
    EXPECT_EQ(TEchoSocket::StatusForSendError(C.Error), C.Status) << strerror(C.Error);
  }
}

// Real echoes; the parameter opens ping_group_range (datagram socket, what desktop users get) or
// leaves it closed (raw socket, what root gets by default).
class EchoSocketIo : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
    TestHosts::SetPingGroupRange(GetParam());
    // The kernel grants the datagram socket by the range alone: check the case is what it says.
    const int Probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    // Both parameter values expect TEchoSocket to open, so its IsOpen cannot tell which kind of
    // socket a case runs on. This check does: a range that did not take effect fails here and the
    // test body is skipped.
    ASSERT_EQ(Probe >= 0, GetParam());
    if (Probe >= 0) close(Probe);
  }
  // The range is a setting of the whole network namespace, so it is closed again for the tests
  // that follow. gtest runs this even after a failed assertion in SetUp.
  void TearDown() override { TestHosts::SetPingGroupRange(false); }
};

TEST_P(EchoSocketIo, ProbeTable) {
  TEchoSocket Socket;
  ASSERT_TRUE(Socket.IsOpen()) << Socket.OpenError().constData();
  struct Case {
    const char* Target;
    quint8 Ttl;
    quint32 Count;
    quint32 Status;
    const char* From;  // the reply record's Address; nullptr for 0
  };
  // Back to back on one socket: errors and replies of one case must not leak into the next. The
  // router sends only 5 unreachable errors at once (with-test-hosts): two per socket kind here.
  const std::vector<Case> Cases{
      {TestHosts::Answer, 64, 1, 0, TestHosts::Answer},
      {TestHosts::Unreachable, 64, 0, 11003, TestHosts::Router},
      {TestHosts::Answer, 64, 1, 0, TestHosts::Answer},
      {TestHosts::NoRoute, 64, 0, 11002, TestHosts::Router},
      {TestHosts::Answer, 1, 0, 11013, TestHosts::Router},
      {TestHosts::Answer, 1, 0, 11013, TestHosts::Router},
      {TestHosts::Answer, 0, 0, 11050, nullptr},
      {"198.18.1.255", 64, 0, 11050, nullptr},  // broadcast: the kernel refuses the send
      {"127.0.0.1", 64, 1, 0, "127.0.0.1"},
      {TestHosts::Answer, 64, 1, 0, TestHosts::Answer},
  };
  const char Data[] = "0123456789";
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Target) + " ttl " + std::to_string(C.Ttl));
    ICMP_ECHO_REPLY Reply;
    // No row expects 99, so a result that the call left unwritten shows up as a failure.
    Reply.Status = 99;
    quint32 Status = 99;
    // The 10 leaves out the string's terminating zero. The 5000 ms is a limit that no row should
    // reach, since a time-out would show as 11010.
    EXPECT_EQ(Socket.SendEcho(Ip(C.Target), Data, 10, C.Ttl, 5000, Reply, Status), C.Count);
    EXPECT_EQ(Status, C.Status);
    EXPECT_EQ(Reply.Status, C.Status);
    EXPECT_EQ(Reply.Address, C.From ? Ip(C.From) : 0);
    EXPECT_EQ(Reply.DataSize, C.Count ? 10 : 0);
    // The loopback row is left out because its reply crosses no router. The comparison goes
    // through std::string, as two const char pointers would be compared by address.
    if (C.Count && std::string(C.Target) == TestHosts::Answer) {
      EXPECT_EQ(Reply.Options.Ttl, 63);  // the answer's 64, less one hop through the router
    }
  }
}

TEST_P(EchoSocketIo, SilentHostTimesOutAfterTheTimeout) {
  TEchoSocket Socket;
  ASSERT_TRUE(Socket.IsOpen());
  ICMP_ECHO_REPLY Reply;
  quint32 Status = 0;
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_EQ(Socket.SendEcho(Ip(TestHosts::Silent), "x", 1, 64, 300, Reply, Status), 0u);
  // Read before the checks, so that their own time is not counted. The wait may not end early, and
  // the 2000 ms on top leave room for a busy machine.
  const qint64 Elapsed = Clock.elapsed();
  EXPECT_EQ(Status, 11010u);
  EXPECT_GE(Elapsed, 300);
  EXPECT_LT(Elapsed, 300 + 2000);
}

// The echo in steps: an answer (a reply or an error) is taken without a wait once it is there,
// nothing is taken from a silent host or past the time-out, and Receive waits for what has not
// come.
TEST_P(EchoSocketIo, EchoInSteps) {
  TEchoSocket Socket;
  ASSERT_TRUE(Socket.IsOpen());
  struct Case {
    const char* Target;
    quint8 Ttl;
    quint32 Count;
    quint32 Status;
  };
  for (const Case& C : std::vector<Case>{{TestHosts::Answer, 64, 1, 0},
                                         {TestHosts::Answer, 1, 0, 11013},
                                         {"127.0.0.1", 64, 1, 0}}) {
    SCOPED_TRACE(std::string(C.Target) + " ttl " + std::to_string(C.Ttl));
    ICMP_ECHO_REPLY Reply;
    quint32 Status = 99;
    ASSERT_TRUE(Socket.Send(Ip(C.Target), "x", 1, C.Ttl, Reply, Status));
    // Three outcomes have to be kept apart: empty means nothing has come yet, 0 means the echo
    // ended with the error in Status, and 1 means a reply. The loop polls until one of the last
    // two, or for 5 s; an empty Count then compares unequal and fails the check.
    std::optional<quint32> Count;
    QElapsedTimer Clock;
    Clock.start();
    while (!Count && Clock.elapsed() < 5000) Count = Socket.TryReceive(5000, Reply, Status);
    EXPECT_EQ(Count, C.Count);
    EXPECT_EQ(Status, C.Status);
    EXPECT_EQ(Reply.Status, C.Status);
  }

  ICMP_ECHO_REPLY Reply;
  quint32 Status = 99;
  ASSERT_TRUE(Socket.Send(Ip(TestHosts::Silent), "x", 1, 64, Reply, Status));
  // An empty result leaves the request in flight, so the Receive below can still wait for it. It
  // is Receive that turns the passed time-out into a count of 0 with 11010.
  EXPECT_EQ(Socket.TryReceive(5000, Reply, Status), std::nullopt);
  EXPECT_EQ(Socket.Receive(50, Reply, Status), 0u);
  EXPECT_EQ(Status, 11010u);

  // A time-out of 0 has passed at once: the answer is never taken.
  ASSERT_TRUE(Socket.Send(Ip("127.0.0.1"), "x", 1, 64, Reply, Status));
  // Loopback answers almost at once, so a reply may well be waiting already. The time-out is
  // looked at before the reply, and the result is the same whether it has arrived or not.
  EXPECT_EQ(Socket.TryReceive(0, Reply, Status), std::nullopt);
  EXPECT_EQ(Socket.Receive(0, Reply, Status), 0u);
  EXPECT_EQ(Status, 11010u);
}

// The same over ICMPv6, on one socket, back to back.
TEST_P(EchoSocketIo, Ipv6ProbeTable) {
  TEchoSocket Socket(true);
  ASSERT_TRUE(Socket.IsOpen()) << Socket.OpenError().constData();
  EXPECT_TRUE(Socket.IsIpv6());
  struct Case {
    const char* Target;
    quint8 Ttl;
    quint32 Count;
    quint32 Status;
  };
  const std::vector<Case> Cases{
      {TestHosts::Answer6, 64, 1, 0},    {TestHosts::Prohibited6, 64, 0, 11003},
      {TestHosts::Answer6, 64, 1, 0},    {TestHosts::NoRoute6, 64, 0, 11002},
      {TestHosts::Answer6, 1, 0, 11013}, {TestHosts::Answer6, 1, 0, 11013},
      {TestHosts::Answer6, 0, 0, 11050}, {"::1", 64, 1, 0},
      {TestHosts::Answer6, 64, 1, 0},
  };
  const char Data[] = "0123456789";
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Target) + " hop limit " + std::to_string(C.Ttl));
    ICMP_ECHO_REPLY Reply;
    quint32 Status = 99;
    EXPECT_EQ(Socket.SendEcho(Ip6(C.Target), Data, 10, C.Ttl, 5000, Reply, Status), C.Count);
    EXPECT_EQ(Status, C.Status);
    EXPECT_EQ(Reply.Status, C.Status);
    // Unlike in the IPv4 table, there is no column for the sender: the 32-bit field stays 0 for
    // replies and errors alike.
    EXPECT_EQ(Reply.Address, 0u);
    EXPECT_EQ(Reply.DataSize, C.Count ? 10 : 0);
    if (C.Count && std::string(C.Target) == TestHosts::Answer6) {
      EXPECT_EQ(Reply.Options.Ttl, 63);  // the answer's 64, less one hop through the router
    }
  }
  // An address of the other family is refused, nothing sent.
  ICMP_ECHO_REPLY Reply;
  quint32 Status = 0;
  EXPECT_EQ(Socket.SendEcho(Ip(TestHosts::Answer), Data, 10, 64, 5000, Reply, Status), 0u);
  EXPECT_EQ(Status, 11050u);
  TEchoSocket Ipv4;
  EXPECT_EQ(Ipv4.SendEcho(Ip6(TestHosts::Answer6), Data, 10, 64, 5000, Reply, Status), 0u);
  EXPECT_EQ(Status, 11050u);

  // This runs on the socket that has just refused an IPv4 address, so it also shows that a refusal
  // leaves the socket usable.
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_EQ(Socket.SendEcho(Ip6(TestHosts::Silent6), "x", 1, 64, 300, Reply, Status), 0u);
  EXPECT_EQ(Status, 11010u);
  EXPECT_GE(Clock.elapsed(), 300);
}

// The suffix becomes part of the test's name, as in Sockets/EchoSocketIo.ProbeTable/Raw, so one
// kind of socket can be picked with a filter. gtest requires these suffixes to be unique and free
// of blanks.
INSTANTIATE_TEST_SUITE_P(Sockets, EchoSocketIo, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Datagram" : "Raw";
                         });

// net.ipv4.ping_group_range governs ICMPv6 datagram sockets too.
TEST(EchoSocketUser, UnprivilegedUserNeedsTheGroupRange) {
  ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
  for (const bool Ipv6 : {false, true}) {
    SCOPED_TRACE(Ipv6 ? "IPv6" : "IPv4");
    TestHosts::SetPingGroupRange(false);
    // The other tests here run with rights that open a raw socket even while the range is closed.
    // As nobody with the range closed, neither kind is allowed, and the error text must name both
    // remedies: the range and the capability.
    const QByteArray Closed = TestHosts::RunAsNobody([Ipv6] {
      TEchoSocket Socket(Ipv6);
      return Socket.IsOpen() ? QByteArray("open") : Socket.OpenError();
    });
    EXPECT_TRUE(Closed.contains("ping_group_range")) << Closed.constData();
    EXPECT_TRUE(Closed.contains("CAP_NET_RAW")) << Closed.constData();
    // Compares two truths, so it works in both directions: the IPv6 message must start with ICMPv6
    // and the IPv4 message must not.
    EXPECT_EQ(Closed.startsWith("ICMPv6"), Ipv6) << Closed.constData();

    TestHosts::SetPingGroupRange(true);
    const QByteArray Open = TestHosts::RunAsNobody([Ipv6] {
      TEchoSocket Socket(Ipv6);
      if (!Socket.IsOpen()) return Socket.OpenError();
      ICMP_ECHO_REPLY Reply;
      quint32 Status = 0;
      const TIpAddress Target = Ipv6 ? Ip6(TestHosts::Answer6) : Ip(TestHosts::Answer);
      const quint32 Count = Socket.SendEcho(Target, "x", 1, 64, 5000, Reply, Status);
      return "count " + QByteArray::number(Count) + " status " + QByteArray::number(Status);
    });
    // There is no fixture here whose TearDown would close the range, so the test does it itself,
    // before it looks at the result.
    TestHosts::SetPingGroupRange(false);
    EXPECT_EQ(Open, "count 1 status 0");
  }
}

}  // namespace
