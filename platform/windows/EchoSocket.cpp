#include "platform/EchoSocket.h"

#include "platform/windows/IcmpCall.h"
#include "platform/windows/SystemText.h"

#include <windows.h>

#include <algorithm>

using Clock = std::chrono::steady_clock;

// One request's event and the buffer the system writes its answer into.
struct TEchoSocket::TRequest {
  HANDLE Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  QByteArray Buffer;

  ~TRequest() {
    if (Event) CloseHandle(Event);
  }
  bool Ended() const { return WaitForSingleObject(Event, 0) == WAIT_OBJECT_0; }
};

TEchoSocket::TEchoSocket(bool Ipv6)
    : Wake(CreateEventW(nullptr, TRUE, FALSE, nullptr)), Ipv6(Ipv6) {
  if (Ipv6) {
    // Icmp6CreateFile and Icmp6SendEcho2 are still to be written: say so rather than pretend.
    Reason = "ICMPv6 echo is not built for Windows yet";
    return;
  }
  quint32 Error = 0;
  Icmp = WinIcmp::Open(Error);
  if (!Icmp) Reason = SystemErrorText(Error).toLocal8Bit();
}

TEchoSocket::~TEchoSocket() {
  if (Icmp) WinIcmp::Close(Icmp);
  ReapOutstanding();
  // A request the system still holds keeps its buffer and event: freeing them while it may write
  // there would be worse than the few bytes left behind.
  if (Current && Issued && !Current->Ended()) Current.release();
  for (auto& Request : Outstanding) Request.release();
  if (Wake) CloseHandle(Wake);
}

void TEchoSocket::Interrupt() {
  SetEvent(Wake);
}

void TEchoSocket::ClearInterrupt() {
  ResetEvent(Wake);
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
  ReapOutstanding();
  if (Current && Issued && !Current->Ended()) Outstanding.push_back(std::move(Current));
  Current.reset();
  Issued = false;
  // As on Linux, a time to live of 0 is refused before anything goes out.
  if (!Icmp || Ttl == 0 || Address.IsV6 != Ipv6) {
    Status = Reply.Status = IP_GENERAL_FAILURE;
    return false;
  }
  SentTo = Address;
  SentData = QByteArray(Data, DataSize);
  SentTtl = Ttl;
  SentAt = Clock::now();
  return true;
}

std::optional<quint32> TEchoSocket::TryReceive(quint32 TimeoutMs, ICMP_ECHO_REPLY& Reply,
                                               quint32& Status) {
  if (Clock::now() >= SentAt + std::chrono::milliseconds(TimeoutMs)) return std::nullopt;
  if (!Issued) Issue(TimeoutMs);
  if (Current && !Current->Ended()) return std::nullopt;
  if (Current) TakeAnswer();
  return Ended(Reply, Status);
}

quint32 TEchoSocket::Receive(quint32 TimeoutMs, ICMP_ECHO_REPLY& Reply, quint32& Status) {
  const Clock::time_point Deadline = SentAt + std::chrono::milliseconds(TimeoutMs);
  if (!Issued) Issue(TimeoutMs);
  if (!Current) return Ended(Reply, Status);
  const Clock::time_point Now = Clock::now();
  if (Now < Deadline) {
    // Round up, so that the whole time-out passes before the echo counts as unanswered.
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Now).count();
    const HANDLE Events[2] = {Current->Event, Wake};
    if (WaitForMultipleObjects(2, Events, FALSE, DWORD(std::min<qint64>(Left, INFINITE - 1))) ==
        WAIT_OBJECT_0) {
      TakeAnswer();
      return Ended(Reply, Status);
    }
  }
  // Unanswered, or interrupted: the request stays with the system until its own time-out.
  Reply = ICMP_ECHO_REPLY();
  Status = Reply.Status = IP_REQ_TIMED_OUT;
  return 0;
}

namespace {

// The IP status codes come back as they are; any other failure is a general one.
quint32 StatusForError(quint32 Error) {
  return Error >= 11000 && Error <= 11050 ? Error : TEchoSocket::IP_GENERAL_FAILURE;
}

}  // namespace

// Sends the request Send took, to end when TimeoutMs has passed since Send. When it cannot start
// it has ended at once, without Current.
void TEchoSocket::Issue(quint32 TimeoutMs) {
  Issued = true;
  const auto Spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - SentAt).count();
  const quint32 Left = quint32(std::max<qint64>(1, qint64(TimeoutMs) - Spent));
  auto Request = std::make_unique<TRequest>();
  Request->Buffer = QByteArray(qsizetype(WinIcmp::BufferSize(quint16(SentData.size()))), '\0');
  const quint32 Error =
      Request->Event ? WinIcmp::Start(Icmp, Request->Event, SentTo.V4, SentData.constData(),
                                      quint16(SentData.size()), SentTtl, Left,
                                      Request->Buffer.data(), quint32(Request->Buffer.size()))
                     : quint32(GetLastError());
  if (Error != 0) {
    EndCount = 0;
    End = ICMP_ECHO_REPLY();
    End.Status = StatusForError(Error);
    return;
  }
  Current = std::move(Request);
}

// Takes the ended request's answer as the Linux side gives it: only IP_SUCCESS counts as
// answered.
void TEchoSocket::TakeAnswer() {
  End = ICMP_ECHO_REPLY();
  WinIcmp::TAnswer Got;
  quint32 Error = 0;
  const bool Parsed =
      WinIcmp::Parse(Current->Buffer.data(), quint32(Current->Buffer.size()), Got, Error);
  Current.reset();
  if (!Parsed) {
    EndCount = 0;
    End.Status = StatusForError(Error);
    return;
  }
  End.Address = Got.Address;
  End.Status = Got.Status;
  End.RoundTripTime = Got.RoundTripTime;
  End.DataSize = Got.DataSize;
  End.Options.Ttl = Got.Ttl;
  End.Options.Tos = Got.Tos;
  End.Options.Flags = Got.Flags;
  End.Options.OptionsSize = Got.OptionsSize;
  EndCount = End.Status == IP_SUCCESS ? 1 : 0;
}

quint32 TEchoSocket::Ended(ICMP_ECHO_REPLY& Reply, quint32& Status) const {
  Reply = End;
  Status = End.Status;
  return EndCount;
}

// Frees the given-up requests that the system has finished with.
void TEchoSocket::ReapOutstanding() {
  std::erase_if(Outstanding,
                [](const std::unique_ptr<TRequest>& Request) { return Request->Ended(); });
}
