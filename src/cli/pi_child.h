// A prime count in a child process of this program, `zemtar pi X -j N`, which can be
// ended at any time: primecount itself cannot be stopped once it counts, and near
// 2^64 it counts for minutes on every core it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>

#include "page/wide.h"

namespace zemtar {

// pi(x) from a child `zemtar pi x -j threads`, read from a pipe. Nothing when `stop`
// is requested first: the child is killed and reaped. The child also dies with the
// thread that started it, and so with this process, however that ends. Throws std::runtime_error when
// the child cannot be started or does not answer with a count.
std::optional<std::uint64_t> CountInChild(std::uint64_t x, int threads, const std::stop_token& stop);
// The same for x past 2^64 - 1 (up to psi13 - 1), its count as Wide.
std::optional<Wide> CountInChildWide(Wide x, int threads, const std::stop_token& stop);

}  // namespace zemtar
