#include "serve/serve.h"

#include <algorithm>

#include "live/page.h"

namespace zemtar {

MemoryPlan MemoryPlanOf(std::size_t memory) {
  // An eighth for tiles and an eighth for kept pages (at 512 MB the 64 MB of tiles and
  // the 64 pages kept before the budget), a quarter for the pages being built, and the
  // half that is left for the searches, whose prime streams near 2^64 hold the most.
  memory = std::max(memory, kLeastServeMemory);
  MemoryPlan plan;
  plan.tile_cache_bytes = memory / 8;
  plan.pages_kept = std::max<std::size_t>(1, memory / 8 / kAtlasPageBytes);
  plan.build_bytes = memory / 4;
  plan.search_bytes = memory - plan.tile_cache_bytes - plan.pages_kept * kAtlasPageBytes - plan.build_bytes;
  return plan;
}

}  // namespace zemtar
