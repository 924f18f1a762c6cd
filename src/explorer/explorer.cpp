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

bool IsCursor(const std::string& key, char scan) { return key.size() == 2 && key[0] == '\0' && key[1] == scan; }

void SetRange(Platform& platform, int line_mode, int y) {
  if (line_mode == 1) {
    platform.SetPointerRange(0, y, kScreenWidth - 1, y);
  } else {
    platform.SetPointerRange(0, 0, kScreenWidth - 1, kLastPageRow);
  }
}

}  // namespace

void ExplorePage(Platform& platform, const PageTables& tables) {
  const std::array<int, 16> palette = BuildExplorerPalette();
  platform.SetPalette(palette);
  LoadPageAndLegend(platform);
  SetRange(platform, 0, 0);
  int x = kStartX;
  int y = kStartY;
  platform.SetPointerPosition(x, y);
  ShowReadout(platform, tables, x, y);
  int line_mode = 0;
  int toggle_request = 0;
  std::string last_key;

  for (;;) {
    if (last_key == "Q") return;
    const int position_sum = x + y;
    platform.ShowPointer();
    // Busy polling that compares only x + y with its value at the start, so a move
    // within one pixel pair, or one that keeps the sum, does not end it.
    for (;;) {
      if (x + y != position_sum) break;
      if (platform.QueryPointer(1) != 0) break;
      if (platform.IsKeyWaiting()) break;
      x = platform.QueryPointer(2);
      y = platform.QueryPointer(3);
      x -= x % 2;
      toggle_request = platform.QueryPointer(1);
      if (toggle_request > 0) break;
    }
    last_key = UpperCase(platform.PollKey());
    if (last_key == std::string(1, kEscape)) {
      toggle_request = 1;
    } else if (IsCursor(last_key, kCursorUp)) {
      if (y > 0) --y;
    } else if (IsCursor(last_key, kCursorDown)) {
      if (y < kLastPageRow) ++y;
    } else if (IsCursor(last_key, kCursorLeft)) {
      if (x > 1) x -= 2;
    } else if (IsCursor(last_key, kCursorRight)) {
      if (x < kScreenWidth - 2) x += 2;
    }
    if (toggle_request > 0) {
      line_mode = 1 - line_mode;
      toggle_request = 0;
    }
    SetRange(platform, line_mode, y);
    platform.SetPointerPosition(x, y);
    platform.HidePointer();
    ShowReadout(platform, tables, x, y);
    // The end of the last row lies beyond the page's content: push the pointer back.
    if (y == kLastPageRow && x >= kContentLimitX) {
      x = kContentLimitX - 2;
      platform.Beep();
      platform.SetPointerPosition(x, y);
      ShowReadout(platform, tables, x, y);
    }
  }
}

}  // namespace zemtar
