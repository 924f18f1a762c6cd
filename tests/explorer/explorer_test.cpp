// zemtar0's view of its page: the readout of a group, read back off the screen against
// trial division, and the navigation loop over the finished page, driven by a headless
// backend's script of keys, moves and clicks.
#include "explorer/explorer.h"

#include <gtest/gtest.h>

#include "explorer/readout.h"
#include "explorer/screen_file.h"
#include "pagefile/pcx.h"
#include "support/headless.h"
#include "support/page_file.h"
#include "support/readout.h"

namespace zemtar {
namespace {

using testing::ByTrialDivision;
using testing::CursorKey;
using testing::Numbers;
using testing::ReadoutColours;
using testing::ReadoutTexts;
using testing::Rig;

// One entry for each of the eight numbers of a group of 30 that 2, 3 and 5 do not divide. Colour
// 15 marks a number not shown as prime, 12 one that is.
const std::vector<int> kAllPlain(8, 15);

// A rig whose folder holds the finished page file.
struct PageRig : Rig {
  PageRig() { testing::WriteBytes(dir / "prime000.pcx", testing::PageFile()); }
  // Puts the page on the screen for tests that call ShowReadout directly, because the readout is
  // decoded from the pixels there. Session does not call it: ExplorePage loads the page itself.
  void LoadPage() { LoadPcxImage(platform, 0, 0, kPageFileReadName, 0); }
  const PageTables tables;
};

// ---------------------------------------------------------------- readout

TEST(Readout, TopLeftGroupNamesTwoThreeFive) {
  // The slot for residue 1 carries "2  3  5" in this group alone. It is coloured as prime like the
  // rest, so all eight entries are 12.
  PageRig rig;
  rig.LoadPage();
  ShowReadout(rig.platform, rig.tables, 0, 0);
  EXPECT_EQ(ReadoutTexts(rig.platform), (std::vector<std::string>{"2  3  5", " 7", " 11", " 13", " 17", " 19", " 23", " 29"}));
  EXPECT_EQ(ReadoutColours(rig.platform), std::vector<int>(8, 12));
  // A fatal check, so that the next line cannot index an empty list.
  ASSERT_EQ(rig.backend.Tones().size(), 1U);
  EXPECT_NEAR(rig.backend.Tones()[0].hz, 1056.9, 0.1);
}

TEST(Readout, GroupsOfTheFinishedPage) {
  struct Case {
    int x, y;
    std::int64_t base;
    std::vector<int> colours;
    bool tone;
  };
  // A row holds 320 groups of 30, so a base is y * 9600 + x / 2 * 30. For (456, 97) that is 931200
  // + 6840 = 938040. The finished page ends at 4500000, so (638, 468) lies on its blank end and is
  // expected plain without asking trial division.
  const Case cases[] = {
      {456, 97, 938040, {15, 15, 12, 12, 12, 12, 15, 15}, true},
      {478, 468, 4499970, kAllPlain, false},
      {638, 468, 4502370, kAllPlain, false},
      {0, 1, 9600, ByTrialDivision(9600), false},
      {300, 200, ScreenGroupBase(300, 200), ByTrialDivision(ScreenGroupBase(300, 200)), false},
  };
  for (const auto& c : cases) {
    // A fresh rig per case starts the tone count at zero and leaves no earlier band on the screen.
    PageRig rig;
    rig.LoadPage();
    ShowReadout(rig.platform, rig.tables, c.x, c.y);
    EXPECT_EQ(ReadoutTexts(rig.platform), Numbers(c.base)) << c.x << "," << c.y;
    EXPECT_EQ(ReadoutColours(rig.platform), c.colours) << c.x << "," << c.y;
    EXPECT_EQ(rig.backend.Tones().size(), c.tone ? 1U : 0U) << c.x << "," << c.y;
  }
}

TEST(Readout, LastNumberFillsItsColumnAndSparesTheLegend) {
  Rig rig;
  // Colour 3 stands in for the legend, so any pixel the readout writes from x = 519 on would show
  // up.
  rig.platform.FillRectangle(519, 469, 639, 479, 3);
  ShowReadout(rig.platform, PageTables{}, 638, 468);
  // The eighth column starts at 7 * 64 = 448 and its eight characters of 8 pixels end at 511. The
  // number is 4502370 + 29 = 4502399, seven digits after a space.
  EXPECT_EQ(testing::GraphicTextAt(rig.platform, 448, 471, 8), " 4502399");
  // An empty set means background only, as ColoursIn does not report colour 0.
  EXPECT_EQ(testing::ColoursIn(rig.platform, 512, 469, 518, 479), std::set<int>{});
  EXPECT_EQ(testing::ColoursIn(rig.platform, 519, 469, 639, 479), std::set<int>{3});
}

TEST(Readout, DecodesWhatTheScreenShows) {
  struct Case {
    int c1, c2;
    std::vector<int> colours;
    bool tone;
  };
  // The left pixel gives the first four numbers from its lowest bit up, the right pixel the last
  // four from its highest bit down. So 12/11 reads 0011 and 1011: the sixth number is plain, which
  // breaks the run of four in the middle and keeps the tone silent. With 12/12 those four are all
  // set and it sounds.
  const Case cases[] = {
      {9, 6, {12, 15, 15, 12, 15, 12, 12, 15}, false},
      {0, 8, {15, 15, 15, 15, 12, 15, 15, 15}, false},
      {0, 0, kAllPlain, false},
      {12, 12, {15, 15, 12, 12, 12, 12, 15, 15}, true},
      {12, 11, {15, 15, 12, 12, 12, 15, 12, 12}, false},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.platform.SetPixel(100, 50, c.c1);
    rig.platform.SetPixel(101, 50, c.c2);
    ShowReadout(rig.platform, PageTables{}, 100, 50);
    EXPECT_EQ(ReadoutColours(rig.platform), c.colours) << c.c1 << "/" << c.c2;
    // The numbers come from the position alone, whatever the pixels hold: row 50 gives 50 * 9600 =
    // 480000 and pair 50 gives 50 * 30 = 1500.
    EXPECT_EQ(ReadoutTexts(rig.platform), Numbers(480000 + 1500)) << c.c1 << "/" << c.c2;
    EXPECT_EQ(rig.backend.Tones().size(), c.tone ? 1U : 0U);
  }
}

TEST(Readout, RedrawingTheSameGroupGivesTheSameBand) {
  PageRig rig;
  rig.LoadPage();
  ShowReadout(rig.platform, rig.tables, 456, 97);
  const Raster first = rig.platform.Pixels();
  ShowReadout(rig.platform, rig.tables, 456, 97);
  // The whole raster is compared, so leftovers in the band or a changed page pixel would both
  // fail.
  EXPECT_EQ(rig.platform.Pixels(), first);
  // Each call sounds its own tone; showing the same group again does not suppress it.
  EXPECT_EQ(rig.backend.Tones().size(), 2U);
}

TEST(Readout, LegendIsDrawnEvenWithoutAPageFile) {
  Rig rig;
  // Fills the page area with a known colour, which must survive the failed load and then serves as
  // pixel data for the readout below.
  rig.platform.FillRectangle(0, 0, 639, 468, 14);
  LoadPageAndLegend(rig.platform);
  EXPECT_EQ(testing::GraphicTextAt(rig.platform, 520, 471, 8), " Q=QUITT");
  EXPECT_EQ(testing::ColoursIn(rig.platform, 520, 469, 599, 479), std::set<int>{15});
  EXPECT_EQ(testing::GraphicTextAt(rig.platform, 600, 471, 4), "PRIM");
  EXPECT_EQ(testing::ColoursIn(rig.platform, 600, 469, 639, 479), std::set<int>{12});
  EXPECT_EQ(testing::ColoursIn(rig.platform, 0, 0, 639, 468), std::set<int>{14});
  ShowReadout(rig.platform, PageTables{}, 2, 0);
  // Codes 14 and 14 decode as 0111 and 1110, whatever the numbers are.
  EXPECT_EQ(ReadoutColours(rig.platform), (std::vector<int>{15, 12, 12, 12, 12, 12, 12, 15}));
}

// ---------------------------------------------------------------- navigation

// Runs the explorer over the finished page with a script of steps.
struct Session : PageRig {
  // Blocks until the explorer ends, so the whole script must be queued beforehand. A ProgramEnd
  // leaves returned false, which lets a test tell a normal exit by "q" from an aborted run.
  void Run() {
    try {
      ExplorePage(platform, tables);
      returned = true;
    } catch (const ProgramEnd&) {
    }
  }
  // Wraps a check that needs no backend as a script step. Captured locals are used during Run, so
  // they must outlive it.
  std::function<void(HeadlessBackend&)> Check(std::function<void()> fn) {
    return [fn](HeadlessBackend&) { fn(); };
  }
  int x() const { return platform.Pointer().x; }
  int y() const { return platform.Pointer().y; }
  bool returned = false;
};

TEST(Explorer, StartsOnTheQuadrupletWithItsTone) {
  Session s;
  // Runs once the opening readout is on the screen, before any input has been given.
  s.backend.Then(s.Check([&] {
    EXPECT_EQ(s.x(), 456);
    EXPECT_EQ(s.y(), 97);
    EXPECT_TRUE(s.platform.Pointer().visible);
    EXPECT_EQ(ReadoutTexts(s.platform), Numbers(938040));
    EXPECT_EQ(ReadoutColours(s.platform), (std::vector<int>{15, 15, 12, 12, 12, 12, 15, 15}));
    EXPECT_EQ(s.backend.Tones().size(), 1U);
    EXPECT_EQ(testing::GraphicTextAt(s.platform, 520, 471, 8), " Q=QUITT");
    const std::array<int, 16> palette = BuildExplorerPalette();
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(s.platform.CurrentPalette()[i], palette[i]);
    EXPECT_EQ(s.platform.Range().y2, 468);
  }));
  s.backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  s.Run();
  EXPECT_TRUE(s.returned);
  EXPECT_FALSE(s.platform.Pointer().visible);
}

TEST(Explorer, CursorKeysStopAtTheBorders) {
  struct Case {
    int x, y;
    char scan;
    int want_x, want_y;
  };
  // Scan codes 75, 77, 72 and 80 are left, right, up and down. A horizontal step is 2 pixels, one
  // group, and a vertical step is one row. The first line of cases starts at each border, where
  // the position must stay.
  const Case cases[] = {
      {0, 50, 75, 0, 50},    {638, 50, 77, 638, 50}, {100, 0, 72, 100, 0},   {100, 468, 80, 100, 468},
      {100, 50, 75, 98, 50}, {100, 50, 77, 102, 50}, {100, 50, 72, 100, 49}, {100, 50, 80, 100, 51},
  };
  for (const auto& c : cases) {
    Session s;
    s.backend.Then([&](HeadlessBackend& b) { b.MoveTo(c.x, c.y); });
    s.backend.Then([&](HeadlessBackend&) {
      s.platform.FillRectangle(0, 469, 518, 479, 5);  // shows whether the band is redrawn
      s.backend.Key(CursorKey(c.scan));
    });
    s.backend.Then(s.Check([&] {
      EXPECT_EQ(s.x(), c.want_x) << c.x << "," << c.y << " key " << int{c.scan};
      EXPECT_EQ(s.y(), c.want_y) << c.x << "," << c.y << " key " << int{c.scan};
      // Entry 1 is the group's base plus 7: left from (100, 50) gives 480000 + 49 * 30 + 7 =
      // 481477. The band was painted over, so this also proves a redraw when the key could not
      // move the pointer.
      EXPECT_EQ(ReadoutTexts(s.platform)[1], Numbers(ScreenGroupBase(c.want_x, c.want_y))[1]);
    }));
    s.backend.Then([](HeadlessBackend& b) { b.Key("Q"); });
    s.Run();
    EXPECT_TRUE(s.returned);
  }
}

TEST(Explorer, MovesWithinOnePixelPairRedrawNothing) {
  Session s;
  s.backend.Then([&](HeadlessBackend& b) {
    s.platform.FillRectangle(0, 469, 518, 479, 5);
    b.MoveTo(457, 97);  // the right pixel of the same pair
  });
  s.backend.Then(s.Check([&] {
    EXPECT_EQ(testing::ColoursIn(s.platform, 0, 469, 518, 479), std::set<int>{5});
    // Only the opening tone; a redraw on this quadruplet would have added a second.
    EXPECT_EQ(s.backend.Tones().size(), 1U);
  }));
  s.backend.Then([](HeadlessBackend& b) { b.MoveTo(455, 97); });  // the previous pair
  s.backend.Then(s.Check([&] { EXPECT_EQ(ReadoutTexts(s.platform), Numbers(ScreenGroupBase(454, 97))); }));
  s.backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  s.Run();
  EXPECT_TRUE(s.returned);
}

TEST(Explorer, PushedOffTheBlankEndOfTheLastRow) {
  struct Case {
    int x, y;
    char scan;
    std::int64_t beyond;
  };
  // Right from (478, 468) reaches pair 240, base 4492800 + 7200 = 4500000, the first group past
  // the end. Down from (500, 467) lands on pair 250, base 4500300. Both must end on the last real
  // group, at x = 478.
  for (const Case c : {Case{478, 468, 77, 4500000}, Case{500, 467, 80, ScreenGroupBase(500, 468)}}) {
    Session s;
    std::vector<std::string> at_beep;
    std::vector<int> colours_at_beep;
    // The band is overwritten as soon as the pointer is pushed back, so the readout of the group
    // beyond can only be caught while the beep sounds. The limit of 900 Hz separates the beep,
    // near 800, from the quadruplet tone, near 1057.
    s.backend.OnTone([&](const ToneRecord& t) {
      if (t.hz < 900) {
        at_beep = ReadoutTexts(s.platform);
        colours_at_beep = ReadoutColours(s.platform);
      }
    });
    s.backend.Then([&](HeadlessBackend& b) { b.MoveTo(c.x, c.y); });
    s.backend.Then([&](HeadlessBackend& b) { b.Key(CursorKey(c.scan)); });
    s.backend.Then(s.Check([&] {
      EXPECT_EQ(at_beep, Numbers(c.beyond));
      EXPECT_EQ(colours_at_beep, kAllPlain);
      EXPECT_EQ(s.x(), 478);
      EXPECT_EQ(s.y(), 468);
      EXPECT_EQ(ReadoutTexts(s.platform), Numbers(4499970));
      EXPECT_EQ(ReadoutColours(s.platform), kAllPlain);
      // The opening tone and the beep. A failed ASSERT leaves only this lambda, so the script
      // still goes on to "q".
      ASSERT_EQ(s.backend.Tones().size(), 2U);
      EXPECT_NEAR(s.backend.Tones()[1].hz, 799.7, 0.1);
    }));
    s.backend.Then([](HeadlessBackend& b) { b.Key("q"); });
    s.Run();
    EXPECT_TRUE(s.returned);
  }
}

TEST(Explorer, EscapeConfinesThePointerToItsRow) {
  Session s;
  s.backend.Then([](HeadlessBackend& b) { b.Key("\x1B"); });
  s.backend.Then([&](HeadlessBackend& b) {
    EXPECT_EQ(s.platform.Range().y1, 97);
    EXPECT_EQ(s.platform.Range().y2, 97);
    // Asks for row 10 while the range is one row high: x follows, y is held at 97.
    b.MoveTo(300, 10);
  });
  s.backend.Then([&](HeadlessBackend& b) {
    EXPECT_EQ(s.x(), 300);
    EXPECT_EQ(s.y(), 97);
    EXPECT_EQ(ReadoutTexts(s.platform), Numbers(ScreenGroupBase(300, 97)));
    b.Key(CursorKey(80));  // the confining row moves with y
  });
  s.backend.Then([&](HeadlessBackend& b) {
    EXPECT_EQ(s.platform.Range().y1, 98);
    EXPECT_EQ(s.y(), 98);
    // The second Escape must restore the full range of rows, not just the row where confinement
    // began.
    b.Key("\x1B");
  });
  s.backend.Then([&](HeadlessBackend& b) {
    EXPECT_EQ(s.platform.Range().y1, 0);
    EXPECT_EQ(s.platform.Range().y2, 468);
    b.MoveTo(300, 10);
  });
  s.backend.Then(s.Check([&] { EXPECT_EQ(s.y(), 10); }));
  s.backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  s.Run();
  EXPECT_TRUE(s.returned);
}

TEST(Explorer, HeldButtonFlipsLineModeOnceWhileCyclesRepeat) {
  Session s;
  // The button is held for two seconds of the virtual clock.
  std::int64_t released_at = -1;
  // Releases the button from inside the polling, because the explorer is busy repeating cycles
  // while it is held. The value -1 means no release is pending, so the release is sent once.
  s.backend.OnPoll([&](HeadlessBackend& b, int) {
    if (released_at >= 0 && b.NowUs() >= released_at) {
      b.Buttons(0);
      released_at = -1;
    }
  });
  s.backend.Then([&](HeadlessBackend& b) {
    released_at = b.NowUs() + 2'000'000;
    b.Buttons(1);
  });
  s.backend.Then(s.Check([&] {
    EXPECT_EQ(s.platform.Range().y1, 97);  // line mode on: flipped exactly once
    EXPECT_EQ(s.platform.Range().y2, 97);
    // The pointer rests on the quadruplet, so every repeated readout sounds and the tones can
    // count the cycles.
    EXPECT_GT(s.backend.Tones().size(), 10U);  // the readout and its tone repeated
  }));
  s.backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  s.Run();
  EXPECT_TRUE(s.returned);
}

TEST(Explorer, EachQuickClickFlipsLineModeOnce) {
  // Press and release arrive together, one click or two at once.
  Session s;
  // Both changes happen before the explorer can poll again, so a loop that looked only at the
  // current button state would miss the click.
  const auto click = [](HeadlessBackend& b) {
    b.Buttons(1);
    b.Buttons(0);
  };
  s.backend.Then(click);
  s.backend.Then(s.Check([&] { EXPECT_EQ(s.platform.Range().y1, 97); }));
  s.backend.Then([&](HeadlessBackend& b) {
    click(b);
    click(b);
    b.MoveTo(10, 300);
  });
  s.backend.Then(s.Check([&] {
    // Had the two clicks been merged into one, line mode would be off and y1 would be 0.
    EXPECT_EQ(s.platform.Range().y1, 97);  // off and on again
    EXPECT_EQ(s.y(), 97);
    EXPECT_EQ(s.x(), 10);
  }));
  s.backend.Then(click);
  // A step of its own, so that the click has already lifted the confinement when the move to row
  // 300 arrives.
  s.backend.Then([&](HeadlessBackend& b) { b.MoveTo(10, 300); });
  s.backend.Then(s.Check([&] { EXPECT_EQ(s.y(), 300); }));
  s.backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  s.Run();
  EXPECT_TRUE(s.returned);
}

TEST(Explorer, OtherKeysOnlyRedrawAndTheCycleOfQRunsToTheEnd) {
  Session s;
  s.backend.Then([&](HeadlessBackend& b) {
    s.platform.FillRectangle(0, 469, 518, 479, 5);
    b.Key("a");
  });
  s.backend.Then(s.Check([&] {
    EXPECT_EQ(ReadoutTexts(s.platform), Numbers(938040));
    EXPECT_EQ(s.backend.Tones().size(), 2U);
    EXPECT_EQ(s.x(), 456);
  }));
  s.backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  s.Run();
  EXPECT_TRUE(s.returned);
  EXPECT_EQ(s.backend.Tones().size(), 3U);  // the cycle that took "q" still sounded
}

TEST(Explorer, MouseThatNeverAnswers) {
  Session s;
  // Without a mouse the polled position is (0, 0), which pulls the explorer away from its starting
  // group.
  s.backend.SetMouse(false);
  s.backend.Then(s.Check([&] {
    EXPECT_EQ(ReadoutTexts(s.platform)[0], "2  3  5");
    EXPECT_EQ(s.backend.Tones().size(), 2U);  // start, then the group at (0, 0)
  }));
  s.backend.Then([](HeadlessBackend& b) { b.Key(CursorKey(77)); });
  s.backend.Then(s.Check([&] {
    // The key showed (2, 0), and the next polling pass brought (0, 0) back.
    EXPECT_EQ(ReadoutTexts(s.platform)[0], "2  3  5");
    // The group at (2, 0) is silent, since 49 among 41, 43, 47 and 49 is not prime. The third tone
    // therefore comes from the return to (0, 0).
    EXPECT_EQ(s.backend.Tones().size(), 3U);
  }));
  s.backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  s.Run();
  EXPECT_TRUE(s.returned);
}

}  // namespace
}  // namespace zemtar
