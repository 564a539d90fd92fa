#pragma once
// TICMP: one ICMP echo request to one host (an ICMPv6 one to a host with only an IPv6 address),
// synchronously, with its outcome as a reply record,
// a status code and a text.

#include "platform/EchoSocket.h"
#include "platform/LocalWait.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <stdexcept>

// Raised when the engine can't get what it needs from the platform; carries the message only.
class TICMPException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TICMP {
 public:
  using TNotifyDisplay = std::function<void(TICMP* Sender, const QByteArray& Text)>;
  using TNotifyRequest = std::function<void(TICMP* Sender)>;
  using TNotifyReply = std::function<void(TICMP* Sender, qint32 Count)>;

  // Opens the echo service; raises TICMPException "Unable to get ping handle" when no ICMP socket
  // can be opened (the reason goes to standard error).
  TICMP();
  virtual ~TICMP();
  TICMP(const TICMP&) = delete;
  TICMP& operator=(const TICMP&) = delete;

  const QByteArray& Address() const { return FAddress; }
  // A text that differs from the current one (byte by byte) makes the next echo resolve again.
  void SetAddress(const QByteArray& Value);
  qint32 Size() const { return FSize; }
  void SetSize(qint32 Value) { FSize = Value; }
  qint32 Timeout() const { return FTimeout; }
  void SetTimeout(qint32 Value) { FTimeout = Value; }
  qint32 TTL() const { return FTTL; }
  void SetTTL(qint32 Value) { FTTL = Value; }

  const QByteArray& TargetName() const { return FTargetName; }
  const QByteArray& TargetIP() const { return FTargetIP; }
  const ICMP_ECHO_REPLY& LastReply() const { return FLastReply; }
  quint32 LastStatus() const { return FLastStatus; }

  // Sends one echo request to Address, resolving it first if needed, and returns the number of
  // replies: 1 for an echo reply; 0 for no answer, an ICMP error message or a failure. The
  // calling thread's event loop keeps running while the echo waits (see TLocalWait).
  qint32 SendEcho();
  // The text for LastStatus.
  QByteArray LastErrorText() const { return StatusText(FLastStatus); }
  // The text for an IP status code: the platform's wording, "ICMP error #<code>" for others.
  static QByteArray StatusText(quint32 Status);

  // Called with this engine as Sender, each only when set.
  TNotifyDisplay NotifyDisplay;
  TNotifyRequest NotifyRequest;
  TNotifyReply NotifyReply;

 private:
  void ResolveTarget();
  void Display(const QByteArray& Text);
  TEchoSocket& SocketFor(const TIpAddress& Target);

  std::unique_ptr<TEchoSocket> EchoHandle;
  // Opened at the first echo to an IPv6 address.
  std::unique_ptr<TEchoSocket> EchoHandle6;
  // Where each echo's socket wait runs; declared after EchoHandle, so that it ends first.
  TAsideThread EchoThread;
  // Set during an echo's wait: marked by the destructor, so that an echo whose engine was
  // destroyed meanwhile (from the event loop that the wait keeps running) touches nothing more.
  bool* EchoGone = nullptr;
  ICMP_ECHO_REPLY FLastReply;
  QByteArray FAddress;
  QByteArray FTargetName;
  QByteArray FTargetIP;
  TIpAddress FTargetAddr;
  qint32 FSize = 56;
  qint32 FTimeout = 4000;
  qint32 FTTL = 64;
  quint32 FLastStatus = 0;
  bool FTargetResolved = false;
};
