#include "explorer/words.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "page/numbers.h"

namespace zemtar {
namespace {

struct Words {
  Word word;
  std::string_view english;
  std::string_view german;
};

// The table, in the order of Word (checked below). \x18 and \x19 are the code page's
// arrows up and down.
constexpr std::array<Words, static_cast<std::size_t>(Word::kCount)> kWords = {{
    {Word::kTitle, "ZEMTAR0 - page {}", "ZEMTAR0 - Seite {}"},
    {Word::kQuit, " Q=QUIT", " Q=QUITT"},
    {Word::kPrime, "PRIME", "PRIM"},
    {Word::kPage, "Page {}", "Seite {}"},
    {Word::kZoom, "   Zoom {}x", "   Zoom {}x"},
    {Word::kBuilding, "   being built ... {} %", "   wird berechnet ... {} %"},
    {Word::kNumbers, "Numbers {} to {}", "Zahlen {} bis {}"},
    {Word::kIndex, "the {} prime", "die {} Primzahl"},
    {Word::kFirstThree, "the 1st to 3rd primes", "die 1. bis 3. Primzahl"},
    {Word::kIndexNotCounted, "the ... prime (not counted)", "die ... Primzahl (nicht gezählt)"},
    {Word::kIndexCounting, "the ... prime (being counted)", "die ... Primzahl (wird gezählt)"},
    {Word::kGapAfter, " after ", " ab "},
    {Word::kColours, "P colours: {}", "P Farben: {}"},
    {Word::kColoursTwins, "twins", "Zwillinge"},
    {Word::kColoursCodes, "all 16 codes", "alle 16 Codes"},
    {Word::kColoursEveryPrime, "every prime", "jede Primzahl"},
    {Word::kKeyTwins1, " - bright if 11+13 (left pixel) or 17+19 (right one) are prime",
     " - hell, wenn 11+13 (linkes Pixel) bzw. 17+19 (rechtes) prim"},
    {Word::kRed, "red", "rot"},
    {Word::kKeyTwins2, ": the pair only  ", ": nur das Paar  "},
    {Word::kPurple, "purple", "lila"},
    {Word::kKeyTwins3, ": +1/+29  ", ": +1/+29  "},
    {Word::kYellow, "yellow", "gelb"},
    {Word::kKeyTwins4, ": +7/+23  ", ": +7/+23  "},
    {Word::kWhite, "white", "weiß"},
    {Word::kKeyTwins5, ": all 4  29/31: never bright", ": alle 4  29/31: nie hell"},
    {Word::kKeyCodes, "code = sum: left 1:1 7:2 11:4 13:8  right 17:8 19:4 23:2 29:1",
     "Code = Summe: links 1:1 7:2 11:4 13:8  rechts 17:8 19:4 23:2 29:1"},
    {Word::kKeyEveryPrime1, " - black: none  ", " - schwarz: keine  "},
    {Word::kGrey, "grey", "grau"},
    {Word::kKeyEveryPrime2, ": primes, no twin", ": Primzahlen, kein Zwilling"},
    {Word::kGreen, "green", "grün"},
    {Word::kKeyEveryPrime3, ": with a twin (11/13, 17/19 and 29/31 across two groups)",
     ": mit Zwilling (11/13, 17/19 und 29/31 über zwei Gruppen hinweg)"},
    {Word::kCellKey, "Zoom 8x/16x: cells 1 7/11 13 | 17 19/23 29, white = prime, else pixel colour",
     "Zoom 8x/16x: Zellen 1 7/11 13 | 17 19/23 29, weiß = prim, sonst Pixelfarbe"},
    {Word::kKeys1, "PgUp PgDn page  Home page 0  G number  + - 0 zoom  P colours  S picture  Q quit",
     "Bild\x18\x19 Seite  Pos1 Anfang  G Zahl  + - 0 Zoom  P Farben  S Bild  Q Ende"},
    {Word::kKeys2, "N quadruplet  T twin  L gap: the next, with Shift the one before  E Deutsch",
     "N Vierling  T Zwilling  L Lücke: der nächste, mit Shift der vorige  E English"},
    {Word::kGoto, "Go to number: ", "Gehe zu Zahl: "},
    {Word::kGapPrompt, "Gap at least: ", "Lücke mindestens: "},
    {Word::kGapPromptLast, "Gap at least ({}): ", "Lücke mindestens ({}): "},
    {Word::kSearching, "Looking for {} ... page {}   ESC stops", "Suche {} ... Seite {}   ESC bricht ab"},
    {Word::kSearchStopped, "Search stopped", "Suche abgebrochen"},
    {Word::kNoneLater, "No later {} found", "Kein weiterer {} gefunden"},
    {Word::kNoneEarlier, "No earlier {} found", "Kein früherer {} gefunden"},
    {Word::kNoneLaterFeminine, "No later {} found", "Keine weitere {} gefunden"},
    {Word::kNoneEarlierFeminine, "No earlier {} found", "Keine frühere {} gefunden"},
    {Word::kGapHit, "{} {}: {} to {}", "{} {}: {} bis {}"},
    {Word::kNotANumber, "Not a number below 2^64: {}", "Keine Zahl unter 2^64: {}"},
    {Word::kOtherGrouping, "{}: in English ',' groups digits (1,000)", "{}: im Deutschen gruppiert '.' die Ziffern (1.000)"},
    {Word::kGapRange, "A gap between 2 and {}, please", "Eine Lücke zwischen 2 und {}, bitte"},
    {Word::kBeyondLastPage, "The number {} lies past the last page", "Die Zahl {} liegt hinter der letzten Seite"},
    {Word::kPastEnd, "past 2^64 - 1", "jenseits von 2^64 - 1"},
    {Word::kPastEndNote, "Past the atlas's end (2^64 - 1): no numbers here, drawn hatched",
     "Hinter dem Atlasende (2^64 - 1): hier keine Zahlen, schraffiert"},
    {Word::kGoneTo, "Number {}", "Zahl {}"},
    {Word::kSaved, "Saved: {}", "Gespeichert: {}"},
    {Word::kNotSaved, "Not saved: {}", "Nicht gespeichert: {}"},
    {Word::kPictureName, "page-", "seite-"},
}};

constexpr bool InOrder() {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (static_cast<std::size_t>(kWords[i].word) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "kWords lists every Word once, in the order of Word");

struct ProblemWordsOf {
  ProblemKind kind;
  std::string_view english;
  std::string_view german;
};

// The words of each kind of failure (page/problems.h), in its order (checked below);
// {0}, {1} ... are its arguments in the order kProblems names them.
constexpr std::array<ProblemWordsOf, kProblems.size()> kProblemWords = {{
    {ProblemKind::kPageFileUnreadable, "{0} cannot be read: {1}", "{0} ist nicht lesbar: {1}"},
    {ProblemKind::kPageFileNotRegular, "{0} is not a regular file", "{0} ist keine gewöhnliche Datei"},
    {ProblemKind::kPageFileTooLarge, "{0} is too large for a page file", "{0} ist zu groß für eine Seitendatei"},
    {ProblemKind::kPageFileIncomplete, "{0} is not a complete page file (640 x 469, 4 planes)",
     "{0} ist keine vollständige Seitendatei (640 x 469, 4 Ebenen)"},
    {ProblemKind::kPageFileOtherPage, "{0} holds page {1}, not page {2}", "{0} enthält Seite {1}, nicht Seite {2}"},
    {ProblemKind::kPageFileDamaged, "{0} is damaged: its bits do not match its checksum",
     "{0} ist beschädigt: die Bits passen nicht zur Prüfsumme"},
    {ProblemKind::kPageFileNotPageZero, "{0} does not hold page 0 as zemtar0 saves it",
     "{0} enthält Seite 0 nicht so, wie zemtar0 sie speichert"},
    {ProblemKind::kPageFileOtherPrimes, "{0} has no checksum and holds {1} primes, where page {2} has {3}",
     "{0} hat keine Prüfsumme und enthält {1} Primzahlen, Seite {2} aber {3}"},
    {ProblemKind::kPageFileDiffers, "{0} has no checksum and differs from page {1} at row {2}, pixel {3}",
     "{0} hat keine Prüfsumme und weicht in Zeile {2}, Pixel {3} von Seite {1} ab"},
    {ProblemKind::kPageNotBuilt, "Page {0} could not be built: {1}", "Seite {0} ließ sich nicht berechnen: {1}"},
    {ProblemKind::kCountFailed, "The primes below page {0} could not be counted",
     "Die Primzahlen vor Seite {0} ließen sich nicht zählen"},
    {ProblemKind::kSearchFailed, "Search failed: {0}", "Suche fehlgeschlagen: {0}"},
    {ProblemKind::kPageNotReady, "Page {0} was not ready after {1} s", "Seite {0} war nach {1} s nicht fertig"},
    {ProblemKind::kSearchTimedOut, "Search stopped after {0} s with {1} of {2} hits",
     "Suche nach {0} s angehalten, mit {1} von {2} Treffern"},
    {ProblemKind::kSearchesBusy, "Search stopped after {0} s: other searches took all the time",
     "Suche nach {0} s angehalten: andere Suchen brauchten die ganze Zeit"},
    {ProblemKind::kSearchesHeld, "Search stopped after {0} s: other searches held the cores and memory",
     "Suche nach {0} s angehalten: andere Suchen belegten die Kerne und den Speicher"},
    {ProblemKind::kSearchMemory, "A search near {0} needs more memory than the server gives searches ({1} MB)",
     "Eine Suche nahe {0} braucht mehr Speicher, als der Server Suchen gibt ({1} MB)"},
    {ProblemKind::kBuildsBusy, "Too many requests wait for pages being built: ask again in a few seconds",
     "Zu viele Anfragen warten auf Seiten, die berechnet werden: bitte in einigen Sekunden erneut"},
    {ProblemKind::kSeriesBusy, "Other series of the index take the cores: ask again in a few seconds",
     "Andere Reihen des Index belegen die Kerne: bitte in einigen Sekunden erneut"},
    {ProblemKind::kServerStopping, "The server is stopping", "Der Server wird beendet"},
    {ProblemKind::kGapNeverBelow2To64, "No gap of {0} or more lies below 2^64: the largest is {1}, after {2}",
     "Keine Lücke von {0} oder mehr liegt unter 2^64: die größte ist {1}, nach {2}"},
    {ProblemKind::kGapNotBefore, "No gap of {0} or more begins at or below {1}: the first is {2}, after {3}",
     "Keine Lücke von {0} oder mehr beginnt bei oder unter {1}: die erste ist {2}, nach {3}"},
    {ProblemKind::kWorkBusy, "Too many requests wait for this kind of work: ask again in a few seconds",
     "Zu viele Anfragen warten auf diese Art von Arbeit: bitte in einigen Sekunden erneut"},
}};

constexpr bool ProblemWordsInOrder() {
  for (std::size_t i = 0; i < kProblemWords.size(); ++i) {
    if (static_cast<std::size_t>(kProblemWords[i].kind) != i) return false;
    if (kProblemWords[i].english.empty() || kProblemWords[i].german.empty()) return false;
  }
  return true;
}
static_assert(ProblemWordsInOrder(), "kProblemWords words every ProblemKind in both languages, in its order");

}  // namespace

std::string Say(Language language, Word word, std::initializer_list<std::string_view> args) {
  const Words& w = kWords[static_cast<std::size_t>(word)];
  const std::string_view text = language == Language::kEnglish ? w.english : w.german;
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view ProblemWords(Language language, ProblemKind kind) {
  const ProblemWordsOf& w = kProblemWords[static_cast<std::size_t>(kind)];
  return language == Language::kEnglish ? w.english : w.german;
}

std::string SayProblem(Language language, const Problem& problem) {
  const ProblemInfo& info = InfoOf(problem.kind);
  const std::string_view text = ProblemWords(language, problem.kind);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t k = i + 2 < text.size() && text[i] == '{' && text[i + 2] == '}'
                              ? static_cast<std::size_t>(text[i + 1] - '0')
                              : info.arg_count;
    if (k >= info.arg_count || k >= problem.args.size()) {
      out += text[i];
      continue;
    }
    const std::string& arg = problem.args[k];
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
    const bool number = info.args[k].number && ec == std::errc() && end == arg.data() + arg.size() && !arg.empty();
    if (number) {
      out += Number(language, n);
    } else if (info.args[k].number && language == Language::kGerman) {
      std::string decimal = arg;  // 0.5 s is 0,5 s in German
      std::replace(decimal.begin(), decimal.end(), '.', ',');
      out += decimal;
    } else {
      out += arg;
    }
    i += 2;
  }
  return out;
}

std::string Number(Language language, std::uint64_t n) { return Grouped(n, GroupSeparatorOf(language)); }

std::string Ordinal(Language language, std::uint64_t n) {
  if (language == Language::kGerman) return Number(language, n) + ".";
  const std::uint64_t tens = n % 100;
  const char* suffix = "th";
  if (tens < 11 || tens > 13) {
    switch (n % 10) {
      case 1: suffix = "st"; break;
      case 2: suffix = "nd"; break;
      case 3: suffix = "rd"; break;
      default: break;
    }
  }
  return Number(language, n) + suffix;
}

std::optional<std::uint64_t> ReadTyped(Language language, std::string_view text, std::string* why) {
  const Result<std::uint64_t, NumberError> n = ReadNumber(text, NumberSyntax{.grouping = GroupingOf(language)});
  if (n) return *n;
  *why = Say(language, n.error() == NumberError::kOtherGrouping ? Word::kOtherGrouping : Word::kNotANumber, {text});
  return std::nullopt;
}

std::optional<Language> LanguageOfLocale(std::string_view locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return std::nullopt;
  return locale.starts_with("de") ? Language::kGerman : Language::kEnglish;
}

}  // namespace zemtar
