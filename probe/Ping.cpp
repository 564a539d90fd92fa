/*
 * Joins a host lookup and an echo engine into one component and passes their callbacks on as its
 * own events. ResolveHost answers literals itself and hands names to the lookup, whose completion
 * returns through HandleLookupDone. FLookupHandle ties these together: it is nonzero only while a
 * lookup is current, and a completion with another handle is dropped. The echo side forwards to
 * the engine.
 */
#include "probe/Ping.h"

#include <optional>
#include <stdexcept>

TPing::TPing(QObject* Owner) : QObject(Owner), Engine(std::make_unique<TICMP>()) {
  Engine->NotifyDisplay = [this](TICMP* Sender, const QByteArray& Text) {
    EngineDisplay(Sender, Text);
  };
  Engine->NotifyRequest = [this](TICMP* Sender) { EngineRequest(Sender); };
  Engine->NotifyReply = [this](TICMP* Sender, qint32 Count) { EngineReply(Sender, Count); };
  Lookup = std::make_unique<THostLookup>(
      [this](quint32 Handle, quint16 Error, const TIpAddress& Address) {
        HandleLookupDone(Handle, Error, Address);
      });
}

TPing::~TPing() {
  // The lookup, then the engine, are released even when the cancel is refused or the event's
  // handler raises: nothing may leave a destructor.
  try {
    CancelLookup();
  } catch (...) {
  }
  // From here on no completion can call back into this object through the lookup.
  Lookup.reset();
  Engine.reset();
}

void TPing::LookupDone(quint16 Error) {
  if (OnDnsLookupDone) OnDnsLookupDone(this, Error);
}

void TPing::HandleLookupDone(quint32 Handle, quint16 Error, const TIpAddress& Address) {
  // The completion of a cancelled or replaced lookup changes nothing.
  if (Handle != FLookupHandle) return;
  // Cleared before the event fires, so that a handler may call ResolveHost again without its new
  // handle being overwritten.
  FLookupHandle = 0;
  if (Error == 0) FLookupResult = AddressText(Address);
  LookupDone(Error);
}

void TPing::ResolveHost(const QByteArray& Host) {
  if (FLookupHandle != 0) {
    // A refusal is ignored here: with the handle forgotten, a late completion no longer matches.
    Lookup->Cancel(FLookupHandle);
    FLookupHandle = 0;
  }
  FLookupResult.clear();
  const quint32 Address = THostLookup::InetAddr(Host);
  const std::optional<TIpAddress> Literal =
      Address == THostLookup::INADDR_NONE_VALUE ? ParseIpv6Literal(Host) : std::nullopt;
  if (Address != THostLookup::INADDR_NONE_VALUE || Literal) {
    FLookupResult = AddressText(Literal ? *Literal : TIpAddress(Address));
    LookupDone(0);
    return;
  }
  int Error = 0;
  FLookupHandle = Lookup->Start(Host, Error);
  // No event fires on this path; the exception is the only report, and the result stays empty.
  if (FLookupHandle == 0)
    throw std::runtime_error(
        (Host + ": can't start DNS lookup, error #" + QByteArray::number(Error)).toStdString());
}

void TPing::CancelLookup() {
  if (FLookupHandle == 0) return;
  const int Error = Lookup->Cancel(FLookupHandle);
  // Thrown before the handle is cleared, so a lookup that could not be cancelled stays current and
  // its completion still counts.
  if (Error != 0)
    throw std::runtime_error(
        ("WSACancelAsyncRequest failed, error #" + QByteArray::number(Error)).toStdString());
  FLookupHandle = 0;
  LookupDone(THostLookup::WSAEINTR);
}

qint32 TPing::SendEcho() {
  // The constructor sets Engine and only the destructor resets it, so the null checks here and
  // below matter during destruction.
  return Engine ? Engine->SendEcho() : 0;
}

QByteArray TPing::Address() const {
  return Engine ? Engine->Address() : QByteArray();
}

void TPing::SetAddress(const QByteArray& Value) {
  if (Engine) Engine->SetAddress(Value);
}

qint32 TPing::Size() const {
  return Engine ? Engine->Size() : 0;
}

void TPing::SetSize(qint32 Value) {
  if (Engine) Engine->SetSize(Value);
}

qint32 TPing::Timeout() const {
  return Engine ? Engine->Timeout() : 0;
}

void TPing::SetTimeout(qint32 Value) {
  if (Engine) Engine->SetTimeout(Value);
}

qint32 TPing::TTL() const {
  return Engine ? Engine->TTL() : 0;
}

void TPing::SetTTL(qint32 Value) {
  if (Engine) Engine->SetTTL(Value);
}

QByteArray TPing::TargetName() const {
  return Engine ? Engine->TargetName() : QByteArray();
}

QByteArray TPing::TargetIP() const {
  return Engine ? Engine->TargetIP() : QByteArray();
}

QByteArray TPing::LastErrorText() const {
  return Engine ? Engine->LastErrorText() : QByteArray();
}

ICMP_ECHO_REPLY TPing::LastReply() const {
  return Engine ? Engine->LastReply() : ICMP_ECHO_REPLY();
}

void TPing::EngineDisplay(TICMP* Sender, const QByteArray& Text) {
  if (OnDisplay) OnDisplay(this, Sender, Text);
}

void TPing::EngineRequest(TICMP* Sender) {
  if (OnEchoRequest) OnEchoRequest(this, Sender);
}

// Count goes out as the event's Error argument, so 1 means one reply, not a failure.
void TPing::EngineReply(TICMP* Sender, qint32 Count) {
  if (OnEchoReply) OnEchoReply(this, Sender, Count);
}
