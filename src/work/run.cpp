#include "work/run.h"

#include <sched.h>

namespace zemtar {

int Cores() {
  // The cores this process may run on (taskset, a container's cpuset), not all the
  // machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

int Threads(int requested) { return requested > 0 ? requested : Cores(); }

}  // namespace zemtar
