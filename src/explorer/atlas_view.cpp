#include "explorer/atlas_view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "atlas/find.h"
#include "atlas/index.h"
#include "atlas/numbers.h"
#include "live/live_atlas.h"
#include "render/png.h"
#include "render/view.h"
#include "explorer/readout.h"
#include "explorer/words.h"
#include "page/figures.h"
#include "page/masks.h"
#include "page/primality.h"
#include "platform/text.h"
#include "parallel/run.h"

namespace zemtar {
namespace {

// In every palette 12 is light red, 13 light magenta, 14 yellow and 15 white.
constexpr int kNoteColour = kPanelNoteColour;
constexpr int kMarkColour = 14;
constexpr int kRingColour = 15;
constexpr int kRingReach = 4;  // the ring's outer black frame, in pixels from the group
// The places past 2^64 - 1: light magenta lines, one in kHatchStep diagonals, which no
// page draws (its pixels are pairs of scattered dots).
constexpr int kHatchColour = 13;
constexpr int kHatchStep = 6;
constexpr int kMaxZoom = 16;
constexpr std::size_t kMaxTyped = 30;

constexpr char kEscape = 27;
const std::string kPageUp{'\0', 73};
const std::string kPageDown{'\0', 81};
const std::string kHome{'\0', 71};
const std::string kPanLeft{'\0', 115};
const std::string kPanRight{'\0', 116};
const std::string kPanUp{'\0', static_cast<char>(141)};
const std::string kPanDown{'\0', static_cast<char>(145)};

// Rows of the page that a zoomed view shows, the last one perhaps in part.
int VisibleRows(int zoom) { return (kPageRows + zoom - 1) / zoom; }
int MaxOriginX(int zoom) { return kScreenWidth - kScreenWidth / zoom; }
int MaxOriginY(int zoom) { return kPageRows - VisibleRows(zoom); }

std::string Text(std::string_view utf8) { return Utf8ToCp437(utf8); }

std::string PatternWord(Language l, const FindOptions& o) { return std::string(WordOf(l, PatternWordKey(o.kind, o.pattern))); }

// "Primzahlen 315.948  Zwillinge 29.705 ...": the figures of a page in the panel's words,
// two blanks apart.
std::string FiguresText(Language l, const PageStats& s, std::initializer_list<std::uint64_t PageStats::*> figures) {
  std::string text;
  for (const auto value : figures) {
    const PageFigure& f = FigureOf(value);
    text += (text.empty() ? "" : "  ") + std::string(WordOf(l, "figure." + std::string(f.key))) + " " + Number(l, s.*value);
  }
  return Text(text);
}

// A panel row in parts, each in its own colour.
using Parts = std::vector<std::pair<std::string, int>>;

Word ColoursName(PageColours c) {
  switch (c) {
    case PageColours::kTwins: return Word::kColoursTwins;
    case PageColours::kCodes: return Word::kColoursCodes;
    case PageColours::kEveryPrime: return Word::kColoursEveryPrime;
  }
  return Word::kColoursTwins;
}

// The two rows of the colour key: what lights a pixel and what its colour says.
std::array<Parts, 2> ColourKey(Language l, PageColours c) {
  const Parts name = {{Text(Say(l, Word::kColours, {Say(l, ColoursName(c))})), kPlainColour}};
  std::array<Parts, 2> key{name, {}};
  const auto add = [l](Parts& row, Word word, int colour = kPlainColour) { row.emplace_back(Text(Say(l, word)), colour); };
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

// A panel text's parts flattened to characters with a colour each, so that it can be
// broken into rows anywhere.
struct Flat {
  std::string text;
  std::vector<int> colours;
  void Add(const Parts& parts) {
    for (const auto& [t, colour] : parts) {
      text += t;
      colours.insert(colours.end(), t.size(), colour);
    }
  }
  // The characters begin..end in their colours, one part for each run of a colour.
  Parts Row(std::size_t begin, std::size_t end) const {
    Parts row;
    for (std::size_t i = begin; i < end; ++i) {
      if (row.empty() || row.back().second != colours[i]) row.emplace_back("", colours[i]);
      row.back().first += text[i];
    }
    return row;
  }
};

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> PanelRows(std::string_view text, std::size_t columns) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  if (columns == 0) return rows;
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  std::size_t pos = 0;
  while (pos < end) {
    if (end - pos <= columns) {
      rows.emplace_back(pos, end);
      break;
    }
    // A break at blank b ends the row before the blanks in front of b. Between two
    // items (two blanks or more) it is taken first, then between two words; a word
    // longer than a row is cut.
    std::size_t row_end = pos + columns;
    std::size_t next = row_end;
    bool found = false;
    for (const bool items : {true, false}) {
      for (std::size_t b = pos + columns; b > pos && !found; --b) {
        if (text[b] != ' ') continue;
        const bool two = text[b - 1] == ' ' || (b + 1 < text.size() && text[b + 1] == ' ');
        if (items && !two) continue;
        std::size_t e = b;
        while (e > pos && text[e - 1] == ' ') --e;
        if (e == pos) continue;
        row_end = e;
        next = b;
        found = true;
      }
      if (found) break;
    }
    rows.emplace_back(pos, row_end);
    pos = next;
    while (pos < end && text[pos] == ' ') ++pos;
  }
  return rows;
}

struct AtlasView::State {
  State(Platform& p, const ExploreOptions& o)
      : platform(p),
        options(o),
        page(o.page),
        landing(o.at),
        language(o.language),
        // One worker builds the pages for one reader, the window; with the page shown
        // and its two neighbours, at most eight pages are kept. Counting takes every
        // core but one, so that pages are built beside it; a count near 2^64 takes
        // minutes and cannot be stopped, so its thread is left to the end of the
        // process instead of holding up the window's closing.
        live(o.atlas, [this] { Woken(); },
             {.workers = 1, .pages_kept = 5, .primecount_threads = std::max(1, Cores() - 1), .detach_counting = true}),
        reader(live.NewReader()) {}

  // What the message row takes from the keys: nothing, a number to go to, a gap.
  enum class Input { kNone, kGoto, kGap };

  void Woken() {
    changed = true;
    platform.Wake();
  }

  // The page pixel under the screen pixel (x, y); px is the group's left pixel.
  std::pair<int, int> GroupAt(int x, int y) const {
    const int px = std::clamp(ox + x / zoom, 0, kScreenWidth - 1) & ~1;
    const int py = std::clamp(oy + y / zoom, 0, kLastPageRow);
    return {px, py};
  }
  // The screen position of the group (px, py), the view moved first when it is not
  // wholly in sight.
  void PointAt(int px, int py, int& x, int& y) {
    const int columns = kScreenWidth / zoom;
    const int rows = kPageRows / zoom;
    if (px < ox || px + 1 >= ox + columns) {
      ox = std::clamp(px - columns / 2, 0, MaxOriginX(zoom));
      page_dirty = true;
    }
    if (py < oy || py >= oy + rows) {
      oy = std::clamp(py - rows / 2, 0, MaxOriginY(zoom));
      page_dirty = true;
    }
    x = (px - ox) * zoom + (zoom > 1 ? zoom : 0);
    y = (py - oy) * zoom + zoom / 2;
  }

  // A message is about the page it was given on: another page clears it.
  void GoPage(std::uint64_t p) {
    if (p == page) return;
    page = p;
    landing.reset();
    page_dirty = true;
    message.clear();
  }

  void GoToNumber(std::uint64_t n, int& x, int& y) {
    const AtlasPlace place = AtlasPlaceOf(n);
    GoPage(place.page);
    PointAt(place.x, place.row, x, y);
  }

  void SetZoom(int z, int& x, int& y) {
    z = std::clamp(z, 1, kMaxZoom);
    if (z == zoom) return;
    const auto [px, py] = GroupAt(x, y);
    const int exact_px = std::clamp(ox + x / zoom, 0, kScreenWidth - 1);
    ox = std::clamp(exact_px - x / z, 0, MaxOriginX(z));
    oy = std::clamp(py - y / z, 0, MaxOriginY(z));
    zoom = z;
    page_dirty = true;
    PointAt(px, py, x, y);
  }

  // Moves the view's top left to (nx, ny), kept on the page.
  void MoveView(int nx, int ny) {
    nx = std::clamp(nx, 0, MaxOriginX(zoom));
    ny = std::clamp(ny, 0, MaxOriginY(zoom));
    if (nx == ox && ny == oy) return;
    ox = nx;
    oy = ny;
    page_dirty = true;
  }

  // A quarter of the view across or down.
  void Pan(int dx, int dy) {
    MoveView(ox + dx * std::max(1, kScreenWidth / zoom / 4), oy + dy * std::max(1, VisibleRows(zoom) / 4));
  }

  std::string Say(Word word, std::initializer_list<std::string_view> args = {}) const {
    return zemtar::Say(language, word, args);
  }
  std::string Number(std::uint64_t n) const { return zemtar::Number(language, n); }

  void Note(std::string text, int colour = kNoteColour) {
    message = Text(text);
    message_colour = colour;
  }

  // Where a search from the group at (px, py) starts: backwards below its first number,
  // forwards above its last; from past 2^64 - 1 (the end of the last page) at 2^64 - 1.
  std::uint64_t SearchFrom(bool backward, int px, int py) const {
    if (!HoldsNumbers(page, px, py)) return page >= kLastPage ? kLastNumber : AtlasGroupStart(page, px, py);
    const std::uint64_t start = AtlasGroupStart(page, px, py);
    return backward ? start : GroupEnd(start);
  }

  void StartSearch(FindKind kind, Pattern pattern, bool backward, int px, int py) {
    if (search) return;
    FindOptions o;
    o.kind = kind;
    o.pattern = pattern;
    o.min_gap = gap.value_or(0);
    o.backward = backward;
    // With the atlas's index a gap search reads only pages that can hold the gap.
    o.index = FolderIndex(options.atlas);
    const std::uint64_t from = SearchFrom(backward, px, py);
    // A gap the published maximal gaps prove absent from there is told at once, not searched for.
    FindQuery asked = o;
    asked.from = from;
    if (const std::optional<ImpossibleGap> none = ImpossibleGapOf(asked)) {
      const Problem problem =
          none->beyond_all ? MakeProblem(ProblemKind::kGapNeverBelow2To64, {o.min_gap, none->gap.gap, none->gap.prime})
                           : MakeProblem(ProblemKind::kGapNotBefore, {o.min_gap, none->below, none->gap.gap, none->gap.prime});
      Note(SayProblem(language, problem));
      return;
    }
    search_page = page;
    SearchJob::Events events;
    // The panel follows the search a few times a second.
    events.reached = [this, shown_at = std::chrono::steady_clock::now()](std::uint64_t) mutable {
      if (const auto now = std::chrono::steady_clock::now(); now - shown_at > std::chrono::milliseconds(250)) {
        shown_at = now;
        Woken();
      }
    };
    events.done = [this] { Woken(); };
    search = live.StartNext(std::move(o), from, std::move(events));
  }

  void CancelSearch() {
    if (!search) return;
    search.reset();
    Note(Say(Word::kSearchStopped));
  }

  // A finished search moves the pointer to its hit.
  void TakeSearchResult(int& x, int& y) {
    if (!search || !search->Done()) return;
    const std::unique_ptr<SearchJob> job = std::move(search);
    const FindOptions& o = job->Options();
    if (const std::optional<Problem> failed = job->WhatFailed()) {
      Note(SayProblem(language, MakeProblem(ProblemKind::kSearchFailed, {ProblemSentence(language, *failed)})));
    } else if (job->Found().empty()) {
      const bool of_gap = o.kind == FindKind::kGap;
      Note(Say(o.backward ? (of_gap ? Word::kNoneEarlierFeminine : Word::kNoneEarlier)
                          : (of_gap ? Word::kNoneLaterFeminine : Word::kNoneLater),
               {PatternWord(language, o)}));
    } else {
      const Hit& hit = job->Found().front();
      marks = hit.members;
      page_dirty = true;
      std::string text = PatternWord(language, o);
      if (o.kind == FindKind::kGap) {
        marks.push_back(hit.end);
        text = Say(Word::kGapHit, {text, Number(hit.Gap()), Number(hit.First()), Number(hit.end)});
      } else {
        text += " " + Number(hit.First());
        for (std::size_t i = 1; i < hit.members.size(); ++i) text += " +" + std::to_string(hit.members[i] - hit.First());
      }
      GoToNumber(hit.First(), x, y);
      Note(text);
    }
  }

  // A key while a number is typed: Escape ends it, Backspace takes a digit back,
  // Enter takes the number.
  void TakeTyped(const std::string& key, int& x, int& y) {
    if (key == std::string(1, kEscape)) {
      input = Input::kNone;
      message.clear();
    } else if (key == "\b") {
      if (!typed.empty()) typed.pop_back();
    } else if (key == "\r") {
      Entered(std::exchange(input, Input::kNone), x, y);
    } else if (key.size() == 1 && key[0] >= ' ' && key[0] < 127 && typed.size() < kMaxTyped) {
      typed += key;
    }
  }

  // The number typed: the smallest gap to look for, or the number to go to.
  void Entered(Input what, int& x, int& y) {
    std::string why;
    // The panel's own way of writing numbers, 1.000.000.000.039 or 1,000,000,000,039, is read too.
    std::optional<std::uint64_t> n = ReadTyped(language, typed, &why);
    if (what == Input::kGap && typed.empty() && gap) n = gap;
    if (!n) {
      Note(why);
    } else if (what == Input::kGap) {
      if (*n < 2 || *n > kNumbersPerAtlasPage) {
        Note(Say(Word::kGapRange, {Number(kNumbersPerAtlasPage)}));
      } else {
        gap = *n;
        const auto [px, py] = GroupAt(x, y);
        StartSearch(FindKind::kGap, Pattern::kTwin, gap_backward, px, py);
      }
    } else {
      marks.clear();
      page_dirty = true;
      GoToNumber(*n, x, y);
      Note(Say(Word::kGoneTo, {Number(*n)}));
    }
  }

  // The explorer's keys: pages, go to a number, the searches, colours, zoom, saving and
  // panning. False for a key it does not take.
  bool TakeCommand(const std::string& key, int& x, int& y) {
    const auto [px, py] = GroupAt(x, y);
    if (key == kPageUp) {
      if (page > 0) GoPage(page - 1);
    } else if (key == kPageDown) {
      if (page < kLastPage) GoPage(page + 1);
    } else if (key == kHome) {
      GoPage(0);
    } else if (key == "g" || key == "G") {
      input = Input::kGoto;
      typed.clear();
    } else if (key == "n" || key == "N") {
      StartSearch(FindKind::kPattern, Pattern::kQuadruplet, key == "N", px, py);
    } else if (key == "t" || key == "T") {
      StartSearch(FindKind::kPattern, Pattern::kTwin, key == "T", px, py);
    } else if (key == "l" || key == "L") {
      // The gap is asked each time, the last one offered for Enter.
      gap_backward = key == "L";
      input = Input::kGap;
      typed.clear();
    } else if (key.size() == 1 && (key[0] | 0x20) == kLanguageKey) {
      // The panel is drawn anew in the other language; a message stays in the language it was given in.
      language = NextLanguage(language);
    } else if (key == "p" || key == "P") {
      SetColours(colours == PageColours::kTwins   ? PageColours::kCodes
                 : colours == PageColours::kCodes ? PageColours::kEveryPrime
                                                  : PageColours::kTwins);
    } else {
      return TakeViewKey(key, x, y);
    }
    return true;
  }

  // Zoom, saving and panning.
  bool TakeViewKey(const std::string& key, int& x, int& y) {
    if (key == "+") {
      SetZoom(zoom * 2, x, y);
    } else if (key == "-") {
      SetZoom(zoom / 2, x, y);
    } else if (key == "0") {
      SetZoom(1, x, y);
    } else if (key == "s" || key == "S") {
      Save();
    } else if (key == kPanLeft || key == kPanRight || key == kPanUp || key == kPanDown) {
      Pan(key == kPanLeft ? -1 : key == kPanRight ? 1 : 0, key == kPanUp ? -1 : key == kPanDown ? 1 : 0);
    } else {
      return false;
    }
    return true;
  }

  void SetColours(PageColours c) {
    colours = c;
    platform.SetPalette(PaletteOf(c));
    page_dirty = true;
  }

  // The page's part of the screen. `picture` is the view with the marks of the last
  // hit, what S saves; the screen shows it with the places past 2^64 - 1 hatched, so
  // that they are not taken for places without primes, and at 1x with the ring around
  // the pointed group (Ring).
  void Render() {
    page_dirty = false;
    ring.reset();
    picture.assign(static_cast<std::size_t>(kScreenWidth) * kPageRows, 0);
    marked.assign(picture.size(), false);
    if (shown) {
      if (colours == PageColours::kEveryPrime && lit_for != shown) {
        lit = EveryPrimeCodes(shown->page, shown->image);
        lit_for = shown;
      }
      picture = DrawView(shown->image, colours == PageColours::kEveryPrime ? lit : std::vector<std::uint8_t>{}, ox, oy, zoom,
                         kScreenWidth, kPageRows, kPlainColour);
      for (const std::uint64_t m : marks) {
        if (m / kNumbersPerAtlasPage != page) continue;
        const AtlasPlace place = AtlasPlaceOf(m);
        const int x1 = (place.x - ox) * zoom - 1;
        const int x2 = (place.x + 2 - ox) * zoom;
        const int y1 = (place.row - oy) * zoom - 1;
        const int y2 = (place.row + 1 - oy) * zoom;
        const auto put = [&](int x, int y) {
          if (x >= 0 && x < kScreenWidth && y >= 0 && y < kPageRows) {
            const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x);
            picture[at] = kMarkColour;
            marked[at] = true;
          }
        };
        for (int x = x1; x <= x2; ++x) {
          put(x, y1);
          put(x, y2);
        }
        for (int y = y1; y <= y2; ++y) {
          put(x1, y);
          put(x2, y);
        }
      }
    }
    screen = picture;
    if (page == kLastPage) {
      // Diagonal lines over the places that hold no number, every kHatchStep screen
      // pixels; the page's own pixels there are 0 and stay so in the picture.
      for (int sy = 0; sy < kPageRows; ++sy) {
        const int py = std::min(oy + sy / zoom, kLastPageRow);
        for (int sx = 0; sx < kScreenWidth; ++sx) {
          const std::size_t at = static_cast<std::size_t>(sy) * kScreenWidth + static_cast<std::size_t>(sx);
          if ((sx + sy) % kHatchStep != 0 || marked[at] || HoldsNumbers(page, std::min(ox + sx / zoom, kScreenWidth - 1), py)) {
            continue;
          }
          screen[at] = kHatchColour;
        }
      }
    }
    for (int sy = 0; sy < kPageRows; ++sy) {
      platform.PutPixelRow(
          0, sy, std::span<const std::uint8_t>(screen).subspan(static_cast<std::size_t>(sy) * kScreenWidth, kScreenWidth));
    }
  }

  // The ring around the pointed group at 1x, where its two pixels are small: black next
  // to them, two pixels of white, black again, as the web page rings its pair; the
  // group's own pixels and a hit's marks stay as they are. Only the screen has it.
  void Ring(int px, int py) {
    const std::optional<std::pair<int, int>> want = zoom == 1 ? std::optional{std::pair{px, py}} : std::nullopt;
    if (want == ring) return;
    const auto frame = [&](const std::pair<int, int>& at, const auto& paint) {
      for (int d = 1; d <= kRingReach; ++d) {
        const int x1 = at.first - d;
        const int x2 = at.first + 1 + d;
        const int y1 = at.second - d;
        const int y2 = at.second + d;
        for (int x = x1; x <= x2; ++x) {
          for (int y = y1; y <= y2; ++y) {
            if ((x == x1 || x == x2 || y == y1 || y == y2) && x >= 0 && x < kScreenWidth && y >= 0 && y < kPageRows) {
              paint(x, y, d);
            }
          }
        }
      }
    };
    if (ring) {
      frame(*ring, [&](int x, int y, int) {
        platform.SetPixel(x, y, screen[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)]);
      });
    }
    ring = want;
    if (ring) {
      frame(*ring, [&](int x, int y, int d) {
        if (marked[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)]) return;
        platform.SetPixel(x, y, d == 1 || d == kRingReach ? 0 : kRingColour);
      });
    }
  }

  void Line(int k, std::string text, int colour) { Line(k, Parts{{std::move(text), colour}}); }

  // Draws row k in its parts, cut or filled to the row's width; a row drawn as it is
  // already is left alone.
  void Line(int k, Parts parts) {
    const std::size_t width = kPanelColumns;
    std::string key;
    std::size_t used = 0;
    for (auto& [text, colour] : parts) {
      text.resize(std::min(text.size(), width - used));
      used += text.size();
      key += text + '\0' + static_cast<char>(colour);
    }
    if (parts.empty()) parts.emplace_back("", kPlainColour);
    parts.back().first.resize(parts.back().first.size() + (width - used), ' ');
    key += std::string(width - used, ' ');
    auto& d = drawn[static_cast<std::size_t>(k)];
    if (d == key) return;
    int column = 0;
    for (const auto& [text, colour] : parts) {
      platform.DrawText8x8(PanelLineTop(k), kPanelLeft + 8 * column, colour, 0, text);
      column += static_cast<int>(text.size());
    }
    d = std::move(key);
  }

  // A text right-aligned in row k.
  void RightLine(int k, const std::string& text, int colour) {
    Line(k, std::string(kPanelColumns - std::min<std::size_t>(kPanelColumns, text.size()), ' ') + text, colour);
  }

  // The texts in the rows of block b, each from a row of its own, and the rows left
  // over blank. With keep_end a text too long for the block loses its start instead
  // of its end ("..." in its place), so that what a long path is about stays in view.
  void Block(PanelBlock b, std::initializer_list<Parts> texts, bool keep_end = false) {
    int k = b.first;
    const int last = b.first + b.rows;
    for (const Parts& parts : texts) {
      Flat flat;
      flat.Add(parts);
      auto rows = PanelRows(flat.text);
      if (keep_end) {
        const auto available = static_cast<std::size_t>(last - k);
        for (std::size_t cut = 1; rows.size() > available && cut < flat.text.size(); ++cut) {
          Flat shorter;
          shorter.Add({{"...", flat.colours.front()}});
          shorter.text += flat.text.substr(cut);
          shorter.colours.insert(shorter.colours.end(), flat.colours.begin() + static_cast<std::ptrdiff_t>(cut),
                                 flat.colours.end());
          const auto shorter_rows = PanelRows(shorter.text);
          if (shorter_rows.size() <= available) {
            flat = std::move(shorter);
            rows = shorter_rows;
          }
        }
      }
      for (const auto& [begin, end] : rows) {
        if (k >= last) break;
        Line(k++, flat.Row(begin, end));
      }
    }
    while (k < last) Line(k++, "", kPlainColour);
  }

  // The panel: the page and its numbers, the pointed group's candidates with their
  // indices, the page's figures, the message and the keys. It asks for the page's
  // count, and gives the group's facts.
  GroupFacts Panel(int px, int py) {
    PanelHead();
    const GroupFacts facts = live.Group(page, px, py, shown.get());
    for (int i = 0; i < 8; ++i) CandidateLine(facts, i);
    FigureLines();
    MessageLine();
    NoteLines(facts);
    const std::array<Parts, 2> key = ColourKey(language, colours);
    Block(kColourKeyBlock, {key[0], key[1]});
    Block(kCellKeyBlock, {Plain(Text(Say(Word::kCellKey)))});
    // The two texts of keys as items of one, so that the rows are filled.
    Block(kKeysBlock, {Plain(Text(Say(Word::kKeys1) + "  " + Say(Word::kKeys2)))});
    return facts;
  }

  static Parts Plain(std::string text, int colour = kPlainColour) { return {{std::move(text), colour}}; }

  // The head: the page, its zoom and how far it is built, and its numbers.
  void PanelHead() {
    std::string head = Say(Word::kPage, {Number(page)});
    if (zoom > 1) head += Say(Word::kZoom, {std::to_string(zoom)});
    if (!shown) {
      const auto rows = live.RowsBuilt(page);
      head += Say(Word::kBuilding, {std::to_string(rows.value_or(0) * 100 / kPageRows)});
    }
    Block(kHeadBlock, {Plain(Text(head))});
    Block(kNumbersBlock, {Plain(Text(Say(Word::kNumbers, {Number(FirstNumberOf(page)), Number(LastNumberOf(page))})))});
    // The legend in the panel's last row, in the language shown.
    Legend();
  }

  // Candidate i of the group, and below it what is known of it.
  void CandidateLine(const GroupFacts& facts, int i) {
    const CandidateFacts& c = facts.candidates[static_cast<std::size_t>(i)];
    std::string number = Number(c.number);
    std::string index;
    int colour = c.primality == Primality::kPrime ? kPrimeColour : kPlainColour;
    if (!c.exists) {
      // The end of the last page: these places hold no number.
      number = Text(Say(Word::kPastEnd));
    } else if (facts.first_of_atlas && i == 0) {
      // The slot of 1 names 2, 3 and 5, which have no bits of their own.
      number = "2  3  5";
      index = Text(Say(Word::kFirstThree));
      colour = kPrimeColour;
    } else if (c.primality == Primality::kUnknown) {
      // Until the page is built no candidate is known to be prime or not (a page whose
      // file was not used is built instead); past the page's end the numbers are the
      // next page's: not known here either.
      index = "?";
      colour = kPanelUnknownColour;
    } else if (c.primality == Primality::kPrime) {
      index = IndexText(c.index);
    }
    RightLine(kCandidateLine + 2 * i, number, colour);
    RightLine(kCandidateLine + 2 * i + 1, index, colour);
  }

  std::string IndexText(const PrimeIndex& index) const {
    switch (index.state) {
      case PrimeIndex::State::kKnown: return Text(Say(Word::kIndex, {Ordinal(language, index.value)}));
      case PrimeIndex::State::kFailed: return Text(Say(Word::kIndexNotCounted));
      case PrimeIndex::State::kCounting: return Text(Say(Word::kIndexCounting));
      case PrimeIndex::State::kNone: break;
    }
    return "";
  }

  // The page's figures, all of them in their rows, once the page is shown.
  void FigureLines() {
    if (!shown) {
      Block(kFiguresBlock, {});
      return;
    }
    const PageStats& s = live.Figures(*shown).stats;
    Block(kFiguresBlock, {Plain(FiguresText(language, s,
                                            {&PageStats::primes, &PageStats::twins, &PageStats::triplets, &PageStats::quadruplets,
                                             &PageStats::quintuplets, &PageStats::sextuplets, &PageStats::max_gap}) +
                                Text(Say(Word::kGapAfter)) + Number(s.max_gap_start))});
  }

  // The note on the page: a page file that was not used and why (a long path loses its
  // start), and the places past 2^64 - 1 when the pointer is on them.
  void NoteLines(const GroupFacts& facts) {
    std::string file;
    if (shown) {
      const PageFacts page_facts = live.Figures(*shown);
      if (!page_facts.error.empty()) {
        file = Text(page_facts.problem ? SayProblem(language, *page_facts.problem) : page_facts.error);
      }
    }
    const bool past_end = !facts.candidates.front().exists;
    if (past_end && !file.empty()) {
      Block(kNoteBlock, {Plain(Text(Say(Word::kPastEndNote)), kNoteColour), Plain(file, kNoteColour)}, true);
    } else if (past_end) {
      Block(kNoteBlock, {Plain(Text(Say(Word::kPastEndNote)), kNoteColour)});
    } else {
      Block(kNoteBlock, {Plain(file, kNoteColour)}, true);
    }
  }

  // The message row: what is being typed, the search under way, or the last message.
  void MessageLine() {
    if (input == Input::kGoto) {
      Block(kMessageBlock, {Plain(Text(Say(Word::kGoto)) + typed + "_")});
    } else if (input == Input::kGap) {
      // The gap last asked for is taken when Enter comes with nothing typed.
      const std::string prompt = gap ? Say(Word::kGapPromptLast, {Number(*gap)}) : Say(Word::kGapPrompt);
      Block(kMessageBlock, {Plain(Text(prompt) + typed + "_")});
    } else if (search) {
      Block(kMessageBlock, {Plain(Text(Say(Word::kSearching, {PatternWord(language, search->Options()),
                                                              Number(search->Reached().value_or(search_page))})),
                                  kNoteColour)});
    } else {
      Block(kMessageBlock, {Plain(message, message_colour)});
    }
  }

  // " Q=QUITT  PRIM" at the panel's bottom right, where zemtar0 has it below the page,
  // the prime word in the last five columns and the quit word ten columns before it.
  void Legend() {
    const std::string legend_now = Say(Word::kQuit) + '\0' + Say(Word::kPrime);
    if (legend_now == legend) return;
    const int top = PanelLineTop(kLegendLine);
    const int prime_x = kPanelLeft + 8 * (kPanelColumns - 5);
    platform.FillRectangle(kPanelLeft, top, kExploreScreenWidth - 1, top + 7, 0);
    platform.DrawText8x8(top, prime_x - 80, kPlainColour, 0, Say(Word::kQuit));
    platform.DrawText8x8(top, prime_x, kPrimeColour, 0, Say(Word::kPrime));
    legend = legend_now;
  }

  void Save() {
    std::string name = Say(Word::kPictureName) + std::to_string(page);
    if (zoom > 1) name += "-" + std::to_string(zoom) + "x-" + std::to_string(ox) + "-" + std::to_string(oy);
    name += ".png";
    // The page's part of the screen as Render drew it, without the hatching and the
    // ring that only the screen shows.
    if (page_dirty) Render();
    std::string why;
    const auto png = EncodePng(ImageView{picture.data(), kScreenWidth, kPageRows}, platform.CurrentPalette(), 1, &why,
                               PagePictureTexts(page, colours));
    if (png && ReplaceFileAtomically(options.pictures / name, *png, &why)) {
      Note(Say(Word::kSaved, {name}));
    } else {
      Note(Say(Word::kNotSaved, {why}));
    }
  }

  Platform& platform;
  ExploreOptions options;
  std::atomic<bool> changed{false};
  std::uint64_t page;
  // The number the pointer is put on once its page is shown: before that the mouse
  // may have moved the pointer (the window opening under it), and a page near 2^64
  // takes seconds to build. Another page given up for it.
  std::optional<std::uint64_t> landing;
  Language language;
  std::string legend;                      // the legend drawn at the top right
  std::shared_ptr<const AtlasPage> shown;  // the page on screen; nothing while it is prepared
  bool page_dirty = true;
  int zoom = 1;
  int ox = 0;  // the page pixel at the top left of the view
  int oy = 0;
  std::vector<std::uint64_t> marks;         // numbers of the last hit
  std::vector<std::uint8_t> picture;        // the view and the marks, rows of kScreenWidth
  std::vector<bool> marked;                 // the pixels of the marks in it
  std::vector<std::uint8_t> screen;         // the picture as the screen shows it, without the ring
  std::optional<std::pair<int, int>> ring;  // the group ringed on the screen
  Input input = Input::kNone;
  std::string typed;
  bool gap_backward = false;
  std::optional<std::uint64_t> gap;
  std::string message;
  int message_colour = kNoteColour;
  std::array<std::string, kPanelLines> drawn{};
  PageColours colours = PageColours::kTwins;
  std::vector<std::uint8_t> lit;  // the kEveryPrime codes of lit_for
  std::shared_ptr<const AtlasPage> lit_for;
  std::string title;
  int named_x = 0;  // where the last readout was taken
  int named_y = 0;
  int drag_x = -1;
  int drag_y = 0;
  int drag_ox = 0;
  int drag_oy = 0;
  std::uint64_t last_group = ~std::uint64_t{0};
  std::unique_ptr<SearchJob> search;
  std::uint64_t search_page = 0;  // the page shown when the search began
  // Last, so that their threads stop before the rest goes; the reader goes before
  // its atlas.
  LiveAtlas live;
  PageCache::Reader reader;
};

AtlasView::AtlasView(Platform& platform, const ExploreOptions& options) : s_(std::make_unique<State>(platform, options)) {}

AtlasView::~AtlasView() {
  if (s_->search) s_->search->RequestStop();
}

void AtlasView::Show(Platform& platform) {
  s_->SetColours(PageColours::kTwins);
  platform.FillRectangle(0, 0, platform.ScreenWidth() - 1, kScreenHeight - 1, 0);
  s_->legend.clear();
  // The first page is worth a short wait: the window then opens on it.
  s_->reader.WaitFor(s_->page, std::chrono::steady_clock::now() + std::chrono::seconds(1), {});
}

std::pair<int, int> AtlasView::Start() const {
  if (!s_->options.at) return {kStartX, kStartY};
  const AtlasPlace place = AtlasPlaceOf(*s_->options.at);
  return {place.x, place.row};
}

void AtlasView::Readout(Platform& platform, const int& x, const int& y) {
  State& s = *s_;
  const auto ready = s.reader.Get(s.page);
  if (ready != s.shown) {
    s.shown = ready;
    s.page_dirty = true;
  }
  if (s.page_dirty) s.Render();
  const std::string title = s.Say(Word::kTitle, {s.Number(s.page)});
  if (title != s.title) {
    platform.SetTitle(title);
    s.title = title;
  }
  const auto [px, py] = s.GroupAt(x, y);
  s.Ring(px, py);
  s.named_x = x;
  s.named_y = y;
  const GroupFacts facts = s.Panel(px, py);
  const bool moved = facts.start != s.last_group;
  s.last_group = facts.start;
  if (s.shown && moved && facts.HoldsQuadruplet()) platform.PlayMusicString(kQuadrupletTune);
}

void AtlasView::Step(Platform& /*platform*/, int dx, int dy, int& x, int& y) {
  State& s = *s_;
  auto [px, py] = s.GroupAt(x, y);
  const int last_x = kContentLimitX - 2;
  if (dx < 0) {
    if (px > 0) {
      px -= 2;
    } else if (py == 0 && s.page > 0) {
      s.GoPage(s.page - 1);
      px = last_x;
      py = kLastPageRow;
    }
  } else if (dx > 0) {
    if (py == kLastPageRow && px >= last_x) {
      if (s.page < kLastPage) {
        s.GoPage(s.page + 1);
        px = 0;
        py = 0;
      }
    } else if (px < kScreenWidth - 2) {
      px += 2;
    }
  } else if (dy < 0) {
    if (py > 0) {
      --py;
    } else if (s.page > 0) {
      s.GoPage(s.page - 1);
      py = kLastPageRow;
      px = std::min(px, last_x);
    }
  } else if (dy > 0) {
    if (py < kLastPageRow) {
      ++py;
    } else if (s.page < kLastPage) {
      s.GoPage(s.page + 1);
      py = 0;
    }
  }
  s.PointAt(px, py, x, y);
}

bool AtlasView::PushBack(int& x, int y) {
  State& s = *s_;
  const auto [px, py] = s.GroupAt(x, y);
  // The last page's blank rows past 2^64 - 1 may be pointed at: the panel says so.
  if (s.page >= kLastPage || py != kLastPageRow || px < kContentLimitX) return false;
  int new_y = y;
  s.PointAt(kContentLimitX - 2, py, x, new_y);
  return true;
}

bool AtlasView::TakeKey(Platform& /*platform*/, const std::string& key, int& x, int& y) {
  State& s = *s_;
  // A message stays until the next key.
  if (!key.empty() && s.input == State::Input::kNone) s.message.clear();
  s.TakeSearchResult(x, y);
  if (s.landing && s.reader.Get(s.page)) {
    s.GoToNumber(*std::exchange(s.landing, std::nullopt), x, y);
  }
  if (key.empty()) return false;
  if (s.input != State::Input::kNone) {
    s.TakeTyped(key, x, y);
    return true;
  }
  if (s.search && key == std::string(1, kEscape)) {
    s.CancelSearch();
    return true;
  }
  return s.TakeCommand(key, x, y);
}

void AtlasView::Buttons(Platform& platform, int mask, int& x, int& y) {
  State& s = *s_;
  if ((mask & 2) == 0 || s.zoom == 1) {
    s.drag_x = -1;
    return;
  }
  // A right-button drag moves the page with the pointer.
  const int qx = platform.QueryPointer(kPointerX);
  const int qy = platform.QueryPointer(kPointerY);
  if (s.drag_x < 0) {
    // The drag starts where the pointer was last named: motion that came with the
    // press already counts.
    s.drag_x = s.named_x;
    s.drag_y = s.named_y;
    s.drag_ox = s.ox;
    s.drag_oy = s.oy;
  }
  s.MoveView(s.drag_ox - (qx - s.drag_x) / s.zoom, s.drag_oy - (qy - s.drag_y) / s.zoom);
  x = qx - qx % 2;
  y = qy;
}

bool AtlasView::Changed() { return s_->changed.exchange(false); }

}  // namespace zemtar
