#pragma once
// The lines the connection cycle shows for a probe, in one place for the cycle and for
// `huz --probe`.

#include <QByteArray>

class TPing;

class TPingText {
 public:
  // "Host '<Address>' is <LookupResult>": a lookup that succeeded.
  static QByteArray HostIs(const QByteArray& Address, const QByteArray& LookupResult);
  // "Unknown Host '<Address>'": a lookup that failed.
  static QByteArray UnknownHost(const QByteArray& Address);
  // "Sending <Size> bytes to <TargetName> (<TargetIP>)": in OnEchoRequest.
  static QByteArray Sending(const TPing& Ping);
  // "Received <DataSize> bytes from <TargetIP> in <RoundTripTime> msecs": an answer.
  static QByteArray Received(const TPing& Ping);
  // "Cannot ping host (<TargetIP>) : <LastErrorText>": no answer.
  static QByteArray CannotPing(const TPing& Ping);
};
