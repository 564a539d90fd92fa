// Received ICMP bytes to a reply record and an IP status code. The first byte picks the decoder
// (its value modulo 4) and flags (the rest of it); then:
//   0: raw socket packet (IP header first): request id (2 bytes), sequence (2), target address
//      (4), the packet. Flag 1: the packet's ICMP checksum is made right first. Flag 2: a raw
//      ICMPv6 read instead: id (2), sequence (2), sender (16), target (16), the ICMPv6 message.
//   1: datagram socket message (ICMP header first): sequence (2), the message. A reply built from
//      the request the message's data would make is matched both ways as well. Flag 2: ICMPv6.
//   2: error queue entry: sequence (2), payload length (1), the payload, its ancillary data.
//   3: a reply's ancillary data.
// Each decoder gets exactly the bytes it is given, in memory of that size, so that a read past
// them is a finding; a status it gives is one the program has a text for.
#include "fuzz/FuzzCheck.h"
#include "platform/EchoSocket.h"
#include "probe/icmp.h"

#include <cstring>
#include <memory>

namespace {

constexpr size_t IcmpHeaderSize = 8;

// The bytes in a heap block of their own size, aligned as malloc aligns (for cmsghdr).
struct TBytes {
  TBytes(const uint8_t* From, size_t Count) : Data(new uchar[Count ? Count : 1]), Size(Count) {
    if (Count) std::memcpy(Data.get(), From, Count);
  }
  std::unique_ptr<uchar[]> Data;
  size_t Size;
};

quint16 Read16(const uint8_t* At) {
  return quint16(At[0] << 8 | At[1]);
}

void CheckStatus(quint32 Status) {
  Require(Status != TEchoSocket::IP_SUCCESS, "an error is no success");
  Require(!TICMP::StatusText(Status).startsWith("ICMP error #"), "a known status");
}

void CheckMatch(const EchoMatch& Match, size_t IcmpSize) {
  if (Match.What == EchoMatch::emReply) {
    Require(Match.Reply.Status == TEchoSocket::IP_SUCCESS, "a reply is a success");
    Require(Match.Reply.DataSize == IcmpSize - IcmpHeaderSize, "a reply's data size");
  } else if (Match.What == EchoMatch::emError) {
    CheckStatus(Match.Reply.Status);
  }
}

void Raw(const uint8_t* Data, size_t Size, bool FixChecksum) {
  if (Size < 8) return;
  const quint16 Id = Read16(Data);
  const quint16 Sequence = Read16(Data + 2);
  quint32 Target;
  std::memcpy(&Target, Data + 4, sizeof Target);
  TBytes Packet(Data + 8, Size - 8);
  const size_t HeaderSize = Packet.Size ? size_t(Packet.Data[0] & 0x0F) * 4 : 0;
  if (FixChecksum && HeaderSize >= 20 && Packet.Size >= HeaderSize + IcmpHeaderSize) {
    uchar* Icmp = Packet.Data.get() + HeaderSize;
    Icmp[2] = Icmp[3] = 0;
    const quint16 Sum = TEchoSocket::Checksum(Icmp, Packet.Size - HeaderSize);
    Icmp[2] = uchar(Sum >> 8);
    Icmp[3] = uchar(Sum);
  }
  const EchoMatch Match =
      TEchoSocket::MatchRawPacket(Packet.Data.get(), Packet.Size, Id, Sequence, Target);
  if (Match.What == EchoMatch::emOther) return;
  const uchar* Icmp = Packet.Data.get() + HeaderSize;
  Require(TEchoSocket::Checksum(Icmp, Packet.Size - HeaderSize) == 0, "checksum checked");
  CheckMatch(Match, Packet.Size - HeaderSize);
  if (Match.What == EchoMatch::emReply)
    Require(Match.Reply.Address == Target && Read16(Icmp + 4) == Id && Read16(Icmp + 6) == Sequence,
            "a reply from the target to this request");
}

void Raw6(const uint8_t* Data, size_t Size) {
  if (Size < 36) return;
  const quint16 Id = Read16(Data);
  const quint16 Sequence = Read16(Data + 2);
  const TIpAddress From = TIpAddress::FromV6(Data + 4, 0);
  const TIpAddress Target = TIpAddress::FromV6(Data + 20, 0);
  const TBytes Message(Data + 36, Size - 36);
  const EchoMatch Match =
      TEchoSocket::MatchRaw6Packet(Message.Data.get(), Message.Size, From, Id, Sequence, Target);
  CheckMatch(Match, Message.Size);
  Require(Match.Reply.Address == 0, "no IPv4 address over IPv6");
  if (Match.What == EchoMatch::emReply) {
    const uchar* Icmp = Message.Data.get();
    Require(
        From == Target && Icmp[0] == 129 && Read16(Icmp + 4) == Id && Read16(Icmp + 6) == Sequence,
        "a reply from the target to this request");
  } else if (Match.What == EchoMatch::emError) {
    Require(Match.From == From && Message.Size >= 56, "an error quotes the request");
  }
}

// The ICMPv6 reply to the request that Id, Sequence and Payload make, as both socket kinds read
// it: both match it.
void RoundTrip6(quint16 Id, quint16 Sequence, const uint8_t* Payload, quint16 Size) {
  QByteArray Reply =
      TEchoSocket::BuildRequest(Id, Sequence, reinterpret_cast<const char*>(Payload), Size, true);
  Require(uchar(Reply[0]) == 128 && Reply[2] == 0 && Reply[3] == 0,
          "an ICMPv6 request leaves its checksum to the kernel");
  Reply[0] = char(129);
  const TBytes Message(reinterpret_cast<const uint8_t*>(Reply.constData()), size_t(Reply.size()));
  const EchoMatch Datagram =
      TEchoSocket::MatchDatagramReply(Message.Data.get(), Message.Size, Sequence, true);
  Require(Datagram.What == EchoMatch::emReply && Datagram.Reply.DataSize == Size,
          "a datagram reply matched");
  const quint8 Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const TIpAddress Target = TIpAddress::FromV6(Loopback, 0);
  const EchoMatch Match =
      TEchoSocket::MatchRaw6Packet(Message.Data.get(), Message.Size, Target, Id, Sequence, Target);
  Require(Match.What == EchoMatch::emReply && Match.Reply.DataSize == Size, "a raw reply matched");
  Require(TEchoSocket::MatchRaw6Packet(Message.Data.get(), Message.Size, Target, Id,
                                       quint16(Sequence + 1), Target)
                  .What == EchoMatch::emOther,
          "another request's reply is not ours");
}

// The reply to the request that Id, Sequence and Payload make, as a raw socket and a datagram
// socket read it: both match it.
void RoundTrip(quint16 Id, quint16 Sequence, const uint8_t* Payload, quint16 Size) {
  const QByteArray Request =
      TEchoSocket::BuildRequest(Id, Sequence, reinterpret_cast<const char*>(Payload), Size);
  Require(TEchoSocket::Checksum(reinterpret_cast<const uchar*>(Request.constData()),
                                size_t(Request.size())) == 0,
          "a request's checksum");
  QByteArray Reply = Request;
  Reply[0] = 0;  // echo reply
  Reply[2] = Reply[3] = 0;
  const quint16 Sum = TEchoSocket::Checksum(reinterpret_cast<const uchar*>(Reply.constData()),
                                            size_t(Reply.size()));
  Reply[2] = char(Sum >> 8);
  Reply[3] = char(Sum);
  const TBytes Message(reinterpret_cast<const uint8_t*>(Reply.constData()), size_t(Reply.size()));
  const EchoMatch Datagram =
      TEchoSocket::MatchDatagramReply(Message.Data.get(), Message.Size, Sequence);
  Require(Datagram.What == EchoMatch::emReply && Datagram.Reply.DataSize == Size,
          "a datagram reply matched");

  const quint32 Target = 0x0100007F;  // 127.0.0.1
  QByteArray Packet(20, '\0');
  Packet[0] = 0x45;
  Packet[8] = 64;  // time to live
  Packet[9] = 1;   // ICMP
  std::memcpy(Packet.data() + 12, &Target, sizeof Target);
  Packet += Reply;
  const TBytes Raw(reinterpret_cast<const uint8_t*>(Packet.constData()), size_t(Packet.size()));
  const EchoMatch Match =
      TEchoSocket::MatchRawPacket(Raw.Data.get(), Raw.Size, Id, Sequence, Target);
  Require(Match.What == EchoMatch::emReply && Match.Reply.DataSize == Size &&
              Match.Reply.Address == Target && Match.Reply.Options.Ttl == 64,
          "a raw reply matched");
  Require(TEchoSocket::MatchRawPacket(Raw.Data.get(), Raw.Size, Id, quint16(Sequence + 1), Target)
                  .What == EchoMatch::emOther,
          "another request's reply is not ours");
}

void Datagram(const uint8_t* Data, size_t Size, bool Ipv6) {
  if (Size < 2) return;
  const quint16 Sequence = Read16(Data);
  const TBytes Message(Data + 2, Size - 2);
  const EchoMatch Match =
      TEchoSocket::MatchDatagramReply(Message.Data.get(), Message.Size, Sequence, Ipv6);
  Require(Match.What != EchoMatch::emError, "a datagram message is a reply or nothing");
  CheckMatch(Match, Message.Size);
  if (Size < 4) return;
  const quint16 Id = Read16(Data + 2);
  const quint16 Length = quint16(qMin<size_t>(Size - 4, 1500));
  if (Ipv6)
    RoundTrip6(Id, Sequence, Data + 4, Length);
  else
    RoundTrip(Id, Sequence, Data + 4, Length);
}

void QueuedError(const uint8_t* Data, size_t Size) {
  if (Size < 3) return;
  const quint16 Sequence = Read16(Data);
  const size_t PayloadSize = qMin<size_t>(Data[2], Size - 3);
  const TBytes Payload(Data + 3, PayloadSize);
  const TBytes Control(Data + 3 + PayloadSize, Size - 3 - PayloadSize);
  const EchoMatch Match = TEchoSocket::MatchQueuedError(Payload.Data.get(), Payload.Size,
                                                        Control.Data.get(), Control.Size, Sequence);
  Require(Match.What != EchoMatch::emReply, "an error queue entry is an error or nothing");
  CheckMatch(Match, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  switch (Data[0] % 4) {
    case 0:
      if (Data[0] & 8)
        Raw6(Data + 1, Size - 1);
      else
        Raw(Data + 1, Size - 1, Data[0] & 4);
      break;
    case 1:
      Datagram(Data + 1, Size - 1, Data[0] & 8);
      break;
    case 2:
      QueuedError(Data + 1, Size - 1);
      break;
    case 3: {
      const TBytes Control(Data + 1, Size - 1);
      TEchoSocket::ReplyOptions(Control.Data.get(), Control.Size);
      break;
    }
  }
  return 0;
}
