#include "explorer/atlas_view.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include "page/numbers.h"
#include "page/wide_place.h"
#include "explorer/atlas_drawing.h"
#include "explorer/atlas_input.h"
#include "explorer/panel_text.h"
#include "explorer/readout.h"
#include "explorer/view_state.h"
#include "explorer/words.h"
#include "files/files.h"
#include "live/live_atlas.h"
#include "parallel/run.h"
#include "render/png.h"
#include "render/view.h"

namespace zemtar {

// The atlas view: the live atlas under it, the state its parts share, the keys and the
// mouse (AtlasInput), what the panel says (PanelText) and the drawing (AtlasDrawing);
// here the searches, saving, and the panel put together from its texts.
struct AtlasView::State final : AtlasActions {
  State(Platform& p, const ExploreOptions& o)
      : platform(p),
        options(o),
        view{.page = o.page, .landing = o.at, .language = o.language},
        input(view, *this),
        drawing(p),
        // One worker builds the pages for one reader, the window; with the page shown
        // and its two neighbours, at most eight pages are kept. Counting takes every
        // core but one, so that pages are built beside it; a count near 2^64 takes
        // minutes and cannot be stopped, so its thread is left to the end of the
        // process instead of holding up the window's closing.
        live(o.atlas, [this] { Woken(); },
             {.workers = 1, .pages_kept = 5, .primecount_threads = std::max(1, Cores() - 1), .detach_counting = true}),
        reader(live.NewReader()) {}

  void Woken() {
    changed = true;
    platform.Wake();
  }

  PanelText Words() const { return PanelText(view.language); }

  // Where a search from the group at (px, py) starts: backwards below its first number,
  // forwards above its last; from past psi13 - 1 (the end of the last page) at psi13 - 1.
  Wide SearchFrom(bool backward, int px, int py) const {
    const Wide start = WideGroupStart(view.page, px, py);
    if (!WideHoldsNumbers(view.page, px, py)) return view.page >= kWideLastPage ? kWideLastNumber : start;
    return backward ? start : WideGroupEnd(start);
  }

  void StartSearch(FindKind kind, Pattern pattern, bool backward, std::uint64_t min_gap, int px, int py) override {
    if (search) return;
    const Wide wide_from = SearchFrom(backward, px, py);
    if (kind == FindKind::kGap && !backward && JumpToPublishedGap(wide_from, min_gap)) return;
    // Searches run on libprimesieve's primes, which end at 2^64 - 1.
    if (wide_from > kLastNumber) {
      view.Note(Words().SearchPast2To64());
      return;
    }
    const auto from = static_cast<std::uint64_t>(wide_from);
    FindOptions o;
    o.kind = kind;
    o.pattern = pattern;
    o.min_gap = min_gap;
    o.backward = backward;
    // With the atlas's index a gap search reads only pages that can hold the gap.
    o.index = live.Index();
    // A gap the published maximal gaps prove absent from there is told at once, not searched for.
    FindQuery asked = o;
    asked.from = from;
    if (const std::optional<ImpossibleGap> none = ImpossibleGapOf(asked)) {
      view.Note(Words().ImpossibleGapNote(o.min_gap, *none));
      return;
    }
    search_page = view.page;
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

  // A gap the published maximal gaps past 2^64 name as the next one from `from`: the view
  // goes there (the pointer once its page is shown), the gap marked, without a search.
  bool JumpToPublishedGap(Wide from, std::uint64_t min_gap) {
    const std::optional<WideMaximalGap> g = LiveAtlas::PublishedGapPast2To64(from, min_gap);
    if (!g) return false;
    const Wide end = g->prime + g->gap;
    view.GoPage(WidePlaceOf(g->prime).page);
    view.landing = g->prime;
    view.marks = {g->prime, end};
    view.page_dirty = true;
    view.Note(Words().PublishedGapNote(g->gap, g->prime, end));
    return true;
  }

  bool Searching() const override { return search != nullptr; }

  void CancelSearch() override {
    if (!search) return;
    search.reset();
    view.Note(Words().SearchStopped());
  }

  // A finished search moves the pointer to its hit.
  void TakeSearchResult(int& x, int& y) {
    if (!search || !search->Done()) return;
    const std::unique_ptr<SearchJob> job = std::move(search);
    const FindOptions& o = job->Options();
    const PanelText words = Words();
    if (const std::optional<Problem> failed = job->WhatFailed()) {
      view.Note(words.Problem(MakeProblem(ProblemKind::kSearchFailed, {ProblemSentence(view.language, *failed)})));
    } else if (job->Found().empty()) {
      view.Note(words.NoneFound(o));
    } else {
      const Hit& hit = job->Found().front();
      view.marks.assign(hit.members.begin(), hit.members.end());
      view.page_dirty = true;
      if (o.kind == FindKind::kGap) view.marks.push_back(hit.end);
      const std::string text = words.HitNote(o, hit);
      view.GoToNumber(hit.First(), x, y);
      view.Note(text);
    }
  }

  void SetColours(PageColours c) override {
    view.colours = c;
    platform.SetPalette(PaletteOf(c));
    view.page_dirty = true;
  }

  void Render() {
    view.page_dirty = false;
    drawing.Render(view);
  }

  void Save() override {
    const PanelText words = Words();
    const std::string name = words.PictureName(view.page, view.zoom, view.ox, view.oy);
    // The page's part of the screen as Render drew it, without the hatching and the
    // ring that only the screen shows.
    if (view.page_dirty) Render();
    std::string why;
    const auto png = EncodePng(ImageView{drawing.Picture().data(), kScreenWidth, kPageRows}, platform.CurrentPalette(), 1, &why,
                               PagePictureTexts(view.page, view.colours));
    if (png && ReplaceFileAtomically(options.pictures / name, *png, &why)) {
      view.Note(words.Saved(name));
    } else {
      view.Note(words.NotSaved(why));
    }
  }

  // The panel: the page and its numbers, the pointed group's candidates with their
  // indices, the page's figures, the message and the keys. It asks for the page's
  // count, and gives the group's facts.
  GroupFacts Panel(int px, int py) {
    const PanelText words = Words();
    const std::optional<int> rows_built = view.shown ? std::nullopt : std::optional<int>(live.RowsBuilt(view.page).value_or(0));
    drawing.Block(kHeadBlock, {Plain(words.Head(view.page, view.zoom, rows_built), kPlainColour)});
    drawing.Block(kNumbersBlock, {Plain(words.Numbers(view.page), kPlainColour)});
    // The legend in the panel's last row, in the language shown.
    drawing.Legend(words.QuitWord(), words.PrimeWord());
    const GroupFacts facts = live.Group(view.page, px, py, view.shown.get());
    for (int i = 0; i < 8; ++i) {
      const PanelText::Candidate line = words.CandidateOf(facts, i);
      drawing.RightLine(kCandidateLine + 2 * i, line.number, line.colour);
      drawing.RightLine(kCandidateLine + 2 * i + 1, line.index, line.colour);
    }
    // The page's figures, all of them in their rows, once the page is shown.
    if (view.shown) {
      const PageFacts figures = live.Figures(*view.shown);
      drawing.Block(kFiguresBlock, {Plain(words.Figures(figures.stats, figures.numbers.max_gap_start), kPlainColour)});
    } else {
      drawing.Block(kFiguresBlock, {});
    }
    MessageLine(words);
    NoteLines(words, facts);
    const std::array<Parts, 2> key = words.ColourKey(view.colours);
    drawing.Block(kColourKeyBlock, {key[0], key[1]});
    drawing.Block(kCellKeyBlock, {Plain(words.CellKey(), kPlainColour)});
    drawing.Block(kKeysBlock, {Plain(words.Keys(), kPlainColour)});
    return facts;
  }

  // The message row: what is being typed, the search under way, or the last message.
  void MessageLine(const PanelText& words) {
    if (input.Open() == AtlasInput::Field::kGoto) {
      drawing.Block(kMessageBlock, {Plain(words.GotoPrompt(input.Typed()), kPlainColour)});
    } else if (input.Open() == AtlasInput::Field::kGap) {
      drawing.Block(kMessageBlock, {Plain(words.GapPrompt(input.LastGap(), input.Typed()), kPlainColour)});
    } else if (search) {
      const std::string searching = words.Searching(search->Options(), search->Reached().value_or(search_page));
      drawing.Block(kMessageBlock, {Plain(searching, kPanelNoteColour)});
    } else {
      drawing.Block(kMessageBlock, {Plain(view.message, view.message_colour)});
    }
  }

  // The note on the page: a page file that was not used and why (a long path loses its
  // start), and the places past 2^64 - 1 when the pointer is on them.
  void NoteLines(const PanelText& words, const GroupFacts& facts) {
    const std::string file = view.shown ? words.FileNote(live.Figures(*view.shown)) : "";
    const bool past_end = !facts.candidates.front().exists;
    if (past_end && !file.empty()) {
      drawing.Block(kNoteBlock, {Plain(words.PastEndNote(), kPanelNoteColour), Plain(file, kPanelNoteColour)}, true);
    } else if (past_end) {
      drawing.Block(kNoteBlock, {Plain(words.PastEndNote(), kPanelNoteColour)});
    } else {
      drawing.Block(kNoteBlock, {Plain(file, kPanelNoteColour)}, true);
    }
  }

  Platform& platform;
  ExploreOptions options;
  std::atomic<bool> changed{false};
  ViewState view;
  AtlasInput input;
  AtlasDrawing drawing;
  std::string title;
  Wide last_group = ~Wide{0};
  std::unique_ptr<SearchJob> search;
  std::uint64_t search_page = 0;  // the page shown when the search began
  // Last, so that their threads stop before the rest goes; the reader goes before
  // its atlas.
  LiveAtlas live;
  PageStore::Reader reader;
};

AtlasView::AtlasView(Platform& platform, const ExploreOptions& options) : s_(std::make_unique<State>(platform, options)) {}

AtlasView::~AtlasView() {
  if (s_->search) s_->search->RequestStop();
}

void AtlasView::Show(Platform& platform) {
  s_->SetColours(PageColours::kTwins);
  platform.FillRectangle(0, 0, platform.ScreenWidth() - 1, kScreenHeight - 1, 0);
  s_->drawing.ForgetLegend();
  // The first page is worth a short wait: the window then opens on it.
  s_->reader.WaitFor(s_->view.page, std::chrono::steady_clock::now() + std::chrono::seconds(1), {});
}

std::pair<int, int> AtlasView::Start() const {
  if (!s_->options.at) return {kStartX, kStartY};
  const AtlasPlace place = WidePlaceOf(*s_->options.at);
  return {place.x, place.row};
}

void AtlasView::Readout(Platform& platform, const int& x, const int& y) {
  State& s = *s_;
  ViewState& view = s.view;
  const auto ready = s.reader.Get(view.page);
  if (ready != view.shown) {
    view.shown = ready;
    view.page_dirty = true;
  }
  if (view.page_dirty) s.Render();
  const std::string title = s.Words().Title(view.page);
  if (title != s.title) {
    platform.SetTitle(title);
    s.title = title;
  }
  const auto [px, py] = view.GroupAt(x, y);
  s.drawing.Ring(view.zoom, px, py);
  s.input.Named(x, y);
  const GroupFacts facts = s.Panel(px, py);
  const bool moved = facts.first_number != s.last_group;
  s.last_group = facts.first_number;
  if (view.shown && moved && facts.HoldsQuadruplet()) platform.PlayMusicString(kQuadrupletTune);
}

void AtlasView::Step(Platform& /*platform*/, int dx, int dy, int& x, int& y) { s_->input.Step(dx, dy, x, y); }

bool AtlasView::PushBack(int& x, int y) { return s_->input.PushBack(x, y); }

bool AtlasView::TakeKey(Platform& /*platform*/, const std::string& key, int& x, int& y) {
  State& s = *s_;
  // A message stays until the next key.
  if (!key.empty() && s.input.Open() == AtlasInput::Field::kNone) s.view.message.clear();
  s.TakeSearchResult(x, y);
  if (s.view.landing && s.reader.Get(s.view.page)) {
    s.view.GoToNumber(*std::exchange(s.view.landing, std::nullopt), x, y);
  }
  if (key.empty()) return false;
  return s.input.TakeKey(key, x, y);
}

void AtlasView::Buttons(Platform& platform, int mask, int& x, int& y) { s_->input.Buttons(platform, mask, x, y); }

bool AtlasView::Changed() { return s_->changed.exchange(false); }

}  // namespace zemtar
