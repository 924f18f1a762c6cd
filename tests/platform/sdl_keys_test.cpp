// The SDL backend's keys: SDL's keys as zemtar0's key texts, the pan keys only when
// asked for, and the break keys.
#include "platform/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>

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
      {SDLK_ESCAPE, KMOD_NONE, "\x1B"},  {SDLK_RETURN, KMOD_NONE, "\r"},
      {SDLK_KP_ENTER, KMOD_NONE, "\r"},  {SDLK_BACKSPACE, KMOD_NONE, "\b"},
      {SDLK_TAB, KMOD_NONE, "\t"},       {SDLK_a, KMOD_LCTRL, "\x01"},
      {SDLK_z, KMOD_RCTRL, "\x1A"},      {SDLK_UP, KMOD_NONE, Ext(72)},
      {SDLK_DOWN, KMOD_NONE, Ext(80)},   {SDLK_LEFT, KMOD_NONE, Ext(75)},
      {SDLK_RIGHT, KMOD_NONE, Ext(77)},  {SDLK_KP_8, KMOD_NONE, Ext(72)},
      {SDLK_KP_2, KMOD_NONE, Ext(80)},   {SDLK_KP_4, KMOD_NONE, Ext(75)},
      {SDLK_KP_6, KMOD_NONE, Ext(77)},   {SDLK_KP_8, KMOD_NUM, ""},
      {SDLK_F1, KMOD_NONE, Ext(59)},     {SDLK_F10, KMOD_NONE, Ext(68)},
      {SDLK_HOME, KMOD_NONE, Ext(71)},   {SDLK_END, KMOD_NONE, Ext(79)},
      {SDLK_PAGEUP, KMOD_NONE, Ext(73)}, {SDLK_PAGEDOWN, KMOD_NONE, Ext(81)},
      {SDLK_INSERT, KMOD_NONE, Ext(82)}, {SDLK_DELETE, KMOD_NONE, Ext(83)},
      {SDLK_q, KMOD_NONE, ""},           {SDLK_F11, KMOD_NONE, ""},
      {SDLK_LSHIFT, KMOD_NONE, ""},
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

}  // namespace
}  // namespace zemtar
