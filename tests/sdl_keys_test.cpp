#include "platform/sdl_keys.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/window_layout.h"

namespace zemtar {
namespace {

std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

TEST(SdlKeys, KeysBecomeKeyTexts) {
  struct Case {
    SDL_Keycode key;
    std::uint16_t mod;
    std::string text;
  };
  const Case cases[] = {
      {SDLK_ESCAPE, KMOD_NONE, "\x1B"},     {SDLK_RETURN, KMOD_NONE, "\r"},     {SDLK_KP_ENTER, KMOD_NONE, "\r"},
      {SDLK_BACKSPACE, KMOD_NONE, "\b"},    {SDLK_TAB, KMOD_NONE, "\t"},        {SDLK_a, KMOD_LCTRL, "\x01"},
      {SDLK_z, KMOD_RCTRL, "\x1A"},         {SDLK_UP, KMOD_NONE, Ext(72)},      {SDLK_DOWN, KMOD_NONE, Ext(80)},
      {SDLK_LEFT, KMOD_NONE, Ext(75)},      {SDLK_RIGHT, KMOD_NONE, Ext(77)},   {SDLK_KP_8, KMOD_NONE, Ext(72)},
      {SDLK_KP_2, KMOD_NONE, Ext(80)},      {SDLK_KP_4, KMOD_NONE, Ext(75)},    {SDLK_KP_6, KMOD_NONE, Ext(77)},
      {SDLK_KP_8, KMOD_NUM, ""},            {SDLK_F1, KMOD_NONE, Ext(59)},      {SDLK_F10, KMOD_NONE, Ext(68)},
      {SDLK_HOME, KMOD_NONE, Ext(71)},      {SDLK_END, KMOD_NONE, Ext(79)},     {SDLK_PAGEUP, KMOD_NONE, Ext(73)},
      {SDLK_PAGEDOWN, KMOD_NONE, Ext(81)},  {SDLK_INSERT, KMOD_NONE, Ext(82)},  {SDLK_DELETE, KMOD_NONE, Ext(83)},
      {SDLK_q, KMOD_NONE, ""},              {SDLK_F11, KMOD_NONE, ""},          {SDLK_LSHIFT, KMOD_NONE, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyText(c.key, c.mod), c.text) << SDL_GetKeyName(c.key);
}

TEST(SdlKeys, PanKeysOnlyWhenAskedFor) {
  struct Case {
    SDL_Keycode key;
    std::uint16_t mod;
    std::string plain;  // zemtar0's text
    std::string pan;    // with pan keys
  };
  const Case cases[] = {
      {SDLK_LEFT, KMOD_LSHIFT, Ext(75), Ext(115)}, {SDLK_RIGHT, KMOD_RSHIFT, Ext(77), Ext(116)},
      {SDLK_UP, KMOD_LCTRL, Ext(72), Ext(141)},    {SDLK_DOWN, KMOD_LSHIFT, Ext(80), Ext(145)},
      {SDLK_LEFT, KMOD_NONE, Ext(75), Ext(75)},    {SDLK_PAGEDOWN, KMOD_LSHIFT, Ext(81), Ext(81)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyText(c.key, c.mod), c.plain) << SDL_GetKeyName(c.key);
    EXPECT_EQ(KeyText(c.key, c.mod, true), c.pan) << SDL_GetKeyName(c.key);
  }
}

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

TEST(SdlKeys, BreakKeys) {
  EXPECT_TRUE(IsBreakKey(SDLK_c, KMOD_LCTRL));
  EXPECT_TRUE(IsBreakKey(SDLK_PAUSE, KMOD_LCTRL));
  EXPECT_FALSE(IsBreakKey(SDLK_c, KMOD_NONE));
  EXPECT_TRUE(IsBreakKey(SDLK_SCROLLLOCK, KMOD_RCTRL));
  EXPECT_FALSE(IsBreakKey(SDLK_c, KMOD_NONE));
  EXPECT_FALSE(IsBreakKey(SDLK_q, KMOD_LCTRL));
  EXPECT_FALSE(IsBreakKey(SDLK_PAUSE, KMOD_NONE));  // Pause alone only pauses
  EXPECT_EQ(KeyText(SDLK_PAUSE, KMOD_NONE), "");
}

TEST(WindowLayout, WholeScalesFromFullSizeAndShrinksBelowIt) {
  struct Case {
    int window_w, window_h;
    int ox, oy, w, h;
  };
  const Case cases[] = {
      {640, 480, 0, 0, 640, 480},      {1280, 960, 0, 0, 1280, 960},  {1300, 1000, 10, 20, 1280, 960},
      {1919, 1080, 319, 60, 1280, 960}, {500, 400, 0, 12, 500, 375},   {320, 240, 0, 0, 320, 240},
      {639, 480, 0, 0, 639, 479},      {400, 600, 0, 150, 400, 300},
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
