/*
 * Builds the texts of the explorer's panel and messages from facts handed in by the caller. A
 * method picks a Word, fills its places with numbers formatted for language_, the one field, and
 * returns the result; nothing is drawn or kept here. Text meant for panel rows goes through
 * PanelCodes after Say has put it together, while messages are returned as Say gives them. Texts
 * that need colours within a row come back as Parts, and a candidate carries its own colour.
 */
#include "explorer/panel_text.h"

#include "live/search_job.h"
#include "explorer/atlas_view.h"
#include "explorer/readout.h"
#include "explorer/view_state.h"
#include "page/figures.h"
#include "page/masks.h"
#include "page/model.h"
#include "page/problems.h"

namespace zemtar {
namespace {

std::string PatternWord(Language l, const FindOptions& o) { return std::string(WordOf(l, PatternWordKey(o.kind, o.pattern))); }

// "Primzahlen 315.948  Zwillinge 29.705 ...": the figures of a page in the panel's words,
// two blanks apart.
std::string FiguresText(Language l, const PageStats& s, std::initializer_list<std::uint64_t PageStats::*> figures) {
  // The two blanks between figures are where a panel block breaks a row first, so a name stays
  // with its number. Each name is looked up as "figure." plus the figure's key, so a figure added
  // to a list needs a word under that key.
  std::string text;
  for (const auto value : figures) {
    const PageFigure& f = FigureOf(value);
    text += (text.empty() ? "" : "  ") + std::string(WordOf(l, "figure." + std::string(f.key))) + " " + Number(l, s.*value);
  }
  return PanelCodes(text);
}

Word ColoursName(PageColours c) {
  switch (c) {
    case PageColours::kTwins: return Word::kColoursTwins;
    case PageColours::kCodes: return Word::kColoursCodes;
    case PageColours::kEveryPrime: return Word::kColoursEveryPrime;
  }
  // Reached only by a value that none of the cases names.
  return Word::kColoursTwins;
}

}  // namespace

Parts Plain(std::string text, int colour) { return {{std::move(text), colour}}; }

std::string PanelText::Say(Word word, std::initializer_list<std::string_view> args) const {
  // The qualification is needed: a plain Say would find this member, which takes no language, and
  // would not compile. Number below has the same need.
  return zemtar::Say(language_, word, args);
}

std::string PanelText::Number(std::uint64_t n) const { return zemtar::Number(language_, n); }

std::string PanelText::Full(Wide n) const { return WideNumber(language_, n); }

std::string PanelText::Title(std::uint64_t page) const { return Say(Word::kTitle, {Number(page)}); }

std::string PanelText::Head(std::uint64_t page, int zoom, std::optional<int> rows_built) const {
  std::string head = Say(Word::kPage, {Number(page)});
  if (zoom > 1) head += Say(Word::kZoom, {std::to_string(zoom)});
  // Multiplying before dividing keeps the fraction, and the division rounds down: with 469 rows,
  // 468 built give 46800 / 469 = 99, so 100 appears only when all the rows are there.
  if (rows_built) head += Say(Word::kBuilding, {std::to_string(*rows_built * 100 / kPageRows)});
  return PanelCodes(head);
}

std::string PanelText::Numbers(std::uint64_t page) const {
  return PanelCodes(Say(Word::kNumbers, {Full(WideFirstNumberOf(page)), Full(WideLastNumberOf(page))}));
}

// The order of the tests matters: a place without a number comes first, then the slot of 1, and
// only then what is known of primality. A composite matches no branch and keeps its number, an
// empty index and the plain colour.
PanelText::Candidate PanelText::CandidateOf(const GroupFacts& facts, int i) const {
  const CandidateFacts& c = facts.candidates[static_cast<std::size_t>(i)];
  Candidate line{Full(c.value), "", c.primality == Primality::kPrime ? kPrimeColour : kPlainColour};
  if (!c.exists) {
    // The end of the last page: these places hold no number.
    line.number = PanelCodes(Say(Word::kPastEnd));
  } else if (facts.first_of_atlas && i == 0) {
    // The slot of 1 names 2, 3 and 5, which have no bits of their own.
    line.number = "2  3  5";
    line.index = PanelCodes(Say(Word::kFirstThree));
    // Set by hand, because the colour chosen above follows the primality recorded for the slot,
    // not that of 2, 3 and 5. As this branch precedes the one for kUnknown, the three show as
    // primes even while the page is being built.
    line.colour = kPrimeColour;
  } else if (c.primality == Primality::kUnknown) {
    // Until the page is built no candidate is known to be prime or not (a page whose
    // file was not used is built instead); past the page's end the numbers are the
    // next page's: not known here either.
    line.index = "?";
    line.colour = kPanelUnknownColour;
  } else if (c.primality == Primality::kPrime) {
    line.index = IndexText(c.index);
  }
  return line;
}

std::string PanelText::IndexText(const PrimeIndex& index) const {
  switch (index.state) {
    case PrimeIndex::State::kKnown: return PanelCodes(Say(Word::kIndex, {Ordinal(language_, index.value)}));
    case PrimeIndex::State::kFailed: return PanelCodes(Say(Word::kIndexNotCounted));
    case PrimeIndex::State::kCounting: return PanelCodes(Say(Word::kIndexCounting));
    // A prime with no index state gets an empty text, unlike one being counted or one whose count
    // failed, which say so.
    case PrimeIndex::State::kNone: break;
  }
  return "";
}

std::string PanelText::Figures(const PageStats& s) const { return Figures(s, s.max_gap_start); }

std::string PanelText::Figures(const PageStats& s, Wide max_gap_start) const {
  // max_gap has to stay last in the list: the words of kGapAfter and the gap's start are appended
  // straight after it and read as its continuation.
  return FiguresText(language_, s,
                     {&PageStats::primes, &PageStats::twins, &PageStats::triplets, &PageStats::quadruplets,
                      &PageStats::quintuplets, &PageStats::sextuplets, &PageStats::max_gap}) +
         PanelCodes(Say(Word::kGapAfter)) + Full(max_gap_start);
}

// What is typed is appended after the conversion, as it stands, and the underscore marks where the
// next character goes.
std::string PanelText::GotoPrompt(const std::string& typed) const { return PanelCodes(Say(Word::kGoto)) + typed + "_"; }

std::string PanelText::GapPrompt(std::optional<std::uint64_t> last, const std::string& typed) const {
  // The gap last asked for is taken when Enter comes with nothing typed.
  const std::string prompt = last ? Say(Word::kGapPromptLast, {Number(*last)}) : Say(Word::kGapPrompt);
  return PanelCodes(prompt) + typed + "_";
}

std::string PanelText::Searching(const FindOptions& options, std::uint64_t reached) const {
  return PanelCodes(Say(Word::kSearching, {PatternWord(language_, options), Number(reached)}));
}

std::string PanelText::PastEndNote() const { return PanelCodes(Say(Word::kPastEndNote)); }

std::string PanelText::FileNote(const PageFacts& facts) const {
  // The error text alone decides whether there is a note. A problem, when present, is preferred
  // for the wording because it can be said in the panel's language; the error is shown as it is.
  if (facts.error.empty()) return "";
  return PanelCodes(facts.problem ? SayProblem(language_, *facts.problem) : facts.error);
}

// Row 0 opens with the name of the colouring. A colour's word is a part of its own, drawn in the
// colour it names, with plain parts between, so the order of the add calls is the order of
// reading.
std::array<Parts, 2> PanelText::ColourKey(PageColours c) const {
  const Parts name = {{PanelCodes(Say(Word::kColours, {Say(ColoursName(c))})), kPlainColour}};
  std::array<Parts, 2> key{name, {}};
  const auto add = [this](Parts& row, Word word, int colour = kPlainColour) { row.emplace_back(PanelCodes(Say(word)), colour); };
  switch (c) {
    case PageColours::kTwins:
      add(key[0], Word::kKeyTwins1);
      add(key[1], Word::kRed, 12);
      add(key[1], Word::kKeyTwins2);
      add(key[1], Word::kPurple, 13);
      add(key[1], Word::kKeyTwins3);
      add(key[1], Word::kYellow, 14);
      add(key[1], Word::kKeyTwins4);
      add(key[1], Word::kWhite, 15);
      add(key[1], Word::kKeyTwins5);
      break;
    case PageColours::kCodes:
      key[0].emplace_back(" ", kPlainColour);
      // Each code is written in the colour of the same number, so " 7" appears in colour 7; code 0
      // is left out.
      for (int code = 1; code < 16; ++code) key[0].emplace_back(" " + std::to_string(code), code);
      add(key[1], Word::kKeyCodes);
      break;
    case PageColours::kEveryPrime:
      add(key[0], Word::kKeyEveryPrime1);
      add(key[0], Word::kGrey, kLonePrimeCode);
      add(key[0], Word::kKeyEveryPrime2);
      add(key[1], Word::kGreen, kTwinPrimeCode);
      add(key[1], Word::kKeyEveryPrime3);
      break;
  }
  return key;
}

std::string PanelText::CellKey() const { return PanelCodes(Say(Word::kCellKey)); }

// Joined by two blanks, so that the seam is also a place where the block may break a row.
std::string PanelText::Keys() const { return PanelCodes(Say(Word::kKeys1) + "  " + Say(Word::kKeys2)); }

std::string PanelText::QuitWord() const { return Say(Word::kQuit); }

std::string PanelText::PrimeWord() const { return Say(Word::kPrime); }

std::string PanelText::Problem(const zemtar::Problem& problem) const { return SayProblem(language_, problem); }

std::string PanelText::ImpossibleGapNote(std::uint64_t min_gap, const ImpossibleGap& none) const {
  // The arguments fill the message's places by position. Only kGapNotBefore has a bound to name,
  // so none.below stands second there and the gap and its prime move one place on.
  return Problem(none.beyond_all ? MakeProblem(ProblemKind::kGapNeverBelow2To64, {min_gap, none.gap.gap, none.gap.prime})
                                 : MakeProblem(ProblemKind::kGapNotBefore, {min_gap, none.below, none.gap.gap, none.gap.prime}));
}

std::string PanelText::SearchStopped() const { return Say(Word::kSearchStopped); }

std::string PanelText::NoneFound(const FindOptions& o) const {
  // The German word for a gap is feminine, so "none" needs another form than for the other
  // patterns.
  const bool of_gap = o.kind == FindKind::kGap;
  return Say(o.backward ? (of_gap ? Word::kNoneEarlierFeminine : Word::kNoneEarlier)
                        : (of_gap ? Word::kNoneLaterFeminine : Word::kNoneLater),
             {PatternWord(language_, o)});
}

std::string PanelText::HitNote(const FindOptions& o, const Hit& hit) const {
  std::string text = PatternWord(language_, o);
  if (o.kind == FindKind::kGap) return Say(Word::kGapHit, {text, Number(hit.Gap()), Number(hit.First()), Number(hit.end)});
  text += " " + Number(hit.First());
  // Later members are given as distances from the first: 11, 13, 17, 19 read "11 +2 +6 +8" after
  // the pattern's word.
  for (std::size_t i = 1; i < hit.members.size(); ++i) text += " +" + std::to_string(hit.members[i] - hit.First());
  return text;
}

std::string PanelText::PublishedGapNote(std::uint64_t gap, Wide first, Wide end) const {
  // Only the kind is set, which is enough to get the same word for a gap as HitNote; the ends go
  // through Full because they are Wide.
  FindOptions o;
  o.kind = FindKind::kGap;
  return Say(Word::kGapHit, {PatternWord(language_, o), Number(gap), Full(first), Full(end)});
}

std::string PanelText::GapRange() const { return Say(Word::kGapRange, {Number(kNumbersPerAtlasPage)}); }

std::string PanelText::GoneTo(Wide n) const { return Say(Word::kGoneTo, {Full(n)}); }

std::string PanelText::SearchPast2To64() const { return Say(Word::kSearchPast2To64); }

std::string PanelText::PictureName(std::uint64_t page, int zoom, int ox, int oy) const {
  // std::to_string rather than Number keeps digit grouping out of the file name. Page 12 at zoom 4
  // with offsets 80 and 20 ends in "12-4x-80-20.png"; at zoom 1 the offsets are left out and the
  // name ends in "12.png".
  std::string name = Say(Word::kPictureName) + std::to_string(page);
  if (zoom > 1) name += "-" + std::to_string(zoom) + "x-" + std::to_string(ox) + "-" + std::to_string(oy);
  return name + ".png";
}

std::string PanelText::Saved(const std::string& name) const { return Say(Word::kSaved, {name}); }

std::string PanelText::NotSaved(const std::string& why) const { return Say(Word::kNotSaved, {why}); }

}  // namespace zemtar
