// The pages of an index ranked by how far a figure lies above or below what number
// theory expects of it at the page's height.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atlas/index.h"

namespace zemtar {

// The n pages whose figure of `column` has the largest ratio to its prediction for the
// page's numbers (`poorest`: the smallest), the lowest page first among equals.
Result<std::vector<PageStats>, Problem> TopForTheirHeight(const PageIndex& index, TopColumn column, std::uint64_t n,
                                                          bool poorest);

}  // namespace zemtar
