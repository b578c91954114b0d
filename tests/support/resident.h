// The resident memory of this process, for tests and benchmarks that bound it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace zunt::testing {

inline std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0;
  std::int64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace zunt::testing
