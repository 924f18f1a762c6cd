// What the atlas explorer's panel says, in the language shown: the head, the pointed
// group's candidates and their indices, the page's figures, the message row's prompts
// and messages, the notes, the colour key and the keys. Panel rows are in the panel's
// code page; messages are UTF-8, for ViewState::Note.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "live/search_job.h"
#include "explorer/words.h"
#include "live/facts.h"
#include "page/digits.h"
#include "page/stats.h"
#include "render/view.h"

namespace zemtar {

// A panel row in parts, each in its own colour.
using Parts = std::vector<std::pair<std::string, int>>;

// One text in one colour.
Parts Plain(std::string text, int colour);

class PanelText {
 public:
  explicit PanelText(Language language) : language_(language) {}

  std::string Say(Word word, std::initializer_list<std::string_view> args = {}) const;
  std::string Number(std::uint64_t n) const;
  // Any number up to psi13 - 1, past 2^64 - 1 too.
  std::string Full(Wide n) const;

  // The window's title.
  std::string Title(std::uint64_t page) const;
  // The page, its zoom and, while it is built, how far (rows_built of kPageRows).
  std::string Head(std::uint64_t page, int zoom, std::optional<int> rows_built) const;
  // The page's first and last number.
  std::string Numbers(std::uint64_t page) const;

  // Candidate i of the group, right-aligned in its row, and below it what is known of it.
  struct Candidate {
    std::string number;
    std::string index;
    int colour = 0;
  };
  Candidate CandidateOf(const GroupFacts& facts, int i) const;

  // The page's figures, all of them, two blanks apart.
  std::string Figures(const PageStats& stats) const;
  // The same with the largest gap's start in full (past 2^64 - 1 it is not in `stats`).
  std::string Figures(const PageStats& stats, Wide max_gap_start) const;

  // The message row while a number is typed, while a gap is asked (the last one
  // offered), while a search runs.
  std::string GotoPrompt(const std::string& typed) const;
  std::string GapPrompt(std::optional<std::uint64_t> last, const std::string& typed) const;
  std::string Searching(const FindOptions& options, std::uint64_t reached) const;

  // The note that the places past 2^64 - 1 hold no number, and the words of a page
  // file that was not used (empty for none).
  std::string PastEndNote() const;
  std::string FileNote(const PageFacts& facts) const;

  // The two rows of the colour key: what lights a pixel and what its colour says.
  std::array<Parts, 2> ColourKey(PageColours colours) const;
  // What the cells at 8x and 16x show, and the keys (both texts as one, so that the
  // rows are filled).
  std::string CellKey() const;
  std::string Keys() const;
  // The legend's two words: quit, and the prime word.
  std::string QuitWord() const;
  std::string PrimeWord() const;

  // Messages, UTF-8.
  std::string Problem(const zemtar::Problem& problem) const;
  std::string ImpossibleGapNote(std::uint64_t min_gap, const ImpossibleGap& none) const;
  std::string SearchStopped() const;
  std::string NoneFound(const FindOptions& options) const;
  std::string HitNote(const FindOptions& options, const Hit& hit) const;
  // A gap from the published maximal gaps, as HitNote says a gap found.
  std::string PublishedGapNote(std::uint64_t gap, Wide first, Wide end) const;
  std::string GapRange() const;
  std::string GoneTo(Wide n) const;
  // A search asked for from a place past 2^64 - 1, where searches do not reach.
  std::string SearchPast2To64() const;
  // The name S saves the view under, and what it says afterwards.
  std::string PictureName(std::uint64_t page, int zoom, int ox, int oy) const;
  std::string Saved(const std::string& name) const;
  std::string NotSaved(const std::string& why) const;

 private:
  std::string IndexText(const PrimeIndex& index) const;

  Language language_;
};

}  // namespace zemtar
