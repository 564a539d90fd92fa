#pragma once
// `huz --probe HOST [--timeout MS]`: one lookup and one echo as the connection cycle does them.

#include <QByteArray>

#include <optional>

// Probes Host with the cycle's echo (TMain::EchoSize, EchoTTL) within Timeout milliseconds
// (TMain::EchoTimeout when not given), the lookup included: a lookup still running then counts as
// an unknown host, and the echo gets the time that is left. Prints the lines the cycle shows for
// it, escaped as headless escapes them. Returns the exit code: 0 the host answered, 1 it did not, 2
// bad arguments, 3 no ICMP socket (the reason on standard error).
int ProbeCommand(const QByteArray& Host, const std::optional<QByteArray>& Timeout);
