/*
 * Builds the probe's lines as bytes, the host lines from their arguments and the echo lines from
 * what the probe holds at that moment, so each echo line has to be asked for in its own event,
 * before another echo changes that state.
 */
#include "probe/PingText.h"

#include "probe/Ping.h"

QByteArray TPingText::HostIs(const QByteArray& Address, const QByteArray& LookupResult) {
  return "Host '" + Address + "' is " + LookupResult;
}

QByteArray TPingText::UnknownHost(const QByteArray& Address) {
  return "Unknown Host '" + Address + "'";
}

QByteArray TPingText::Sending(const TPing& Ping) {
  return "Sending " + QByteArray::number(Ping.Size()) + " bytes to " + Ping.TargetName() + " (" +
         Ping.TargetIP() + ")";
}

QByteArray TPingText::Received(const TPing& Ping) {
  const ICMP_ECHO_REPLY Reply = Ping.LastReply();
  return "Received " + QByteArray::number(Reply.DataSize) + " bytes from " + Ping.TargetIP() +
         " in " + QByteArray::number(Reply.RoundTripTime) + " msecs";
}

QByteArray TPingText::CannotPing(const TPing& Ping) {
  return "Cannot ping host (" + Ping.TargetIP() + ") : " + Ping.LastErrorText();
}
