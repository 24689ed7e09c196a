#pragma once

// Caps the process's address space a little above what it uses now, so that
// the next thread's stack cannot be mapped and starting a thread fails. Works
// as root too; use it only in a death-test child.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace tessary::testing {

inline bool leave_no_room_for_a_thread(size_t slack = size_t{2} << 20) {
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  if (pages == 0) return false;
  const rlim_t limit = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + slack;
  const rlimit cap{limit, limit};
  return ::setrlimit(RLIMIT_AS, &cap) == 0;
}

}  // namespace tessary::testing
