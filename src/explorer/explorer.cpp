/*
 * Runs the pointer loop into which a page view is plugged. Explore shows the view, then repeats
 * one turn: wait until a move, a button, a key or the view's own Changed ends the wait, offer the
 * key to the view first, apply line mode, and let the view name the place reached. x and y belong
 * to Explore and reach the view by reference, so Step, TakeKey, Buttons and PushBack can move the
 * pointer.
 */
#include "explorer/explorer.h"

#include <string>

#include "explorer/readout.h"

namespace zemtar {
namespace {

constexpr char kEscape = 27;
constexpr char kCursorUp = 72;
constexpr char kCursorDown = 80;
constexpr char kCursorLeft = 75;
constexpr char kCursorRight = 77;

// A cursor key is two characters, a zero and a scan code. The size test keeps a typed H, P, K or
// M, whose codes are the same 72, 80, 75 and 77, from counting as one.
bool IsCursor(const std::string& key, char scan) { return key.size() == 2 && key[0] == '\0' && key[1] == scan; }

void SetRange(Platform& platform, int line_mode, int y) {
  if (line_mode == 1) {
    platform.SetPointerRange(0, y, kScreenWidth - 1, y);
  } else {
    platform.SetPointerRange(0, 0, kScreenWidth - 1, kLastPageRow);
  }
}

// zemtar0's page: whatever the screen shows, read back pixel by pixel.
class ScreenPageView : public ExplorerView {
 public:
  explicit ScreenPageView(const PageTables& tables) : tables_(tables) {}
  void Show(Platform& platform) override {
    const std::array<int, 16> palette = BuildExplorerPalette();
    platform.SetPalette(palette);
    LoadPageAndLegend(platform);
  }
  void Readout(Platform& platform, const int& x, const int& y) override { ShowReadout(platform, tables_, x, y); }

 private:
  const PageTables& tables_;
};

}  // namespace

// x moves by 2 to stay even, since a group is two pixels wide; at either edge the call changes
// nothing.
void ExplorerView::Step(Platform& /*platform*/, int dx, int dy, int& x, int& y) {
  if (dy < 0 && y > 0) --y;
  if (dy > 0 && y < kLastPageRow) ++y;
  if (dx < 0 && x > 1) x -= 2;
  if (dx > 0 && x < kScreenWidth - 2) x += 2;
}

bool ExplorerView::PushBack(int& x, int y) {
  // The end of the last row lies beyond the page's content.
  if (y != kLastPageRow || x < kContentLimitX) return false;
  x = kContentLimitX - 2;
  return true;
}

void Explore(Platform& platform, ExplorerView& view) {
  view.Show(platform);
  SetRange(platform, 0, 0);
  auto [x, y] = view.Start();
  platform.SetPointerPosition(x, y);
  view.Readout(platform, x, y);
  int line_mode = 0;
  int toggle_request = 0;
  std::string last_key;

  for (;;) {
    if (last_key == "Q") return;
    const int position_sum = x + y;
    platform.ShowPointer();
    int buttons = 0;
    // Busy polling that compares only x + y with its value at the start, so a move
    // within one pixel pair, or one that keeps the sum, does not end it.
    for (;;) {
      if (x + y != position_sum) break;
      // A button still held from the turn before ends the wait here, with toggle_request at 0: the
      // view sees it, but line mode does not flip again.
      if ((buttons = platform.QueryPointer(kPointerButtons)) != 0) break;
      if (platform.IsKeyWaiting()) break;
      if (view.Changed()) break;
      x = platform.QueryPointer(kPointerX);
      y = platform.QueryPointer(kPointerY);
      x -= x % 2;
      buttons = platform.QueryPointer(kPointerButtons);
      toggle_request = buttons & view.LineModeButtons();
      if (toggle_request > 0) break;
    }
    const std::string key = platform.PollKey();
    last_key = UpperCase(key);
    // Clearing last_key keeps a Q the view has taken, as part of its own input, from ending the
    // loop at the top of the next turn.
    if (view.TakeKey(platform, key, x, y)) {
      last_key.clear();
    } else if (last_key == std::string(1, kEscape)) {
      toggle_request = 1;
    } else if (IsCursor(last_key, kCursorUp)) {
      view.Step(platform, 0, -1, x, y);
    } else if (IsCursor(last_key, kCursorDown)) {
      view.Step(platform, 0, 1, x, y);
    } else if (IsCursor(last_key, kCursorLeft)) {
      view.Step(platform, -1, 0, x, y);
    } else if (IsCursor(last_key, kCursorRight)) {
      view.Step(platform, 1, 0, x, y);
    }
    view.Buttons(platform, buttons, x, y);
    if (toggle_request > 0) {
      line_mode = 1 - line_mode;
      toggle_request = 0;
    }
    // Set from y after the step, so in line mode the up and down keys carry the confined row
    // along.
    SetRange(platform, line_mode, y);
    platform.SetPointerPosition(x, y);
    platform.HidePointer();
    view.Readout(platform, x, y);
    if (view.PushBack(x, y)) {
      platform.Beep();
      platform.SetPointerPosition(x, y);
      view.Readout(platform, x, y);
    }
  }
}

void ExplorePage(Platform& platform, const PageTables& tables) {
  ScreenPageView view(tables);
  Explore(platform, view);
}

}  // namespace zemtar
