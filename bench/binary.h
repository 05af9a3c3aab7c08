#pragma once

// The server binary the end-to-end benchmarks drive: the one built with
// them, or the one TOVIX_BENCH_SERVER names (an older build, to compare).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tovix_bench {

inline std::string server_binary() {
  const char* other = std::getenv("TOVIX_BENCH_SERVER");
  return other && *other ? other : TOVIX_LSP_BINARY;
}

// For a benchmark that drives both side by side: `which` 0 is the built
// server, 1 the one TOVIX_BENCH_SERVER names (empty when it names none).
inline std::string server_of(std::int64_t which) {
  if (which == 0) return TOVIX_LSP_BINARY;
  const char* other = std::getenv("TOVIX_BENCH_SERVER");
  return other != nullptr ? other : "";
}

// VmRSS or VmHWM of a process in MiB; -1 when it cannot be read.
inline double status_mib(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0)
      return static_cast<double>(std::stol(line.substr(std::string(field).size()))) / 1024.0;
  return -1;
}

}  // namespace tovix_bench
