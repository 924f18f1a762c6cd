// The window's layout: the screen scaled into a window of any size, whole scales from
// full size and shrunk below it, a taller screen kept in its aspect, and screen
// rectangles that cover exactly their window pixels.
#include "platform/window_layout.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace zemtar {
namespace {

TEST(WindowLayout, ATallerScreenKeepsItsAspect) {
  struct Case {
    int window_w, window_h;
    int ox, oy, w, h;
  };
  const Case cases[] = {{640, 616, 0, 0, 640, 616}, {1400, 1300, 60, 34, 1280, 1232}, {640, 480, 71, 0, 498, 479}};
  for (const auto& c : cases) {
    const WindowLayout l = WindowLayout::For(c.window_w, c.window_h, 616);
    EXPECT_EQ(std::tuple(l.ox, l.oy, l.w, l.h), std::tuple(c.ox, c.oy, c.w, c.h)) << c.window_w << "x" << c.window_h;
    // The last window row shows the last screen row (shrunk: one of the last rows).
    EXPECT_NEAR(l.ToScreenY(l.oy + l.h - 1), 615, l.h < 616 ? 1 : 0);
    EXPECT_GE(l.ToScreenY(l.oy + l.h), 616);
  }
}

TEST(WindowLayout, WholeScalesFromFullSizeAndShrinksBelowIt) {
  struct Case {
    int window_w, window_h;
    int ox, oy, w, h;
  };
  const Case cases[] = {
      {640, 480, 0, 0, 640, 480},       {1280, 960, 0, 0, 1280, 960}, {1300, 1000, 10, 20, 1280, 960},
      {1919, 1080, 319, 60, 1280, 960}, {500, 400, 0, 12, 500, 375},  {320, 240, 0, 0, 320, 240},
      {639, 480, 0, 0, 639, 479},       {400, 600, 0, 150, 400, 300},
  };
  for (const auto& c : cases) {
    const WindowLayout l = WindowLayout::For(c.window_w, c.window_h);
    EXPECT_EQ(std::tuple(l.ox, l.oy, l.w, l.h), std::tuple(c.ox, c.oy, c.w, c.h)) << c.window_w << "x" << c.window_h;
    // The corners of the picture map to the corners of the screen (within one window
    // pixel's share when shrunk), and just outside it beyond.
    EXPECT_EQ(l.ToScreenX(l.ox), 0);
    EXPECT_GE(l.ToScreenX(l.ox + l.w - 1), 639 - 640 / l.w);
    EXPECT_GE(l.ToScreenY(l.oy + l.h - 1), 479 - 480 / l.h);
    EXPECT_LT(l.ToScreenX(l.ox - 1), 0);
    EXPECT_GT(l.ToScreenY(l.oy + l.h), 479);
  }
}

TEST(WindowLayout, ScreenRectanglesCoverExactlyTheirWindowPixels) {
  for (const auto& [ww, wh] : {std::pair{1280, 960}, {500, 400}, {913, 700}}) {
    const WindowLayout l = WindowLayout::For(ww, wh);
    for (const ScreenRect r : {ScreenRect{0, 0, 639, 479}, ScreenRect{456, 97, 466, 113}, ScreenRect{0, 469, 518, 479}}) {
      const WindowRect w = l.ToWindow(r);
      for (int wx = w.x - 1; wx <= w.x + w.w; ++wx) {
        const int sx = l.ToScreenX(wx);
        EXPECT_EQ(wx >= w.x && wx < w.x + w.w, sx >= r.x1 && sx <= r.x2) << ww << " " << wx;
      }
      for (int wy = w.y - 1; wy <= w.y + w.h; ++wy) {
        const int sy = l.ToScreenY(wy);
        EXPECT_EQ(wy >= w.y && wy < w.y + w.h, sy >= r.y1 && sy <= r.y2) << wh << " " << wy;
      }
    }
  }
}

}  // namespace
}  // namespace zemtar
