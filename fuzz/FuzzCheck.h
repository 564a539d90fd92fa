#pragma once
// What the fuzz targets share: a property that fails ends the run as a finding.

#include <cstdio>
#include <cstdlib>

// Aborts with What when Holds is false; libFuzzer keeps the input in the findings.
inline void Require(bool Holds, const char* What) {
  if (Holds) return;
  std::fprintf(stderr, "property failed: %s\n", What);
  std::abort();
}
