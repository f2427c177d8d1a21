// What both fuzz targets check over millions of runs: each run's machine folder is
// gone once the next starts, and file descriptors do not pile up.
#pragma once

#include <dirent.h>

#include <filesystem>
#include <string>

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

}  // namespace fuzz
