#include "explorer/atlas_input.h"

#include <algorithm>
#include <utility>

#include "explorer/panel_text.h"
#include "explorer/words.h"
#include "page/model.h"
#include "page/wide.h"

namespace zemtar {
namespace {

constexpr std::size_t kMaxTyped = 30;

constexpr char kEscape = 27;
const std::string kPageUp{'\0', 73};
const std::string kPageDown{'\0', 81};
const std::string kHome{'\0', 71};
const std::string kPanLeft{'\0', 115};
const std::string kPanRight{'\0', 116};
const std::string kPanUp{'\0', static_cast<char>(141)};
const std::string kPanDown{'\0', static_cast<char>(145)};

}  // namespace

bool AtlasInput::TakeKey(const std::string& key, int& x, int& y) {
  if (field_ != Field::kNone) {
    TakeTyped(key, x, y);
    return true;
  }
  if (actions_.Searching() && key == std::string(1, kEscape)) {
    actions_.CancelSearch();
    return true;
  }
  return TakeCommand(key, x, y);
}

// A key while a number is typed: Escape ends it, Backspace takes a digit back, Enter
// takes the number.
void AtlasInput::TakeTyped(const std::string& key, int& x, int& y) {
  if (key == std::string(1, kEscape)) {
    field_ = Field::kNone;
    view_.message.clear();
  } else if (key == "\b") {
    if (!typed_.empty()) typed_.pop_back();
  } else if (key == "\r") {
    Entered(std::exchange(field_, Field::kNone), x, y);
  } else if (key.size() == 1 && key[0] >= ' ' && key[0] < 127 && typed_.size() < kMaxTyped) {
    typed_ += key;
  }
}

// The number typed: the smallest gap to look for, or the number to go to.
void AtlasInput::Entered(Field what, int& x, int& y) {
  const PanelText words(view_.language);
  std::string why;
  if (what == Field::kGoto) {
    // Numbers go on to psi13 - 1, the end of the atlas.
    const std::optional<Wide> n = ReadTypedWide(view_.language, typed_, &why);
    if (!n) {
      view_.Note(why);
      return;
    }
    view_.marks.clear();
    view_.page_dirty = true;
    view_.GoToNumber(*n, x, y);
    view_.Note(words.GoneTo(*n));
    return;
  }
  // The panel's own way of writing numbers, 1.000.000.000.039 or 1,000,000,000,039, is read too.
  std::optional<std::uint64_t> n = ReadTyped(view_.language, typed_, &why);
  if (typed_.empty() && gap_) n = gap_;
  if (!n) {
    view_.Note(why);
  } else if (*n < 2 || *n > kNumbersPerAtlasPage) {
    view_.Note(words.GapRange());
  } else {
    gap_ = *n;
    const auto [px, py] = view_.GroupAt(x, y);
    actions_.StartSearch(FindKind::kGap, Pattern::kTwin, gap_backward_, *gap_, px, py);
  }
}

// The explorer's keys: pages, go to a number, the searches, colours, zoom, saving and
// panning. False for a key it does not take.
bool AtlasInput::TakeCommand(const std::string& key, int& x, int& y) {
  const auto [px, py] = view_.GroupAt(x, y);
  const std::uint64_t min_gap = gap_.value_or(0);
  if (key == kPageUp) {
    if (view_.page > 0) view_.GoPage(view_.page - 1);
  } else if (key == kPageDown) {
    if (view_.page < kWideLastPage) view_.GoPage(view_.page + 1);
  } else if (key == kHome) {
    view_.GoPage(0);
  } else if (key == "g" || key == "G") {
    field_ = Field::kGoto;
    typed_.clear();
  } else if (key == "n" || key == "N") {
    actions_.StartSearch(FindKind::kPattern, Pattern::kQuadruplet, key == "N", min_gap, px, py);
  } else if (key == "t" || key == "T") {
    actions_.StartSearch(FindKind::kPattern, Pattern::kTwin, key == "T", min_gap, px, py);
  } else if (key == "l" || key == "L") {
    // The gap is asked each time, the last one offered for Enter.
    gap_backward_ = key == "L";
    field_ = Field::kGap;
    typed_.clear();
  } else if (key.size() == 1 && (key[0] | 0x20) == kLanguageKey) {
    // The panel is drawn anew in the other language; a message stays in the language it was given in.
    view_.language = NextLanguage(view_.language);
  } else if (key == "p" || key == "P") {
    actions_.SetColours(view_.colours == PageColours::kTwins   ? PageColours::kCodes
                        : view_.colours == PageColours::kCodes ? PageColours::kEveryPrime
                                                               : PageColours::kTwins);
  } else {
    return TakeViewKey(key, x, y);
  }
  return true;
}

// Zoom, saving and panning.
bool AtlasInput::TakeViewKey(const std::string& key, int& x, int& y) {
  if (key == "+") {
    view_.SetZoom(view_.zoom * 2, x, y);
  } else if (key == "-") {
    view_.SetZoom(view_.zoom / 2, x, y);
  } else if (key == "0") {
    view_.SetZoom(1, x, y);
  } else if (key == "s" || key == "S") {
    actions_.Save();
  } else if (key == kPanLeft || key == kPanRight || key == kPanUp || key == kPanDown) {
    view_.Pan(key == kPanLeft ? -1 : key == kPanRight ? 1 : 0, key == kPanUp ? -1 : key == kPanDown ? 1 : 0);
  } else {
    return false;
  }
  return true;
}

void AtlasInput::Step(int dx, int dy, int& x, int& y) {
  auto [px, py] = view_.GroupAt(x, y);
  const int last_x = kContentLimitX - 2;
  if (dx < 0) {
    if (px > 0) {
      px -= 2;
    } else if (py == 0 && view_.page > 0) {
      view_.GoPage(view_.page - 1);
      px = last_x;
      py = kLastPageRow;
    }
  } else if (dx > 0) {
    if (py == kLastPageRow && px >= last_x) {
      if (view_.page < kWideLastPage) {
        view_.GoPage(view_.page + 1);
        px = 0;
        py = 0;
      }
    } else if (px < kScreenWidth - 2) {
      px += 2;
    }
  } else if (dy < 0) {
    if (py > 0) {
      --py;
    } else if (view_.page > 0) {
      view_.GoPage(view_.page - 1);
      py = kLastPageRow;
      px = std::min(px, last_x);
    }
  } else if (dy > 0) {
    if (py < kLastPageRow) {
      ++py;
    } else if (view_.page < kWideLastPage) {
      view_.GoPage(view_.page + 1);
      py = 0;
    }
  }
  view_.PointAt(px, py, x, y);
}

bool AtlasInput::PushBack(int& x, int y) {
  const auto [px, py] = view_.GroupAt(x, y);
  if (view_.page >= kWideLastPage || py != kLastPageRow || px < kContentLimitX) return false;
  int new_y = y;
  view_.PointAt(kContentLimitX - 2, py, x, new_y);
  return true;
}

void AtlasInput::Buttons(Platform& platform, int mask, int& x, int& y) {
  if ((mask & 2) == 0 || view_.zoom == 1) {
    drag_x_ = -1;
    return;
  }
  const int qx = platform.QueryPointer(kPointerX);
  const int qy = platform.QueryPointer(kPointerY);
  if (drag_x_ < 0) {
    // The drag starts where the pointer was last named: motion that came with the
    // press already counts.
    drag_x_ = named_x_;
    drag_y_ = named_y_;
    drag_ox_ = view_.ox;
    drag_oy_ = view_.oy;
  }
  view_.MoveView(drag_ox_ - (qx - drag_x_) / view_.zoom, drag_oy_ - (qy - drag_y_) / view_.zoom);
  x = qx - qx % 2;
  y = qy;
}

}  // namespace zemtar
