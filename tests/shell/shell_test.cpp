// zemtar0's front end without its window: the help screen line by line, the start with
// a page file present, missing, stopped while painted or not to be opened, and keys,
// clicks and the close button on the help screen.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include "pagefile/pcx.h"
#include "support/headless.h"
#include "support/painted_page_file.h"
#include "support/readout.h"

namespace zemtar {
namespace {

using testing::Rig;

struct Row {
  int row;
  int colour;
  const char* text;  // code page 437
};

const Row kHelp[] = {
    {6, 15, "  ZEMTAR0 ist ein Miniprogramm zur Demonstration eines neuen Speicherprinzips."},
    {8, 15, "  Es zeigt eine spezielle Speicherung von Primzahlen direkt am Bildschirm."},
    {9, 15, "  Ort und Farbe eines jeden Pixels sind der Kode f\x81r 4 primverd\204chtige Zahlen."},
    {10, 15, "  Die erste von unendlich vielen denkbaren Bildschirmseiten fa\xE1t alle Prim-"},
    {11, 15, "  zahlen bis 4.5*10^6, also bis 4.500.000 ! - Bei der verwendeten Farbpalette"},
    {12, 15, "  weist jeder helle Bildpunkt zumindest auf einen Primzahlzwilling. Ein"},
    {13, 15, "  Vierling wird zur Demonstration durch einen Ton signalisiert."},
    {15, 7, "  ZEMTAR0 arbeitet mit Seite 0. Andere Programme gestatten die Verwal-"},
    {16, 7, "  tung von 1000 oder einigen Millionen Bildschirmseiten. Je nach Rechner wird"},
    {17, 7, "  man bei 12- bis 14-stelligen Primzahlen seine eigene Grenze finden. Spa\xE1"},
    {18, 7, "  macht das Suchen bestimmter Primzahlmuster, gro\341er L\201cken, Zoomen usw."},
    {20, 10, "  Anwendung: Nach dem Start, wenn bereits eine Primzahl-Grafik existiert:"},
    {21, 10, "             Einfach die Maus verschieben und eventuell mit der ESC-Taste"},
    {22, 10, "             oder einer Maustaste in eine Zeile oder aus einer Zeile klicken."},
    {23, 10, "             Feinsuche mit den 4 Cursortasten links, rechts, hoch und tief!"},
    {25, 10, "             Falls eine Datei PRIME000.PCX noch nicht existiert, wird diese"},
    {26, 10, "             einmalig erstellt. - Start mit jeder Taste."},
};

TEST(HelpScreen, EveryLineInItsRowAndColour) {
  Rig rig;
  Platform& p = rig.platform;
  p.SetGraphicsMode();
  ShowHelpScreen(p);
  std::set<int> text_rows;
  for (const Row& r : kHelp) {
    EXPECT_EQ(testing::TextRowAt(p, r.row), r.text) << "row " << r.row;
    EXPECT_EQ(testing::ColoursIn(p, 0, 16 * (r.row - 1), 639, 16 * r.row - 1), std::set<int>{r.colour}) << r.row;
    EXPECT_LE(std::string(r.text).size(), 78U);
    text_rows.insert(r.row);
  }
  // The contact line: labels in columns 3 and 46, contact texts from 14 and 63.
  const std::string contact = testing::TextRowAt(p, 28);
  EXPECT_EQ(contact.size(), 77U);
  EXPECT_EQ(contact.substr(0, 10), "  Adresse:");
  EXPECT_EQ(contact.substr(10, 3), "   ");
  EXPECT_NE(contact[13], ' ');
  EXPECT_EQ(contact.substr(45, 15), "e-Mail-Adresse:");
  EXPECT_EQ(contact.substr(60, 2), "  ");
  EXPECT_NE(contact[62], ' ');
  EXPECT_EQ(testing::ColoursIn(p, 0, 16 * 27, 639, 16 * 28 - 1), std::set<int>{15});
  text_rows.insert(28);
  for (int row = 1; row <= 30; ++row) {
    if (text_rows.count(row) == 0) {
      EXPECT_EQ(testing::TextRowAt(p, row), "") << "row " << row;
    }
  }
  EXPECT_EQ(p.TextRow(), 29);
  EXPECT_EQ(p.TextColumn(), 1);
}

// Runs the whole program with a script; the first step leaves the help screen.
struct Start : Rig {
  explicit Start(std::string first_key = " ") {
    backend.Then([first_key](HeadlessBackend& b) { b.Key(first_key); });
  }
  void Run() { RunProgram(platform); }
  void QuitLater() {
    backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  }
  bool HasPageFile() const { return std::filesystem::exists(dir / "PRIME000.pcx"); }
};

TEST(Shell, PresentPageFileIsLoadedNotPainted) {
  Start s;
  // A page file with one lit pixel: painting would show the primes instead.
  Raster crafted{};
  crafted[10 * 640 + 20] = 13;
  testing::WriteBytes(s.dir / "prime000.pcx", EncodePcxImage(crafted, kDefaultPalette, 0, 0, 639, 468));
  s.backend.Then([&](HeadlessBackend& b) {
    EXPECT_EQ(s.platform.ReadPixel(20, 10), 13);
    EXPECT_EQ(testing::ColoursIn(s.platform, 0, 0, 639, 468), std::set<int>{13});
    b.Key("q");
  });
  s.Run();
  EXPECT_FALSE(s.backend.ScriptExhausted());
  EXPECT_TRUE(s.backend.Closed());
  EXPECT_TRUE(s.platform.Ended());
}

TEST(Shell, MissingPageFileIsPaintedSavedAndThenReused) {
  {
    Start s;
    s.backend.Then([&](HeadlessBackend& b) {
      EXPECT_EQ(s.platform.ReadPixel(456, 97), 12);  // the painted page
      b.Key("q");
    });
    s.Run();
    ASSERT_TRUE(s.HasPageFile());
    EXPECT_EQ(testing::ReadBytes(s.dir / "PRIME000.pcx"), testing::PageFile());
  }
  // A second start over an existing file: no painting, the file stays as it is.
  Start s;
  testing::WriteBytes(s.dir / "PRIME000.pcx", testing::PageFile());
  const auto before = std::filesystem::last_write_time(s.dir / "PRIME000.pcx");
  bool painted = false;
  s.backend.OnPoll([&](HeadlessBackend&, int) {
    // Painting draws row 100 while the help text is still on row 6.
    if (s.platform.ReadPixel(0, 100) != 0 && s.platform.ReadPixel(456, 97) == 0) painted = true;
  });
  s.QuitLater();
  s.Run();
  EXPECT_FALSE(painted);
  EXPECT_EQ(std::filesystem::last_write_time(s.dir / "PRIME000.pcx"), before);
}

TEST(Shell, KeyDuringPaintingLeavesNoFileAndTheNextStartPaints) {
  testing::ScratchDir dir;
  {
    HeadlessBackend backend;
    Platform platform(backend, dir.path());
    backend.Then([](HeadlessBackend& b) {
      b.Key(" ");
      b.Key("x");  // typed ahead: stops the painting after row 0
    });
    backend.Then([&](HeadlessBackend& b) {
      // The explorer runs on what the screen shows: row 0 over the help text.
      EXPECT_EQ(platform.ReadPixel(0, 0), 15);
      EXPECT_EQ(platform.ReadPixel(0, 1), 0);
      b.Key("q");
    });
    RunProgram(platform);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "PRIME000.pcx"));
  HeadlessBackend backend;
  Platform platform(backend, dir.path());
  backend.Then([](HeadlessBackend& b) { b.Key(" "); });
  backend.Then([](HeadlessBackend& b) { b.Key("q"); });
  RunProgram(platform);
  EXPECT_TRUE(std::filesystem::exists(dir / "PRIME000.pcx"));
}

TEST(Shell, ExtendedKeyLeavesTheHelpAndIsConsumed) {
  Start s(testing::CursorKey(77));
  testing::WriteBytes(s.dir / "prime000.pcx", testing::PageFile());
  s.backend.Then([&](HeadlessBackend& b) {
    EXPECT_EQ(s.platform.Pointer().x, 456);
    EXPECT_EQ(testing::ReadoutTexts(s.platform), testing::Numbers(938040));
    b.Key("q");
  });
  s.Run();
  EXPECT_FALSE(s.backend.ScriptExhausted());
}

TEST(Shell, PageFileThatCannotBeOpenedIsNotRebuilt) {
  Start s;
  std::filesystem::create_directory(s.dir / "prime000.pcx");
  s.backend.Then([&](HeadlessBackend& b) {
    EXPECT_EQ(s.platform.ErrorCode(), kErrPathFileAccess);
    EXPECT_EQ(testing::TextRowAt(s.platform, 6), kHelp[0].text);  // help text still there
    b.Key("q");
  });
  s.Run();
  EXPECT_TRUE(std::filesystem::is_directory(s.dir / "prime000.pcx"));
  EXPECT_FALSE(s.backend.ScriptExhausted());
}

TEST(Shell, ClicksOnTheHelpScreenAndWhilePaintingChangeNothing) {
  Rig rig;
  rig.backend.Then([](HeadlessBackend& b) {
    b.Buttons(1);
    b.Buttons(0);
  });
  rig.backend.Then([](HeadlessBackend& b) { b.Key(" "); });
  int clicks = 0;
  rig.backend.OnPoll([&](HeadlessBackend& b, int) {
    if (rig.platform.ReadPixel(0, 0) != 0 && clicks < 4) b.Buttons(++clicks % 2);  // while painting
  });
  rig.backend.Then([&](HeadlessBackend& b) {
    EXPECT_EQ(rig.platform.Range().y1, 0);  // no line mode from the earlier clicks
    EXPECT_EQ(rig.platform.Range().y2, 468);
    b.Key("q");
  });
  RunProgram(rig.platform);
  EXPECT_EQ(clicks, 4);
  EXPECT_FALSE(rig.backend.ScriptExhausted());
  EXPECT_EQ(testing::ReadBytes(rig.dir / "PRIME000.pcx"), testing::PageFile());
}

TEST(Shell, ClosingTheWindowOnTheHelpScreenEndsTheProgram) {
  Rig rig;
  rig.backend.Then([](HeadlessBackend& b) { b.CloseWindow(); });
  RunProgram(rig.platform);
  EXPECT_TRUE(rig.platform.Ended());
  EXPECT_TRUE(rig.backend.Closed());
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "PRIME000.pcx"));
}

}  // namespace
}  // namespace zemtar
