// Page zero's file for the tests below zemtar0's painter (the pagefile layer and up to
// the explorer): built by the page builder and written by the page file encoder. It is
// the file the painter saves, byte for byte, as Atlas.FastPageZeroIsThePaintersPage
// holds in the shell's tests; those and the end-to-end tests take the painter's own
// (support/painted_page_file.h) instead.
#pragma once

#ifdef ZEMTAR_TESTS_PAGE_FILE
#error "support/page_file.h and support/painted_page_file.h each give PageFile(): include one"
#endif
#define ZEMTAR_TESTS_PAGE_FILE

#include <cstdint>
#include <vector>

#include "page/builder.h"
#include "pagefile/pcx.h"

namespace zemtar::testing {
// A namespace of its own, so that this PageFile() and the painter's never meet as one
// inline function of the same name.
inline namespace built_page {

// Page zero's file, built once per test program.
inline const std::vector<std::uint8_t>& PageFile() {
  static const std::vector<std::uint8_t> file = [] {
    PageImage page;
    BuildPage(0, page);
    return EncodePageFile(page, 0);
  }();
  return file;
}

}  // namespace built_page
}  // namespace zemtar::testing
