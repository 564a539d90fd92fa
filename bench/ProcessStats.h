#pragma once
// What another process costs: its resident memory.

#include <fstream>
#include <optional>
#include <string>

// Resident memory in kB (VmRSS of /proc/PID/status).
inline std::optional<double> RssKb(int Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.starts_with("VmRSS:")) return std::stod(Line.substr(6));
  return std::nullopt;
}
