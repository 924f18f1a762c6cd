// Where the 640-pixel-wide picture (480 rows, or the screen's own height) lies in a window of any size: scaled by a whole number
// and centred when the window is at least that large, scaled down with the aspect
// kept when it is smaller. Pure arithmetic, shared by the window and its tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/backend.h"

namespace zemtar {

struct WindowRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

struct WindowLayout {
  int ox = 0;  // top left of the picture in the window
  int oy = 0;
  int w = kScreenWidth;  // size of the picture in window pixels
  int h = kScreenHeight;
  int screen_h = kScreenHeight;  // rows of the screen

  static WindowLayout For(int window_w, int window_h, int screen_h = kScreenHeight) {
    WindowLayout l;
    l.screen_h = screen_h;
    if (window_w >= kScreenWidth && window_h >= screen_h) {
      const int scale = std::min(window_w / kScreenWidth, window_h / screen_h);
      l.w = kScreenWidth * scale;
      l.h = screen_h * scale;
    } else {
      // The largest picture of the screen's aspect that fits, whichever side limits it.
      l.w = std::max(1, std::min(window_w, window_h * kScreenWidth / screen_h));
      l.h = std::max(1, std::min(window_h, l.w * screen_h / kScreenWidth));
    }
    l.ox = (window_w - l.w) / 2;
    l.oy = (window_h - l.h) / 2;
    return l;
  }

  // Window pixel -> screen pixel; outside the picture this lies outside the screen.
  int ToScreenX(int wx) const { return FloorDiv(std::int64_t{wx - ox} * kScreenWidth, w); }
  int ToScreenY(int wy) const { return FloorDiv(std::int64_t{wy - oy} * screen_h, h); }

  // The window pixels that show the screen rectangle r.
  WindowRect ToWindow(const ScreenRect& r) const {
    const auto [x1, x2] = Span(r.x1, r.x2, w, kScreenWidth, ox);
    const auto [y1, y2] = Span(r.y1, r.y2, h, screen_h, oy);
    return {x1, y1, x2 - x1 + 1, y2 - y1 + 1};
  }

 private:
  static int FloorDiv(std::int64_t a, std::int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }
  static int CeilDiv(std::int64_t a, std::int64_t b) { return static_cast<int>((a + b - 1) / b); }
  // The window pixels of one axis whose screen pixel lies in first..last.
  static std::pair<int, int> Span(int first, int last, int extent, int screen, int origin) {
    return {origin + CeilDiv(std::int64_t{first} * extent, screen),
            origin + CeilDiv(std::int64_t{last + 1} * extent, screen) - 1};
  }
};

}  // namespace zemtar
