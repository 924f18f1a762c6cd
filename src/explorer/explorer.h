// The page explorer: the pointer follows the mouse and the cursor keys over the
// page, ESC or a mouse button confines it to its row, "Q" ends.
#pragma once

#include "page/model.h"
#include "platform/platform.h"

namespace zemtar {

inline constexpr int kStartX = 456;  // the group 938040..938069, a prime quadruplet
inline constexpr int kStartY = 97;

// Explores the page until the user quits; the pointer is hidden on return.
void ExplorePage(Platform& platform, const PageTables& tables);

}  // namespace zemtar
