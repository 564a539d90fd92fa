#pragma once
// The ping component of a console mode (--probe, --headless).

#include <cstdio>
#include <memory>

#include "probe/Ping.h"

// The ping component, or null when no ICMP socket can be had: the reason is then on standard
// error, and the mode ends with 3.
inline std::unique_ptr<TPing> OpenPing() {
  try {
    return std::make_unique<TPing>(nullptr);
  } catch (const TICMPException& Error) {
    std::fprintf(stderr, "huz: %s\n", Error.what());
    return nullptr;
  }
}
