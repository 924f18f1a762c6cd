// zemtar explore: any page of the atlas in the ZEMTAR0 window, with a panel below
// the page that names the pointed group in full, with prime indices, the page's
// figures and what the keys do; page keys, go-to-number, pattern jumps and zoom.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "explorer/explorer.h"
#include "platform/platform.h"

namespace zemtar {

// The screen of the atlas explorer: the page (rows 0 to 468) and a panel of 14 text
// rows of 10 pixels.
inline constexpr int kPanelLines = 14;
inline constexpr int kAtlasScreenHeight = 616;
inline constexpr int PanelLineTop(int line) { return kReadoutBandTop + 3 + 10 * line; }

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

// Opens the window and explores. Without a window it returns 1; when the user quits
// it ends the process with status 0, without waiting for a prime count still running.
int ExploreCommand(const ExploreOptions& options);

}  // namespace zemtar
