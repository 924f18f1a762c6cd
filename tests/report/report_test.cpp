// The texts of report/: JSON strings escaped so that a JSON reader gets back what was
// written (and well-formed UTF-8 for bytes that were not), integers as decimal strings
// wherever they may pass 2^53, and CSV rows that a CSV reader splits into the header's
// columns. Python's json and csv modules read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "page/figures.h"
#include "report/json.h"
#include "report/tables.h"
#include "support/commands.h"

namespace zemtar {
namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += kDigits[u >> 4];
    out += kDigits[u & 15];
  }
  return out;
}

// Runs a Python program on a file of lines it reads; what it prints, "ok" when all is.
std::string PythonOn(const std::string& name, const std::string& lines, const std::string& program) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zemtar_report_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path data = dir / (name + ".txt");
  const std::filesystem::path script = dir / ("check_" + name + ".py");
  std::ofstream(data, std::ios::binary) << lines;
  std::ofstream(script) << program;
  std::string out = testing::CommandOutput("python3 '" + script.string() + "' '" + data.string() + "' 2>&1");
  std::filesystem::remove_all(dir);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ReportJson, StringsAsWorkedByHand) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\atlas\\", "\"C:\\\\atlas\\\\\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\n\t\x1f\x7f", "\"\\u000a\\u0009\\u001f\x7f\""},
      {"größte Lücke \xe2\x82\xac \xf0\x9f\x98\x80", "\"größte Lücke \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Latin-1 "ü", a lone continuation byte, a cut three-byte sequence, an overlong
      // slash, a surrogate and a lead byte past U+10FFFF: U+FFFD for each longest start.
      {"\xfc", "\"\xef\xbf\xbd\""},
      {"a\x80z", "\"a\xef\xbf\xbdz\""},
      {"\xe2\x82z", "\"\xef\xbf\xbdz\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf5\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf0\x9f\x98", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << Hex(c.text);
}

// Random bytes, most of them past 0x7F, and every byte alone: Python reads each string
// back as the bytes decoded with errors="replace".
TEST(ReportJson, StringsReadBackByPython) {
  std::mt19937 random(20270104);
  std::vector<std::string> texts;
  for (int b = 0; b < 256; ++b) texts.emplace_back(1, static_cast<char>(b));
  const char pieces[] = {'"', '\\', '\n', 'a', '/', '\x7f'};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int j = 0; j < length; ++j) {
      const unsigned r = random() % 8;
      text += r == 0 ? pieces[random() % sizeof pieces] : static_cast<char>(r < 3 ? random() % 0x80 : 0x80 + random() % 0x80);
    }
    texts.push_back(text);
  }
  std::string lines;
  for (const std::string& text : texts) lines += Hex(text) + " " + Hex(JsonString(text)) + "\n";
  const std::string program = R"(
import json, sys
bad = 0
for line in open(sys.argv[1]):
    text, written = (bytes.fromhex(h) for h in line.rstrip('\n').split(' '))
    try:
        got = json.loads(written.decode('utf-8'))
    except ValueError as e:
        got = e
    if got != text.decode('utf-8', 'replace'):
        bad += 1
        if bad <= 5: print('wrong:', text.hex(), written, repr(got))
print('ok' if bad == 0 else '%d wrong' % bad)
)";
  EXPECT_EQ(PythonOn("strings", lines, program), "ok");
}

TEST(ReportJson, IntegersAsStringsOrNumbers) {
  constexpr std::uint64_t kTop = 18446744073709551615ULL;
  constexpr std::uint64_t kPast53 = (std::uint64_t{1} << 53) + 1;
  EXPECT_EQ(JsonObject(JsonIntegers::kStrings).Uint("n", kTop).Uint("m", kPast53).Int("d", -7).MaybeUint("x", {}).Done(),
            R"({"n": "18446744073709551615", "m": "9007199254740993", "d": "-7", "x": null})");
  EXPECT_EQ(JsonObject(JsonIntegers::kNumbers).Uint("n", kTop).Int("d", -7).Bool("b", false).Done(),
            R"({"n": 18446744073709551615, "d": -7, "b": false})");
  EXPECT_EQ(JsonObject().Done(), "{}");
  EXPECT_EQ(JsonObject().Text("a\"", "\x01").Done(), R"({"a\"": "\u0001"})");
}

// A page near 2^64 whose figures all differ, so that a column in the wrong place shows.
PageStats HighPage() {
  PageStats s;
  s.page = 4'099'276'460'824'344ULL;
  s.first_number = 18'446'744'073'705'000'000ULL;
  s.last_number = 18'446'744'073'709'499'999ULL;
  std::uint64_t value = 9'007'199'254'740'993ULL;  // 2^53 + 1
  for (const PageFigure& figure : kPageFigures) s.*figure.value = value++;
  for (const PageFigure& figure : kPairFigures) s.*figure.value = value++;
  return s;
}

// Every integer of the command line's JSON is a string; Python is told to refuse any
// JSON integer, and reads the strings back exactly.
TEST(ReportJson, TablesWriteEveryIntegerAsAString) {
  const PageStats s = HighPage();
  IndexSummary summary{2, s.page, s.page + 1, s};
  const std::vector<std::string> texts = {
      StatsHeader(Format::kJson, true) + StatsRow(s, Format::kJson, true, true) + StatsTotal(s, Format::kJson, true) +
          ListEnd(Format::kJson, true),
      NthPrimeText(425'656'284'035'217'743ULL, 18'446'744'073'709'551'557ULL, Format::kJson),
      SummaryTable(summary, Format::kJson),
  };
  std::string lines;
  for (const std::string& text : texts) lines += Hex(text) + "\n";
  std::string expected_values;
  for (const PageFigure& figure : kPageFigures) expected_values += std::to_string(s.*figure.value) + " ";
  lines += Hex(expected_values) + "\n";
  const std::string program = R"(
import json, sys
def refuse(text): raise ValueError('a JSON integer: ' + text)
rows = [bytes.fromhex(l.strip()).decode() for l in open(sys.argv[1])]
values = rows.pop().split()
out = []
try:
    stats, nth, summary = (json.loads(r, parse_int=refuse) for r in rows)
    page, total = stats
    if page['page'] != '4099276460824344' or total['page'] != 'total': out.append('page %r' % page)
    if page['first_number'] != '18446744073705000000': out.append('first %r' % page)
    figures = [page[k] for k in ('primes', 'twins', 'triplets', 'quadruplets', 'quintuplets', 'sextuplets')]
    if figures != values[:6]: out.append('figures %r' % figures)
    if nth != {'k': '425656284035217743', 'prime': '18446744073709551557'}: out.append('nth %r' % nth)
    if summary['pages'] != '2' or summary['primes'] != values[0]: out.append('summary %r' % summary)
except (ValueError, KeyError) as e:
    out.append(str(e))
print('\n'.join(out) or 'ok')
)";
  EXPECT_EQ(PythonOn("integers", lines, program), "ok");
}

// Python's csv module splits the header and the rows into the same columns, and each
// page figure is under its own key.
TEST(ReportCsv, RowsReadByPythonUnderTheirHeader) {
  const PageStats s = HighPage();
  std::string text = StatsHeader(Format::kCsv, true) + StatsRow(s, Format::kCsv, true, true) + StatsTotal(s, Format::kCsv, true) +
                     ListEnd(Format::kCsv, true);
  std::string lines = Hex(text) + "\n";
  std::string keyed;
  for (const PageFigure& figure : kPageFigures) keyed += std::string(figure.key) + "=" + std::to_string(s.*figure.value) + " ";
  for (const PageFigure& figure : kPairFigures) keyed += std::string(figure.key) + "=" + std::to_string(s.*figure.value) + " ";
  lines += Hex(keyed) + "\n";
  const std::string program = R"(
import csv, io, sys
text, keyed = (bytes.fromhex(l.strip()).decode() for l in open(sys.argv[1]))
rows = list(csv.reader(io.StringIO(text, newline='')))
out = []
if len(rows) != 3 or any(len(r) != len(rows[0]) for r in rows): out.append('columns %r' % rows)
else:
    page, total = (dict(zip(rows[0], r)) for r in rows[1:])
    for pair in keyed.split():
        key, value = pair.split('=')
        if page.get(key) != value or total.get(key) != value: out.append('%s: %r %r' % (key, page.get(key), value))
    if page.get('page') != '4099276460824344' or total.get('page') != 'total': out.append('page %r' % page)
print('\n'.join(out) or 'ok')
)";
  EXPECT_EQ(PythonOn("csv", lines, program), "ok");
}

}  // namespace
}  // namespace zemtar
