// zemtar explore: any page of the atlas in the ZEMTAR0 window, with a panel beside
// the page that names the pointed group in full, with prime indices, the page's
// figures and what the keys do; page keys, go-to-number, pattern jumps and zoom.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "explorer/explorer.h"
#include "page/image.h"
#include "page/wide.h"
#include "platform/platform.h"
#include "render/view.h"
#include "words/words.h"

namespace zemtar {

// The screen of the atlas explorer: the page (640 x 469 at the left) and beside it a
// panel 320 pixels wide, in rows of 10 pixels of kPanelColumns columns of the 8x8 set.
// Twice its size, 1,920 x 960, fits a 1,920 x 1,080 desktop with its title bar and
// taskbar; 640 x 656, the page with the panel below it, took 1,312 rows at 2x.
inline constexpr int kPanelWidth = 320;
inline constexpr int kExploreScreenWidth = kScreenWidth + kPanelWidth;
static_assert(kExploreScreenWidth <= kMaxScreenWidth);
inline constexpr int kPanelLeft = kScreenWidth + 8;  // black between the page and the text
inline constexpr int kPanelColumns = 38;
inline constexpr int kPanelLines = 48;
inline constexpr int PanelLineTop(int line) { return 1 + 10 * line; }
static_assert(kPanelLeft + 8 * kPanelColumns <= kExploreScreenWidth);
static_assert(PanelLineTop(kPanelLines - 1) + 8 <= kScreenHeight);

// A run of panel rows that one or two texts share: a text wider than a row goes on
// in the next, broken between two-blank items first, then between words; what does
// not fit the run is cut.
struct PanelBlock {
  int first;
  int rows;
};
// The panel from the top: the page with its zoom and how far it is built, its numbers,
// the eight candidates of the pointed group (candidate i's number in row
// kCandidateLine + 2i, its index below it), the page's figures, the message (or
// what is typed, or the running search), the note on the page (a page file that was
// not used and why; the pointer past the atlas's end), the colour key, the cells at
// 8x and 16x, the keys (both texts as one) and, in the last row, the legend. The
// figures keep their rows whatever the note says: a note too long for its rows loses
// its start to "...".
inline constexpr PanelBlock kHeadBlock{0, 2};
// The numbers take a third row from about 10^23 on (two of 33 characters past 10^24).
inline constexpr PanelBlock kNumbersBlock{2, 3};
inline constexpr int kCandidateLine = 5;
inline constexpr PanelBlock kFiguresBlock{21, 5};
inline constexpr PanelBlock kMessageBlock{26, 3};
inline constexpr PanelBlock kNoteBlock{29, 4};
inline constexpr PanelBlock kColourKeyBlock{33, 6};
inline constexpr PanelBlock kCellKeyBlock{39, 3};
inline constexpr PanelBlock kKeysBlock{42, 5};
inline constexpr int kLegendLine = kPanelLines - 1;
static_assert(kNumbersBlock.first + kNumbersBlock.rows <= kCandidateLine && kCandidateLine + 16 <= kFiguresBlock.first &&
              kKeysBlock.first + kKeysBlock.rows <= kLegendLine);

// The rows a text of single-byte characters takes in rows of `columns`: the
// [begin, end) of each row's part of it, the blanks at a break left out.
std::vector<std::pair<std::size_t, std::size_t>> PanelRows(std::string_view text, std::size_t columns = kPanelColumns);

// The panel's colours: a prime, a candidate not prime, one not known yet (its page is
// being built or could not be read), and notes.
inline constexpr int kPanelPrimeColour = 12;
inline constexpr int kPanelUnknownColour = 13;
inline constexpr int kPanelNoteColour = 14;
inline constexpr int kPanelPlainColour = 15;

struct ExploreOptions {
  std::uint64_t page = 0;
  std::optional<Wide> at;  // the number to point at (its page is `page`)
  std::filesystem::path atlas = ".";
  std::filesystem::path pictures = ".";   // where S saves the view
  Language language = Language::kGerman;  // the panel's words; E switches
};

// The key that switches the panel between English and German.
inline constexpr char kLanguageKey = 'e';

// The atlas view of the explorer. Pages are prepared on worker threads; the view
// calls platform.Wake() when one has something new to show.
class AtlasView : public ExplorerView {
 public:
  AtlasView(Platform& platform, const ExploreOptions& options);
  ~AtlasView() override;

  void Show(Platform& platform) override;
  std::pair<int, int> Start() const override;
  void Readout(Platform& platform, const int& x, const int& y) override;
  void Step(Platform& platform, int dx, int dy, int& x, int& y) override;
  bool PushBack(int& x, int y) override;
  bool TakeKey(Platform& platform, const std::string& key, int& x, int& y) override;
  void Buttons(Platform& platform, int mask, int& x, int& y) override;
  int LineModeButtons() const override { return 1 | 4; }  // the right button drags
  bool Changed() override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace zemtar
