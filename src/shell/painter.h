// Builds the prime page on the screen: the row sieve, one page row (9,600 numbers)
// at a time, painting each row's pixel pairs as soon as it is sieved.
#pragma once

#include <optional>
#include <string>

#include "page/model.h"
#include "page/sieve.h"
#include "platform/platform.h"

namespace zemtar {

// Sieves and paints rows 0 to 468, polling the keyboard after each row. Returns
// false when a key stopped it (the key is consumed).
bool PaintPageRows(Platform& platform, const PageTables& tables);

// Sieves and paints rows 0 to 468, blanks the end of row 468 beyond the content
// limit and saves the page as the page file. A key pressed while painting stops it
// after the current row, without blanking and without saving. Returns why the page
// could not be saved (the system's words), or nothing.
std::optional<std::string> PaintPrimePage(Platform& platform, const PageTables& tables);

}  // namespace zemtar
