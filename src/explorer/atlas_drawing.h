// What the atlas explorer draws: the page's part of the screen (the view, the marks of
// the last hit, the hatching past 2^64 - 1, the ring around the pointed group at 1x)
// and the panel's rows, each drawn only when it changes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "explorer/atlas_view.h"
#include "explorer/panel_text.h"
#include "explorer/view_state.h"
#include "live/page.h"
#include "platform/platform.h"

namespace zemtar {

class AtlasDrawing {
 public:
  explicit AtlasDrawing(Platform& platform) : platform_(platform) {}

  // The page's part of the screen. Picture() is the view with the marks of the last
  // hit, what S saves; the screen shows it with the places past 2^64 - 1 hatched, so
  // that they are not taken for places without primes, and at 1x with the ring around
  // the pointed group (Ring).
  void Render(const ViewState& view);
  const std::vector<std::uint8_t>& Picture() const { return picture_; }
  // The ring around the pointed group (px, py) at 1x, where its two pixels are small;
  // none at other zooms.
  void Ring(int zoom, int px, int py);

  // Draws panel row k in its parts, cut or filled to the row's width; a row drawn as it
  // is already is left alone.
  void Line(int k, Parts parts);
  void Line(int k, std::string text, int colour) { Line(k, Parts{{std::move(text), colour}}); }
  // A text right-aligned in row k.
  void RightLine(int k, const std::string& text, int colour);
  // The texts in the rows of block b, each from a row of its own, and the rows left
  // over blank. With keep_end a text too long for the block loses its start instead
  // of its end ("..." in its place), so that what a long path is about stays in view.
  void Block(PanelBlock b, std::initializer_list<Parts> texts, bool keep_end = false);
  // " Q=QUITT  PRIM" at the panel's bottom right, where zemtar0 has it below the page,
  // the prime word in the last five columns and the quit word ten columns before it.
  void Legend(const std::string& quit, const std::string& prime);
  // The legend is drawn anew at the next call (the screen was cleared).
  void ForgetLegend() { legend_.clear(); }

 private:
  void DrawMarks(const ViewState& view);
  void Hatch(const ViewState& view);

  Platform& platform_;
  std::vector<std::uint8_t> picture_;        // the view and the marks, rows of kScreenWidth
  std::vector<bool> marked_;                 // the pixels of the marks in it
  std::vector<std::uint8_t> screen_;         // the picture as the screen shows it, without the ring
  std::optional<std::pair<int, int>> ring_;  // the group ringed on the screen
  std::array<std::string, kPanelLines> drawn_{};
  std::string legend_;             // the legend drawn at the bottom right
  std::vector<std::uint8_t> lit_;  // the kEveryPrime codes of lit_for_
  std::shared_ptr<const AtlasPage> lit_for_;
};

}  // namespace zemtar
