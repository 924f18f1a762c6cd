// How SDL key presses become the program's key texts. Characters that a key types
// arrive separately as text input; this covers the keys that type nothing.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace zemtar {

// Ctrl+C, Ctrl+Break (Pause) and Ctrl+Scroll Lock end the program.
bool IsBreakKey(SDL_Keycode key, std::uint16_t mod);

// ESC 27, Enter 13, Backspace 8, Tab 9, Ctrl+A..Z 1..26; keys without a character
// code (cursor keys, F1..F10, F12, Home, End, PgUp, PgDn, Insert, Delete, and the
// keypad while Num Lock is off) as a zero byte and the PC scan code. Empty for keys
// that type a character (those come as text input) and for the rest.
// With `pan_keys`, Shift or Ctrl and a cursor key give the Ctrl+cursor scan codes.
std::string KeyText(SDL_Keycode key, std::uint16_t mod, bool pan_keys = false);

}  // namespace zemtar
