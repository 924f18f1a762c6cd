#include "explorer/atlas_drawing.h"

#include <algorithm>
#include <span>

#include "explorer/readout.h"
#include "page/model.h"
#include "render/view.h"

namespace zemtar {
namespace {

// In every palette 12 is light red, 13 light magenta, 14 yellow and 15 white.
constexpr int kMarkColour = 14;
constexpr int kRingColour = 15;
constexpr int kRingReach = 4;  // the ring's outer black frame, in pixels from the group
// The places past 2^64 - 1: light magenta lines, one in kHatchStep diagonals, which no
// page draws (its pixels are pairs of scattered dots).
constexpr int kHatchColour = 13;
constexpr int kHatchStep = 6;

std::size_t At(int x, int y) { return static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x); }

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

// The text's rows within `available` rows: with its start cut ("..." in its place) as
// little as it takes to fit, when that can be done.
std::vector<std::pair<std::size_t, std::size_t>> KeepEnd(Flat& flat, std::vector<std::pair<std::size_t, std::size_t>> rows,
                                                         std::size_t available) {
  for (std::size_t cut = 1; rows.size() > available && cut < flat.text.size(); ++cut) {
    Flat shorter;
    shorter.Add({{"...", flat.colours.front()}});
    shorter.text += flat.text.substr(cut);
    shorter.colours.insert(shorter.colours.end(), flat.colours.begin() + static_cast<std::ptrdiff_t>(cut), flat.colours.end());
    const auto shorter_rows = PanelRows(shorter.text);
    if (shorter_rows.size() <= available) {
      flat = std::move(shorter);
      rows = shorter_rows;
    }
  }
  return rows;
}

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

void AtlasDrawing::Render(const ViewState& view) {
  ring_.reset();
  picture_.assign(static_cast<std::size_t>(kScreenWidth) * kPageRows, 0);
  marked_.assign(picture_.size(), false);
  if (view.shown) {
    const AtlasPage& shown = *view.shown;
    if (view.colours == PageColours::kEveryPrime && lit_for_ != view.shown) {
      lit_ = EveryPrimeCodes(shown.page, shown.image);
      lit_for_ = view.shown;
    }
    picture_ = DrawView(shown.image, view.colours == PageColours::kEveryPrime ? lit_ : std::vector<std::uint8_t>{}, view.ox,
                        view.oy, view.zoom, kScreenWidth, kPageRows, kPlainColour);
    DrawMarks(view);
  }
  screen_ = picture_;
  if (view.page == kWideLastPage) Hatch(view);
  for (int sy = 0; sy < kPageRows; ++sy) {
    platform_.PutPixelRow(0, sy, std::span<const std::uint8_t>(screen_).subspan(At(0, sy), kScreenWidth));
  }
}

// A frame around each number of the last hit on the page.
void AtlasDrawing::DrawMarks(const ViewState& view) {
  for (const Wide m : view.marks) {
    const AtlasPlace place = WidePlaceOf(m);
    if (place.page != view.page) continue;
    const int x1 = (place.x - view.ox) * view.zoom - 1;
    const int x2 = (place.x + 2 - view.ox) * view.zoom;
    const int y1 = (place.row - view.oy) * view.zoom - 1;
    const int y2 = (place.row + 1 - view.oy) * view.zoom;
    const auto put = [&](int x, int y) {
      if (x >= 0 && x < kScreenWidth && y >= 0 && y < kPageRows) {
        picture_[At(x, y)] = kMarkColour;
        marked_[At(x, y)] = true;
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

// Diagonal lines over the places that hold no number, every kHatchStep screen pixels;
// the page's own pixels there are 0 and stay so in the picture.
void AtlasDrawing::Hatch(const ViewState& view) {
  for (int sy = 0; sy < kPageRows; ++sy) {
    const int py = std::min(view.oy + sy / view.zoom, kLastPageRow);
    for (int sx = 0; sx < kScreenWidth; ++sx) {
      const std::size_t at = At(sx, sy);
      if ((sx + sy) % kHatchStep != 0 || marked_[at] ||
          WideHoldsNumbers(view.page, std::min(view.ox + sx / view.zoom, kScreenWidth - 1), py)) {
        continue;
      }
      screen_[at] = kHatchColour;
    }
  }
}

// Black next to the group's pixels, two pixels of white, black again, as the web page
// rings its pair; the group's own pixels and a hit's marks stay as they are. Only the
// screen has it.
void AtlasDrawing::Ring(int zoom, int px, int py) {
  const std::optional<std::pair<int, int>> want = zoom == 1 ? std::optional{std::pair{px, py}} : std::nullopt;
  if (want == ring_) return;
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
  if (ring_) frame(*ring_, [&](int x, int y, int) { platform_.SetPixel(x, y, screen_[At(x, y)]); });
  ring_ = want;
  if (ring_) {
    frame(*ring_, [&](int x, int y, int d) {
      if (marked_[At(x, y)]) return;
      platform_.SetPixel(x, y, d == 1 || d == kRingReach ? 0 : kRingColour);
    });
  }
}

void AtlasDrawing::Line(int k, Parts parts) {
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
  auto& d = drawn_[static_cast<std::size_t>(k)];
  if (d == key) return;
  int column = 0;
  for (const auto& [text, colour] : parts) {
    platform_.DrawText8x8(PanelLineTop(k), kPanelLeft + 8 * column, colour, 0, text);
    column += static_cast<int>(text.size());
  }
  d = std::move(key);
}

void AtlasDrawing::RightLine(int k, const std::string& text, int colour) {
  Line(k, std::string(kPanelColumns - std::min<std::size_t>(kPanelColumns, text.size()), ' ') + text, colour);
}

void AtlasDrawing::Block(PanelBlock b, std::initializer_list<Parts> texts, bool keep_end) {
  int k = b.first;
  const int last = b.first + b.rows;
  for (const Parts& parts : texts) {
    Flat flat;
    flat.Add(parts);
    auto rows = PanelRows(flat.text);
    if (keep_end) rows = KeepEnd(flat, std::move(rows), static_cast<std::size_t>(last - k));
    for (const auto& [begin, end] : rows) {
      if (k >= last) break;
      Line(k++, flat.Row(begin, end));
    }
  }
  while (k < last) Line(k++, "", kPlainColour);
}

void AtlasDrawing::Legend(const std::string& quit, const std::string& prime) {
  const std::string legend_now = quit + '\0' + prime;
  if (legend_now == legend_) return;
  const int top = PanelLineTop(kLegendLine);
  const int prime_x = kPanelLeft + 8 * (kPanelColumns - 5);
  platform_.FillRectangle(kPanelLeft, top, kExploreScreenWidth - 1, top + 7, 0);
  platform_.DrawText8x8(top, prime_x - 80, kPlainColour, 0, quit);
  platform_.DrawText8x8(top, prime_x, kPrimeColour, 0, prime);
  legend_ = legend_now;
}

}  // namespace zemtar
