// Page zero's file as zemtar0's painter saves it, for the tests of the shell and the
// end-to-end tests. The tests of the layers below the painter take the builder's
// (support/page_file.h), the same bytes.
#pragma once

#ifdef ZEMTAR_TESTS_PAGE_FILE
#error "support/page_file.h and support/painted_page_file.h each give PageFile(): include one"
#endif
#define ZEMTAR_TESTS_PAGE_FILE

#include <cstdint>
#include <vector>

#include "shell/painter.h"
#include "support/headless.h"

namespace zemtar::testing {
// A namespace of its own, so that this PageFile() and the builder's never meet as one
// inline function of the same name.
inline namespace painted_page {

// The finished page file, painted once per test program.
inline const std::vector<std::uint8_t>& PageFile() {
  static const std::vector<std::uint8_t> file = [] {
    Rig rig;
    rig.platform.SetGraphicsMode();
    PaintPrimePage(rig.platform, PageTables{});
    return ReadBytes(rig.dir / "PRIME000.pcx");
  }();
  return file;
}

}  // namespace painted_page
}  // namespace zemtar::testing
