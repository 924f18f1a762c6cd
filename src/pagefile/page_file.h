// Reading a page file of the atlas: the file must hold the page it is read as, whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "page/image.h"
#include "page/problems.h"

namespace zemtar {

// Reads a page file as page `page`; false, with a message naming the file, when it is
// not a whole page file or does not hold that page intact: its stamp names another
// page, its bits do not match the stamp's hash, page 0's file differs from page 0, or
// an unstamped file differs from the page built in memory.
// *unstamped (when given) tells of a good file that has no stamp yet (never page 0).
// *problem (when given) gets the kind of a failure and its arguments, beside the message.
bool ReadPageFile(const std::filesystem::path& path, std::uint64_t page, PageImage& image, std::string* error,
                  bool* unstamped = nullptr, Problem* problem = nullptr);

// Page 4,099,276,460,824 crosses 2^64 and its file holds it whole; what reads pages up
// to 2^64 - 1 alone (the explorer, the server, the index, the scans) reads it cut
// there: every pixel from the one after 2^64 - 1's candidates on is cleared, as the
// builder leaves them. Other pages are left as they are.
void KeepBelow2To64(std::uint64_t page, PageImage& image);

}  // namespace zemtar
