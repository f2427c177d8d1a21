// What both fuzz targets share: the checks over millions of runs (each run's machine
// folder gone once the next starts, file descriptors not piling up), and the parts of
// a broken run's story that come from the simulation.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace fuzz {

inline int OpenDescriptors()
{
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds))
      ++count;
    closedir(fds);
  }
  return count;
}

// Called once a run, after its Reset: what went wrong with the runs so far, or empty.
inline std::string ResourceProblem()
{
  static std::string previousRoot;
  static long runs = 0;
  static int baseline = -1;
  std::string problem;
  if (!previousRoot.empty() && std::filesystem::exists(previousRoot))
    problem = "the previous machine's host folder was not removed: " + previousRoot;
  previousRoot = sim::HostRoot();
  if (!problem.empty() || ++runs % 1024 != 0)
    return problem;
  int open = OpenDescriptors();
  if (baseline < 0)
    baseline = open;
  if (open > baseline + 16)
    return "file descriptors pile up: " + std::to_string(open) + ", were " + std::to_string(baseline);
  return "";
}

// Bytes as a story can print them: backslashes doubled, line ends and other bytes
// outside printable ASCII as escapes.
inline std::string Printable(const std::string& text)
{
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

// The simulation's problems and its last `calls` calls.
inline void PrintSimulationTail(size_t calls)
{
  for (const std::string& problem : sim::Problems())
    std::fprintf(stderr, "simulation problem: %s\n", Printable(problem).c_str());
  const std::vector<std::string>& log = sim::CallLog();
  for (size_t i = log.size() > calls ? log.size() - calls : 0; i < log.size(); ++i)
    std::fprintf(stderr, "  call: %s\n", Printable(log[i]).c_str());
}

}  // namespace fuzz
