// The seam between the platform's machine model and whatever shows it: a real
// window (SDL2) or the headless backend used by the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "page/image.h"

namespace zemtar {

// A rectangle of screen pixels, both ends inclusive.
struct ScreenRect {
  int x1 = 0;
  int y1 = 0;
  int x2 = -1;
  int y2 = -1;
  bool Empty() const { return x1 > x2 || y1 > y2; }
};

// The rectangle between two corners given in any order, cut to a screen `width`
// pixels across; empty when it lies wholly outside.
inline ScreenRect ClipToScreen(int x1, int y1, int x2, int y2, int width = kScreenWidth) {
  const auto lo = [](int a, int b) { return a < b ? a : b; };
  const auto hi = [](int a, int b) { return a < b ? b : a; };
  return {hi(lo(x1, x2), 0), hi(lo(y1, y2), 0), lo(hi(x1, x2), width - 1), lo(hi(y1, y2), kScreenHeight - 1)};
}

struct PointerState {
  bool visible = false;
  int x = 0;
  int y = 0;
};

inline bool operator==(const PointerState& a, const PointerState& b) {
  return a.visible == b.visible && a.x == b.x && a.y == b.y;
}

// The smallest rectangle holding both; an empty one adds nothing.
inline ScreenRect Union(const ScreenRect& a, const ScreenRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {a.x1 < b.x1 ? a.x1 : b.x1, a.y1 < b.y1 ? a.y1 : b.y1, a.x2 > b.x2 ? a.x2 : b.x2, a.y2 > b.y2 ? a.y2 : b.y2};
}

inline constexpr ScreenRect WholeScreen(int width) { return {0, 0, width - 1, kScreenHeight - 1}; }
inline constexpr ScreenRect kWholeScreen = WholeScreen(kScreenWidth);

// Everything a backend needs to draw one frame. Only `changed` of the raster (and the
// pointer, when it moved) differs from the previous frame; a palette or border change
// marks the whole screen.
struct Frame {
  const Raster* raster = nullptr;
  int width = kScreenWidth;  // pixels across the screen, and of each raster row
  Palette palette{};
  std::uint8_t border = 0;
  PointerState pointer;
  ScreenRect changed = kWholeScreen;
};

struct InputEvent {
  enum class Kind {
    kKey,      // a key text (see the keyboard operations)
    kPointer,  // the mouse moved to x, y (screen pixels, may lie outside the screen)
    kButtons,  // the button mask changed: bit 0 left, 1 right, 2 middle
    kBreak,    // Ctrl+Break or Ctrl+C
    kClose,    // the window was closed
    kWake,     // work on another thread has something to show
  };
  Kind kind = Kind::kKey;
  std::string key;
  int x = 0;
  int y = 0;
  int buttons = 0;

  static InputEvent Of(Kind kind) {
    InputEvent e;
    e.kind = kind;
    return e;
  }
  static InputEvent KeyText(std::string text) {
    InputEvent e = Of(Kind::kKey);
    e.key = std::move(text);
    return e;
  }
  static InputEvent PointerAt(int x, int y) {
    InputEvent e = Of(Kind::kPointer);
    e.x = x;
    e.y = y;
    return e;
  }
  static InputEvent ButtonMask(int mask) {
    InputEvent e = Of(Kind::kButtons);
    e.buttons = mask;
    return e;
  }
};

// An error of the display system that makes the window unusable: the X protocol's
// error code and the request it answered.
struct DisplayFault {
  int error_code = 0;
  int request_code = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Takes the next pending input event without waiting.
  virtual bool NextEvent(InputEvent& event) = 0;
  // Blocks until an input event may be pending or the timeout has passed.
  virtual void WaitForEvent(std::int64_t timeout_us) = 0;
  // Monotonic time in microseconds.
  virtual std::int64_t NowUs() = 0;
  // Lets the given time pass.
  virtual void SleepUs(std::int64_t us) = 0;
  virtual void Present(const Frame& frame) = 0;
  // A square wave of the given frequency from start_us for on_us, then off_us of
  // silence. Tones never overlap: each starts when the previous one has ended.
  virtual void PlayTone(double hz, std::int64_t start_us, std::int64_t on_us, std::int64_t off_us) = 0;
  // Moves the real mouse so that its next movement continues from (x, y).
  virtual void WarpPointer(int x, int y) = 0;
  // The range the pointer is confined to. When it is a single row, the real mouse is
  // kept in the window and on that row, so that horizontal motion is always followed.
  virtual void ConfinePointer(const ScreenRect& /*range*/) {}
  // False when no mouse is attached; every pointer query then gives 0.
  virtual bool HasMouse() const { return true; }
  // May be called from any thread: ends a WaitForEvent soon with a kWake event.
  virtual void Wake() {}
  virtual void SetTitle(const std::string& /*title*/) {}
  // Why there is no sound, when there is none; empty while tones can be heard.
  virtual std::string SoundProblem() const { return {}; }
  // The fault that ended the window, if one did: the backend then gave a kClose event.
  virtual std::optional<DisplayFault> Fault() const { return std::nullopt; }
  // Silences sound and gives the display back.
  virtual void Close() = 0;
};

}  // namespace zemtar
