#pragma once
// TPing: probes one host in two stages, an asynchronous host lookup that keeps the event loop
// running and a synchronous echo through the TICMP engine it owns, and reports both as events.

#include "platform/HostLookup.h"
#include "probe/icmp.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class TPing : public QObject {
 public:
  // Events, fired only when set, always with this component as Sender.
  using TPingDisplay = std::function<void(QObject* Sender, TICMP* Icmp, const QByteArray& Msg)>;
  using TPingRequest = std::function<void(QObject* Sender, TICMP* Icmp)>;
  // Error carries the number of replies: 0 means no answer.
  using TPingReply = std::function<void(QObject* Sender, TICMP* Icmp, qint32 Error)>;
  // Error: 0 on success, a Winsock error code, or 10004 for a cancelled lookup.
  using TDnsLookupDone = std::function<void(QObject* Sender, quint16 Error)>;

  // Raises TICMPException when the engine can't be created.
  explicit TPing(QObject* Owner);
  // Cancels a lookup in progress, which fires OnDnsLookupDone with 10004.
  ~TPing() override;

  // Starts resolving Host, ending a lookup in progress without an event. A dotted address or an
  // IPv6 literal fires
  // OnDnsLookupDone(0) before this returns; a name fires it later from the event loop. Raises
  // std::runtime_error when the lookup can't be started.
  virtual void ResolveHost(const QByteArray& Host);
  // Ends a lookup in progress and fires OnDnsLookupDone(10004); nothing without one. Raises
  // std::runtime_error when the platform refuses.
  void CancelLookup();
  // The engine's SendEcho; 0 without engine.
  qint32 SendEcho();

  quint32 LookupHandle() const { return FLookupHandle; }
  // Address found by the last lookup, in its text form (dotted for IPv4); empty while one runs and
  // after a failure.
  const QByteArray& LookupResult() const { return FLookupResult; }

  // The engine's properties; without engine they read empty or 0 and writes are ignored.
  QByteArray Address() const;
  void SetAddress(const QByteArray& Value);
  qint32 Size() const;
  void SetSize(qint32 Value);
  qint32 Timeout() const;
  void SetTimeout(qint32 Value);
  qint32 TTL() const;
  void SetTTL(qint32 Value);
  QByteArray TargetName() const;
  QByteArray TargetIP() const;
  QByteArray LastErrorText() const;
  ICMP_ECHO_REPLY LastReply() const;

  TPingDisplay OnDisplay;
  TPingRequest OnEchoRequest;
  TPingReply OnEchoReply;
  TDnsLookupDone OnDnsLookupDone;

 private:
  void HandleLookupDone(quint32 Handle, quint16 Error, const TIpAddress& Address);
  void EngineDisplay(TICMP* Sender, const QByteArray& Text);
  void EngineRequest(TICMP* Sender);
  void EngineReply(TICMP* Sender, qint32 Count);
  void LookupDone(quint16 Error);

  std::unique_ptr<TICMP> Engine;
  // Stands in for the hidden window: lookup completions arrive through it on this thread.
  std::unique_ptr<THostLookup> Lookup;
  quint32 FLookupHandle = 0;
  QByteArray FLookupResult;
};
