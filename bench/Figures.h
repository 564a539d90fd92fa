#pragma once
// How a benchmark hands its figures to bench/run: one line per figure on standard output, six
// fields separated by tabs,
//   KEY  VALUE  UNIT  PEER  PEER-VALUE  GOAL
// KEY names what is measured (probe_whole_ms); VALUE is HUZ's figure, "-" when it could not be
// measured (the reason goes to standard error); PEER and PEER-VALUE name and give the figure it
// is compared with, both empty for none; GOAL is empty, "<N" or "<=N" (VALUE in UNIT), or
// "ratio<=N" (VALUE / PEER-VALUE). Nothing else goes to standard output.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct TPeer {
  std::string Name;
  double Value = 0;
};

// The peer named Name with Value, none when Value is.
inline std::optional<TPeer> Peer(const std::string& Name, std::optional<double> Value) {
  return Value ? std::optional<TPeer>(TPeer{Name, *Value}) : std::nullopt;
}

inline void Figure(const std::string& Key, std::optional<double> Value, const std::string& Unit,
                   const std::optional<TPeer>& Peer = std::nullopt, const std::string& Goal = {}) {
  const std::string Shown = Value ? std::to_string(*Value) : "-";
  std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", Key.c_str(), Shown.c_str(), Unit.c_str(),
              Peer ? Peer->Name.c_str() : "", Peer ? std::to_string(Peer->Value).c_str() : "",
              Goal.c_str());
  std::fflush(stdout);
}

inline double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  const size_t Middle = Values.size() / 2;
  return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

inline double Worst(const std::vector<double>& Values) {
  return Values.empty() ? 0 : *std::max_element(Values.begin(), Values.end());
}
