#include "parallel/run.h"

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

ChunkPlan::ChunkPlan(Chunks chunks, int threads)
    : chunks_{std::max<std::uint64_t>(chunks.first, 1), std::max(chunks.most, std::max<std::uint64_t>(chunks.first, 1))},
      threads_(static_cast<std::uint64_t>(std::max(threads, 1))) {
  while (Size(stages_) < chunks_.most) ++stages_;
}

std::uint64_t ChunkPlan::Size(std::uint64_t stage) const {
  return stage >= 32 ? chunks_.most : std::min(chunks_.most, chunks_.first << stage);
}

std::uint64_t ChunkPlan::Start(std::uint64_t c) const {
  std::uint64_t start = 0;
  for (std::uint64_t stage = 0; stage < stages_; ++stage) {
    if (c < threads_) return start + c * Size(stage);
    start += threads_ * Size(stage);
    c -= threads_;
  }
  return start + c * chunks_.most;
}

std::uint64_t ChunkPlan::CountFor(std::uint64_t count) const {
  std::uint64_t start = 0;
  std::uint64_t c = 0;
  for (std::uint64_t stage = 0; stage < stages_; ++stage) {
    const std::uint64_t size = Size(stage);
    if (count <= start + threads_ * size) return c + (count - start + size - 1) / size;
    start += threads_ * size;
    c += threads_;
  }
  return c + (count - start + chunks_.most - 1) / chunks_.most;
}

}  // namespace zemtar
