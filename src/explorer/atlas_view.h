// zemtar explore: any page of the atlas in the ZEMTAR0 window, with a panel below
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
#include "platform/platform.h"

namespace zemtar {

// The screen of the atlas explorer: the page (rows 0 to 468) and a panel of 18 text
// rows of 10 pixels.
inline constexpr int kPanelLines = 18;
inline constexpr int kAtlasScreenHeight = 656;
inline constexpr int PanelLineTop(int line) { return kReadoutBandTop + 3 + 10 * line; }
// Panel rows: the message (or what is typed, or the running search), the two rows
// of the colour key, the cells at 8x and 16x, and the two rows of keys.
inline constexpr int kMessageLine = 12;
inline constexpr int kKeyLine = 13;
inline constexpr int kCellKeyLine = 15;
inline constexpr int kHintLine = 16;

// The panel's colours: a prime, a candidate not prime, one not known yet (its page is
// being built or could not be read), and notes.
inline constexpr int kPanelPrimeColour = 12;
inline constexpr int kPanelUnknownColour = 13;
inline constexpr int kPanelNoteColour = 14;
inline constexpr int kPanelPlainColour = 15;

// What the page's colours show, cycled with P.
enum class PageColours {
  kTwins,       // the ZEMTAR0 palette: codes 12..15 bright, so a pixel lights when its twin pair is prime
  kCodes,       // all 16 codes in their own colours
  kEveryPrime,  // every pixel with a prime lit, those with a twin of any kind highlighted
};
// Under kEveryPrime: a pixel with primes but no twin among them, and one with a twin.
inline constexpr int kLonePrimeCode = 7;
inline constexpr int kTwinPrimeCode = 10;

// The 16 colours (6-bit EGA values) of each way of colouring.
std::array<int, 16> PaletteOf(PageColours colours);

// The codes the kEveryPrime view draws for page `page` (rows 0..468, 640 a row): 0
// where a pixel holds no prime, kTwinPrimeCode where one of its primes has a prime 2
// before or after it (also across groups and pages, 29/31 and 1/-1), and
// kLonePrimeCode otherwise. 1, marked on page 0, counts as no prime.
std::vector<std::uint8_t> EveryPrimeCodes(std::uint64_t page, const PageImage& image);

struct ExploreOptions {
  std::uint64_t page = 0;
  std::optional<std::uint64_t> at;  // the number to point at (its page is `page`)
  std::filesystem::path atlas = ".";
  std::filesystem::path pictures = ".";  // where S saves the view
};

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
