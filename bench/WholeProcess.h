#pragma once
// Whole processes timed from their start to their end with posix_spawn and waitpid, their output
// thrown away, so that the timing holds as little of this program as can be.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/Figures.h"

using TCommand = std::vector<std::string>;

// Starts Command (found on PATH) with its output thrown away; none when it could not start.
inline std::optional<pid_t> Spawn(const TCommand& Command) {
  posix_spawn_file_actions_t Output;
  posix_spawn_file_actions_init(&Output);
  posix_spawn_file_actions_addopen(&Output, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&Output, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> Arguments;
  for (const std::string& Argument : Command)
    Arguments.push_back(const_cast<char*>(Argument.c_str()));
  Arguments.push_back(nullptr);
  pid_t Pid = 0;
  const int Error = posix_spawnp(&Pid, Arguments[0], &Output, nullptr, Arguments.data(), environ);
  posix_spawn_file_actions_destroy(&Output);
  if (Error != 0) {
    std::fprintf(stderr, "cannot start %s\n", Command[0].c_str());
    return std::nullopt;
  }
  return Pid;
}

// Milliseconds from spawning Command (found on PATH) to its end; none when it could not start or
// did not exit with 0.
inline std::optional<double> WholeRunMs(const TCommand& Command) {
  timespec Start, End;
  clock_gettime(CLOCK_MONOTONIC, &Start);
  const std::optional<pid_t> Pid = Spawn(Command);
  int Status = 0;
  if (!Pid || waitpid(*Pid, &Status, 0) != *Pid) return std::nullopt;
  clock_gettime(CLOCK_MONOTONIC, &End);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::fprintf(stderr, "%s did not exit with 0\n", Command[0].c_str());
    return std::nullopt;
  }
  return double(End.tv_sec - Start.tv_sec) * 1e3 + double(End.tv_nsec - Start.tv_nsec) / 1e6;
}

// The median time of each command over Runs runs, interleaved (A, B, C, A, B, C, ...) so that a
// busy stretch of the machine falls on all of them alike, after one run of each that is not
// counted (it fills the page cache). None for a command that failed once.
inline std::vector<std::optional<double>> InterleavedMediansMs(
    const std::vector<TCommand>& Commands, int Runs = 30) {
  std::vector<std::vector<double>> Times(Commands.size());
  std::vector<bool> Failed(Commands.size(), false);
  for (int Run = -1; Run < Runs; ++Run)
    for (size_t Each = 0; Each < Commands.size(); ++Each) {
      const std::optional<double> Time = WholeRunMs(Commands[Each]);
      if (!Time) Failed[Each] = true;
      if (Time && Run >= 0) Times[Each].push_back(*Time);
    }
  std::vector<std::optional<double>> Medians;
  for (size_t Each = 0; Each < Commands.size(); ++Each)
    Medians.push_back(Failed[Each] ? std::nullopt : std::optional<double>(Median(Times[Each])));
  return Medians;
}
