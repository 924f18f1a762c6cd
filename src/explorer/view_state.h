// What the atlas explorer's input, its panel text and its drawing share: the page on
// screen and where in it the view stands, the marks of the last hit, the colours, the
// language and the message; and how the view moves over the page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "explorer/atlas_view.h"
#include "live/page.h"
#include "page/digits.h"
#include "page/model.h"
#include "page/wide_place.h"
#include "platform/text.h"
#include "render/view.h"

namespace zemtar {

inline constexpr int kMaxZoom = 16;

// Rows of the page that a zoomed view shows, the last one perhaps in part.
inline int VisibleRows(int zoom) { return (kPageRows + zoom - 1) / zoom; }
inline int MaxOriginX(int zoom) { return kScreenWidth - kScreenWidth / zoom; }
inline int MaxOriginY(int zoom) { return kPageRows - VisibleRows(zoom); }

// A UTF-8 text in the panel's code page.
inline std::string PanelCodes(std::string_view utf8) { return Utf8ToCp437(utf8); }

struct ViewState {
  std::uint64_t page = 0;
  // The number the pointer is put on once its page is shown: before that the mouse
  // may have moved the pointer (the window opening under it), and a page near 2^64
  // takes seconds to build. Another page given up for it.
  std::optional<Wide> landing;
  Language language = Language::kGerman;
  std::shared_ptr<const AtlasPage> shown{};  // the page on screen; nothing while it is prepared
  bool page_dirty = true;
  int zoom = 1;
  int ox = 0;  // the page pixel at the top left of the view
  int oy = 0;
  std::vector<Wide> marks{};  // numbers of the last hit
  PageColours colours = PageColours::kTwins;
  std::string message{};  // in the panel's code page
  int message_colour = kPanelNoteColour;

  // The page pixel under the screen pixel (x, y); px is the group's left pixel.
  std::pair<int, int> GroupAt(int x, int y) const {
    const int px = std::clamp(ox + x / zoom, 0, kScreenWidth - 1) & ~1;
    const int py = std::clamp(oy + y / zoom, 0, kLastPageRow);
    return {px, py};
  }

  // The screen position of the group (px, py), the view moved first when it is not
  // wholly in sight.
  void PointAt(int px, int py, int& x, int& y) {
    const int columns = kScreenWidth / zoom;
    const int rows = kPageRows / zoom;
    if (px < ox || px + 1 >= ox + columns) {
      ox = std::clamp(px - columns / 2, 0, MaxOriginX(zoom));
      page_dirty = true;
    }
    if (py < oy || py >= oy + rows) {
      oy = std::clamp(py - rows / 2, 0, MaxOriginY(zoom));
      page_dirty = true;
    }
    x = (px - ox) * zoom + (zoom > 1 ? zoom : 0);
    y = (py - oy) * zoom + zoom / 2;
  }

  // A message is about the page it was given on: another page clears it.
  void GoPage(std::uint64_t p) {
    if (p == page) return;
    page = p;
    landing.reset();
    page_dirty = true;
    message.clear();
  }

  void GoToNumber(Wide n, int& x, int& y) {
    const AtlasPlace place = WidePlaceOf(n);
    GoPage(place.page);
    PointAt(place.x, place.row, x, y);
  }

  void SetZoom(int z, int& x, int& y) {
    z = std::clamp(z, 1, kMaxZoom);
    if (z == zoom) return;
    const auto [px, py] = GroupAt(x, y);
    const int exact_px = std::clamp(ox + x / zoom, 0, kScreenWidth - 1);
    ox = std::clamp(exact_px - x / z, 0, MaxOriginX(z));
    oy = std::clamp(py - y / z, 0, MaxOriginY(z));
    zoom = z;
    page_dirty = true;
    PointAt(px, py, x, y);
  }

  // Moves the view's top left to (nx, ny), kept on the page.
  void MoveView(int nx, int ny) {
    nx = std::clamp(nx, 0, MaxOriginX(zoom));
    ny = std::clamp(ny, 0, MaxOriginY(zoom));
    if (nx == ox && ny == oy) return;
    ox = nx;
    oy = ny;
    page_dirty = true;
  }

  // A quarter of the view across or down.
  void Pan(int dx, int dy) {
    MoveView(ox + dx * std::max(1, kScreenWidth / zoom / 4), oy + dy * std::max(1, VisibleRows(zoom) / 4));
  }

  // The message, given in UTF-8.
  void Note(std::string_view text, int colour = kPanelNoteColour) {
    message = PanelCodes(text);
    message_colour = colour;
  }
};

}  // namespace zemtar
