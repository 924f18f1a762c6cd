#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "platform/glyphs.h"

namespace zemtar {
namespace {

constexpr std::size_t kKeyQueueLimit = 16;          // typed-ahead keys kept, as a PC keyboard buffer
constexpr std::int64_t kFrameUs = 16'667;            // at most one presented frame per display refresh
constexpr std::int64_t kIdleWaitUs = 100'000;        // longest single wait for input while idle
constexpr std::int64_t kWaitSliceUs = 2'000;         // granularity of timed waits
constexpr int kBeepDivisor = 1492;
constexpr int kBeepTicks = 144;
constexpr int kBeepReturnSystemTicks = 8;
constexpr int kMusicWholeNoteTicks = 1165;           // at 120 quarter notes per minute
constexpr int kMusicReturnTicks = 10;                // music returns when this much of a tone remains
constexpr int kOctaveZeroCDivisor = 18078;
constexpr std::size_t kButtonQueueLimit = 16;       // mask changes kept behind an unseen one

std::uint8_t Colour(int colour) { return static_cast<std::uint8_t>(colour & 0x0F); }

std::int64_t Us(double us) { return static_cast<std::int64_t>(std::llround(us)); }

// Semitone of a note letter within an octave that starts at C.
int Semitone(char letter) {
  switch (letter) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    default: return 11;  // 'B'
  }
}

}  // namespace

Platform::Platform(Backend& backend, std::filesystem::path directory, int screen_height)
    : backend_(backend), directory_(std::move(directory)), height_(std::clamp(screen_height, kScreenHeight, kMaxScreenHeight)) {
  range_.y2 = height_ - 1;
  changed_ = WholeScreen(height_);
  last_present_us_ = backend_.NowUs();
}

Platform::~Platform() { CloseAllFiles(); }

// ---------------------------------------------------------------- display

void Platform::Touch(const ScreenRect& area) {
  ++output_epoch_;
  changed_ = Union(changed_, area);
}

bool Platform::FramePending() const { return !changed_.Empty() || !(Pointer() == presented_pointer_); }

void Platform::Present(bool force) {
  if (!FramePending()) return;
  const std::int64_t now = backend_.NowUs();
  if (!force && now - last_present_us_ < kFrameUs) return;
  Frame frame;
  frame.raster = &raster_;
  frame.height = height_;
  frame.palette = palette_;
  frame.border = border_;
  frame.pointer = Pointer();
  frame.changed = changed_;
  backend_.Present(frame);
  changed_ = ScreenRect{};
  presented_pointer_ = frame.pointer;
  last_present_us_ = now;
}

void Platform::ClearScreen() {
  // Nothing of the console shows before the graphics page opens; clearing the
  // page is all that remains to do.
  raster_.fill(0);
  Touch(WholeScreen(height_));
}

void Platform::SetGraphicsMode() {
  raster_.fill(0);
  palette_ = kDefaultPalette;
  border_ = 0;
  cursor_row_ = 1;
  cursor_column_ = 1;
  text_colour_ = 15;
  Touch(WholeScreen(height_));
  Present(true);
}

void Platform::SetPalette(std::span<const int, 16> values) {
  Palette next{};
  for (std::size_t i = 0; i < 16; ++i) next[i] = static_cast<std::uint8_t>(values[i] & 0x3F);
  ++output_epoch_;
  if (next == palette_ && border_ == next[0]) return;
  palette_ = next;
  border_ = palette_[0];
  Touch(WholeScreen(height_));
}

void Platform::SetPixel(int x, int y, int colour) {
  if (!OnScreen(x, y)) return;
  std::uint8_t& pixel = raster_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
  ++output_epoch_;
  if (pixel == Colour(colour)) return;
  pixel = Colour(colour);
  changed_ = Union(changed_, ScreenRect{x, y, x, y});
}

int Platform::ReadPixel(int x, int y) const {
  if (!OnScreen(x, y)) return 0;
  return raster_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

void Platform::PutPixelRow(int x, int y, std::span<const std::uint8_t> codes) {
  if (y < 0 || y >= height_) return;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::int64_t px = std::int64_t{x} + static_cast<std::int64_t>(i);
    if (px < 0) continue;
    if (px >= kScreenWidth) break;
    raster_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(px)] = Colour(codes[i]);
  }
  const std::int64_t last = std::int64_t{x} + static_cast<std::int64_t>(codes.size()) - 1;
  if (codes.empty() || last < 0 || x >= kScreenWidth) return;
  Touch({std::max(x, 0), y, static_cast<int>(std::min<std::int64_t>(last, kScreenWidth - 1)), y});
}

void Platform::DrawLine(int x1, int y1, int x2, int y2, int colour) {
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int x = x1;
  int y = y1;
  for (;;) {
    SetPixel(x, y, colour);
    if (x == x2 && y == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Platform::FillRectangle(int x1, int y1, int x2, int y2, int colour) {
  const ScreenRect r = ClipToScreen(x1, y1, x2, y2, height_);
  for (int y = r.y1; y <= r.y2; ++y) {
    for (int x = r.x1; x <= r.x2; ++x) {
      raster_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] = Colour(colour);
    }
  }
  if (!r.Empty()) Touch(r);
}

void Platform::SetTextCursor(int row, int column) {
  if (row < 1 || row > kTextRows || column < 1 || column > kTextColumns) {
    error_code_ = kErrIllegalFunctionCall;
    return;
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void Platform::SetTextColour(int colour) { text_colour_ = Colour(colour); }

void Platform::PaintCell(int row, int column, std::uint8_t byte) {
  const int left = (column - 1) * 8;
  const int top = (row - 1) * 16;
  const std::uint8_t* glyph = kGlyphs8x16[byte];
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 8; ++c) {
      const bool on = ((glyph[r] >> (7 - c)) & 1) != 0;
      raster_[static_cast<std::size_t>(top + r) * kScreenWidth + static_cast<std::size_t>(left + c)] =
          on ? static_cast<std::uint8_t>(text_colour_) : std::uint8_t{0};
    }
  }
  Touch({left, top, left + 7, top + 15});
}

void Platform::NextTextRow() {
  cursor_column_ = 1;
  if (cursor_row_ < kTextRows) {
    ++cursor_row_;
    return;
  }
  // Below the last row the text screen scrolls up by one text row.
  const auto text_end = raster_.begin() + kTextRows * 16 * kScreenWidth;
  std::copy(raster_.begin() + 16 * kScreenWidth, text_end, raster_.begin());
  std::fill(text_end - 16 * kScreenWidth, text_end, std::uint8_t{0});
  Touch(WholeScreen(height_));
}

void Platform::PrintText(std::string_view cp437) {
  Pump();
  CheckBreak();
  for (const char ch : cp437) {
    PaintCell(cursor_row_, cursor_column_, static_cast<std::uint8_t>(ch));
    if (++cursor_column_ > kTextColumns) NextTextRow();
  }
}

void Platform::PrintNewLine() { NextTextRow(); }

// ---------------------------------------------------------------- input

void Platform::Apply(const InputEvent& event) {
  ++input_epoch_;
  switch (event.kind) {
    case InputEvent::Kind::kKey:
      if (!event.key.empty() && keys_.size() < kKeyQueueLimit) keys_.push_back(event.key);
      break;
    case InputEvent::Kind::kPointer:
      raw_x_ = event.x;
      raw_y_ = event.y;
      break;
    case InputEvent::Kind::kButtons: {
      const int mask = event.buttons & 0x07;
      if (!backend_.HasMouse()) break;
      if (!pointer_used_) {
        buttons_ = mask;
      } else if (button_change_unseen_ || !button_changes_.empty()) {
        if (button_changes_.size() < kButtonQueueLimit) {
          button_changes_.push_back(mask);
        } else {
          button_changes_.back() = mask;  // a flood of clicks keeps its last state
        }
      } else if (mask != buttons_) {
        buttons_ = mask;
        button_change_unseen_ = true;
      }
      break;
    }
    case InputEvent::Kind::kBreak:
    case InputEvent::Kind::kClose:
      break_pending_ = true;
      break;
    case InputEvent::Kind::kWake:
      break;  // counts as input: the program looks again at what it waits for
  }
}

void Platform::Pump() {
  InputEvent event;
  while (backend_.NextEvent(event)) Apply(event);
  Present(false);
}

void Platform::IdleWait(int poll_kind) {
  if (poll_kind == idle_poll_kind_ && output_epoch_ == idle_output_mark_ && input_epoch_ == idle_input_mark_) {
    // Wait for input; a frame still to be shown cuts the wait short at its time.
    std::int64_t timeout = kIdleWaitUs;
    if (FramePending()) {
      const std::int64_t due = last_present_us_ + kFrameUs - backend_.NowUs();
      if (due <= 0) {
        Present(true);
      } else {
        timeout = due;
      }
    }
    backend_.WaitForEvent(timeout);
    Pump();
  }
  idle_poll_kind_ = poll_kind;
  idle_output_mark_ = output_epoch_;
  idle_input_mark_ = input_epoch_;
}

void Platform::CheckBreak() {
  if (!break_pending_) return;
  keys_.clear();
  throw ProgramEnd();
}

bool Platform::IsKeyWaiting() {
  Pump();
  if (keys_.empty() && !break_pending_) IdleWait(1);
  return !keys_.empty() || break_pending_;
}

std::string Platform::PollKey() {
  Pump();
  if (keys_.empty() && !break_pending_) IdleWait(2);
  CheckBreak();
  if (keys_.empty()) return {};
  // What the key answers is on the screen before the program acts on it.
  Present(true);
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

// ---------------------------------------------------------------- speaker

void Platform::WaitUntil(std::int64_t until_us) {
  for (;;) {
    Pump();
    const std::int64_t now = backend_.NowUs();
    if (now >= until_us) return;
    backend_.SleepUs(std::min(until_us - now, kWaitSliceUs));
  }
}

void Platform::QueueTone(double hz, std::int64_t on_us, std::int64_t off_us, std::int64_t& start_us) {
  start_us = std::max(backend_.NowUs(), speaker_free_at_us_);
  if (on_us > 0) backend_.PlayTone(hz, start_us, on_us, off_us);  // a pause only takes time
  speaker_free_at_us_ = start_us + on_us + off_us;
}

void Platform::Beep() {
  std::int64_t start = 0;
  QueueTone(kTimerHz / kBeepDivisor, Us(kBeepTicks * kMusicTickUs), 0, start);
  WaitUntil(start + Us(kBeepReturnSystemTicks * kSystemTickUs));
}

void Platform::PlayMusicString(std::string_view music) {
  // Understands the note language as far as a simple tune needs it: O (octave),
  // L (length), T (tempo), < and > (octave down, up), the notes A to G with # + -
  // and an optional length, P (pause). Blanks and ';' separate. Anything else
  // abandons the rest of the string with an illegal-function-call error.
  const std::string text = UpperCase(music);
  std::size_t i = 0;
  const auto number = [&](int fallback) {
    int value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000) {
      value = value * 10 + (text[i++] - '0');
      any = true;
    }
    return any ? value : fallback;
  };
  std::int64_t last_start = -1;
  int last_on = 0;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == ' ' || c == ';') continue;
    if (c == '>') {
      music_octave_ = std::min(music_octave_ + 1, 6);
    } else if (c == '<') {
      music_octave_ = std::max(music_octave_ - 1, 0);
    } else if (c == 'O' || c == 'L' || c == 'T') {
      const int value = number(-1);
      const bool ok = (c == 'O' && value >= 0 && value <= 6) || (c == 'L' && value >= 1 && value <= 64) ||
                      (c == 'T' && value >= 32 && value <= 255);
      if (!ok) {
        error_code_ = kErrIllegalFunctionCall;
        break;
      }
      (c == 'O' ? music_octave_ : c == 'L' ? music_length_ : music_tempo_) = value;
    } else if ((c >= 'A' && c <= 'G') || c == 'P') {
      int semitone = c == 'P' ? 0 : Semitone(c);
      if (c != 'P' && i < text.size() && (text[i] == '#' || text[i] == '+' || text[i] == '-')) {
        semitone += text[i++] == '-' ? -1 : 1;
      }
      const int length = number(music_length_);
      if (length < 1 || length > 64) {
        error_code_ = kErrIllegalFunctionCall;
        break;
      }
      const int ticks = kMusicWholeNoteTicks * 120 / music_tempo_ / length;
      const int on_ticks = c == 'P' ? 0 : ticks * 7 / 8;
      const double divisor = static_cast<double>(kOctaveZeroCDivisor >> music_octave_);
      const double hz = kTimerHz / divisor * std::pow(2.0, semitone / 12.0);
      std::int64_t start = 0;
      const std::int64_t on_us = Us(on_ticks * kMusicTickUs);
      const std::int64_t off_us = Us(ticks * kMusicTickUs) - on_us;
      QueueTone(hz, on_us, off_us, start);
      last_start = start;
      last_on = on_ticks;
    } else {
      error_code_ = kErrIllegalFunctionCall;
      break;
    }
  }
  if (last_start >= 0) {
    WaitUntil(last_start + Us(std::max(last_on - kMusicReturnTicks, 0) * kMusicTickUs));
  }
}

// ---------------------------------------------------------------- files

std::filesystem::path Platform::ResolveFile(std::string_view name) const {
  return ResolveCaseBlind(directory_, name, written_names_);
}

void Platform::AddWrittenName(std::string_view name) {
  if (std::find(written_names_.begin(), written_names_.end(), name) == written_names_.end()) {
    written_names_.emplace_back(name);
  }
}

std::filesystem::path Platform::ResolveForWriting(std::string_view name) {
  AddWrittenName(name);
  return ResolveFile(name);
}

FileHandle Platform::OpenRegularFile(std::string_view name) const { return zemtar::OpenRegularFile(ResolveFile(name)); }

void Platform::ProbeFile(std::string_view name) {
  FileHandle fd = OpenRegularFile(name);
  if (!fd) {
    switch (errno) {
      case ENOENT: {
        std::error_code ec;
        error_code_ = std::filesystem::is_directory(directory_, ec) ? kErrFileNotFound : kErrPathNotFound;
        break;
      }
      case ENOTDIR: error_code_ = kErrPathNotFound; break;
      case EMFILE:
      case ENFILE: error_code_ = kErrTooManyFiles; break;
      default: error_code_ = kErrPathFileAccess; break;
    }
    return;
  }
  open_files_.push_back(std::move(fd));
}

void Platform::CloseAllFiles() { open_files_.clear(); }

void Platform::EndProgram() {
  if (ended_) return;
  WaitUntil(speaker_free_at_us_);
  CloseAllFiles();
  ended_ = true;
  backend_.Close();
}

// ---------------------------------------------------------------- graphics kit

void Platform::DrawGraphicText(int y, int x, int colour, int font, int glyph_height, std::string_view cp437) {
  // Only the built-in 8x8 set exists; other font numbers draw nothing.
  if (font != 3) return;
  const int rows = std::clamp(glyph_height, 0, 8);
  for (std::size_t k = 0; k < cp437.size(); ++k) {
    const auto byte = static_cast<std::uint8_t>(cp437[k]);
    const std::uint8_t* glyph = kGlyphs8x8[byte & 0x7F];
    const int left = x + 8 * static_cast<int>(k);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < 8; ++c) {
        if (((glyph[r] >> (7 - c)) & 1) != 0) SetPixel(left + c, y + r, colour);
      }
    }
  }
}

void Platform::DrawText8x8(int y, int x, int colour, int background, std::string_view cp437) {
  for (std::size_t k = 0; k < cp437.size(); ++k) {
    const std::uint8_t* glyph = kGlyphs8x8[static_cast<std::uint8_t>(cp437[k])];
    const int left = x + 8 * static_cast<int>(k);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) SetPixel(left + c, y + r, ((glyph[r] >> (7 - c)) & 1) != 0 ? colour : background);
    }
  }
}

PointerState Platform::Pointer() const {
  PointerState state;
  state.visible = pointer_visible_;
  state.x = std::clamp(raw_x_, range_.x1, range_.x2);
  state.y = std::clamp(raw_y_, range_.y1, range_.y2);
  return state;
}

void Platform::ShowPointer() {
  if (!pointer_used_) {
    // From here on clicks count; whatever was clicked before stays behind.
    pointer_used_ = true;
    button_changes_.clear();
    button_change_unseen_ = false;
  }
  pointer_visible_ = true;
}

void Platform::HidePointer() { pointer_visible_ = false; }

void Platform::ThrottleHeldButton() {
  // A held button ends every polling pass at once; one such report per display
  // refresh is enough, and the time between is spent asleep.
  const std::int64_t now = backend_.NowUs();
  if (held_report_us_ >= 0 && now - held_report_us_ < kFrameUs) {
    backend_.SleepUs(held_report_us_ + kFrameUs - now);
  }
  held_report_us_ = backend_.NowUs();
  Pump();
}

int Platform::QueryPointer(int selector) {
  if (!backend_.HasMouse()) {
    Pump();
    return 0;
  }
  if (selector != 1) {
    Pump();
    const PointerState state = Pointer();
    return selector == 2 ? state.x : selector == 3 ? state.y : 0;
  }
  // While the pointer is shown, a button query takes no new input: a click that
  // arrives meanwhile is first seen by the query that follows the position queries,
  // so each click asks for a toggle. A held button is reported at the frame rate.
  if (!pointer_visible_) Pump();
  if (!button_change_unseen_ && button_changes_.empty() && buttons_ != 0) ThrottleHeldButton();
  if (!button_change_unseen_ && !button_changes_.empty()) {
    buttons_ = button_changes_.front();
    button_changes_.pop_front();
  }
  button_change_unseen_ = false;
  return buttons_;
}

void Platform::SetPointerPosition(int x, int y) {
  const int nx = std::clamp(x, range_.x1, range_.x2);
  const int ny = std::clamp(y, range_.y1, range_.y2);
  // The real mouse moves only when the position changes.
  if (nx == raw_x_ && ny == raw_y_) return;
  raw_x_ = nx;
  raw_y_ = ny;
  backend_.WarpPointer(raw_x_, raw_y_);
}

void Platform::SetPointerRange(int x1, int y1, int x2, int y2) {
  range_.x1 = std::clamp(std::min(x1, x2), 0, kScreenWidth - 1);
  range_.x2 = std::clamp(std::max(x1, x2), 0, kScreenWidth - 1);
  range_.y1 = std::clamp(std::min(y1, y2), 0, height_ - 1);
  range_.y2 = std::clamp(std::max(y1, y2), 0, height_ - 1);
  // The pointer itself is kept inside the new range.
  raw_x_ = std::clamp(raw_x_, range_.x1, range_.x2);
  raw_y_ = std::clamp(raw_y_, range_.y1, range_.y2);
  backend_.ConfinePointer({range_.x1, range_.y1, range_.x2, range_.y2});
}

}  // namespace zemtar
