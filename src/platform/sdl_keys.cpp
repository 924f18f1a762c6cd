#include "platform/sdl_keys.h"

namespace zemtar {
namespace {

// PC scan codes of keys that have no character code.
int ExtendedScanCode(SDL_Keycode key, bool numlock) {
  switch (key) {
    case SDLK_F1: return 59;
    case SDLK_F2: return 60;
    case SDLK_F3: return 61;
    case SDLK_F4: return 62;
    case SDLK_F5: return 63;
    case SDLK_F6: return 64;
    case SDLK_F7: return 65;
    case SDLK_F8: return 66;
    case SDLK_F9: return 67;
    case SDLK_F10: return 68;
    case SDLK_F12: return 134;
    case SDLK_HOME: return 71;
    case SDLK_UP: return 72;
    case SDLK_PAGEUP: return 73;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_END: return 79;
    case SDLK_DOWN: return 80;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    default: break;
  }
  if (numlock) return 0;  // the keypad types digits then, which arrive as text
  switch (key) {
    case SDLK_KP_7: return 71;
    case SDLK_KP_8: return 72;
    case SDLK_KP_9: return 73;
    case SDLK_KP_4: return 75;
    case SDLK_KP_6: return 77;
    case SDLK_KP_1: return 79;
    case SDLK_KP_2: return 80;
    case SDLK_KP_3: return 81;
    case SDLK_KP_0: return 82;
    case SDLK_KP_PERIOD: return 83;
    default: return 0;
  }
}

}  // namespace

bool IsBreakKey(SDL_Keycode key, std::uint16_t mod) {
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  return ctrl && (key == SDLK_c || key == SDLK_PAUSE || key == SDLK_SCROLLLOCK);
}

std::string KeyText(SDL_Keycode key, std::uint16_t mod, bool pan_keys) {
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (pan_keys && (ctrl || (mod & KMOD_SHIFT) != 0)) {
    const int scan = key == SDLK_LEFT ? 115 : key == SDLK_RIGHT ? 116 : key == SDLK_UP ? 141 : key == SDLK_DOWN ? 145 : 0;
    if (scan != 0) return std::string{'\0', static_cast<char>(scan)};
  }
  if (key == SDLK_ESCAPE) return std::string(1, '\x1B');
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return std::string(1, '\r');
  if (key == SDLK_BACKSPACE) return std::string(1, '\b');
  if (key == SDLK_TAB) return std::string(1, '\t');
  if (ctrl && key >= SDLK_a && key <= SDLK_z) return std::string(1, static_cast<char>(key - SDLK_a + 1));
  if (const int scan = ExtendedScanCode(key, (mod & KMOD_NUM) != 0); scan != 0) {
    return std::string{'\0', static_cast<char>(scan)};
  }
  return {};
}

}  // namespace zemtar
