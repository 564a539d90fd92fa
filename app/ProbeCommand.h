#pragma once
// `huz --probe HOST [--timeout MS]`: one lookup and one echo as the connection cycle does them.

#include <QString>

// Probes Host with TTL 64, 56 bytes and Timeout milliseconds (8000 when null) and prints the lines
// the cycle shows for it, one per line. Returns the exit code: 0 the host answered, 1 it did not,
// 2 bad arguments, 3 no ICMP socket (the reason on standard error).
int ProbeCommand(const QString& Host, const QString& Timeout);
