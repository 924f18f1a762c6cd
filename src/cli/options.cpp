#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

#include "atlas/index.h"
#include "words/words.h"

namespace zemtar {

std::uint64_t NumberArgument(const std::string& name, const std::string& text) {
  const Result<std::uint64_t, NumberError> n = ReadNumber(text);
  if (!n) throw UsageError(name + ": " + NumberErrorText(n.error(), text));
  return *n;
}

std::pair<std::uint64_t, std::uint64_t> NumberRangeArgument(const std::string& name, const std::vector<std::string>& words) {
  if (words.size() == 2) {
    if (SplitNumberRange(words[0]) || SplitNumberRange(words[1])) {
      throw UsageError(name + ": give A B or A..B, not both");
    }
    return {NumberArgument(name, words[0]), NumberArgument(name, words[1])};
  }
  const auto sides = words.size() == 1 ? SplitNumberRange(words[0]) : std::nullopt;
  if (!sides) throw UsageError(name + ": give two numbers, A B or A..B");
  return {NumberArgument(name, std::string(sides->first)), NumberArgument(name, std::string(sides->second))};
}

std::uint64_t PageArgument(const std::string& name, const std::string& text) {
  const Result<std::uint64_t, NumberError> page = ReadPage(text);
  if (!page) throw UsageError(name + ": " + NumberErrorText(page.error(), text));
  return *page;
}

std::uint64_t PageOf(const std::string& name, std::uint64_t n) {
  const Result<std::uint64_t, NumberError> page = PageHolding(n);
  if (!page) throw UsageError(name + ": " + NumberErrorText(page.error(), std::to_string(n)));
  return *page;
}

std::vector<PageRange> Selection(const std::string& pages, const std::string& at, const std::string& name) {
  if (pages.empty() == at.empty()) throw UsageError(name + ": give either " + name + " or --at N");
  if (!at.empty()) {
    const std::uint64_t page = PageOf("--at", NumberArgument("--at", at));
    return {{page, page}};
  }
  Result<std::vector<PageRange>, PagesError> ranges = ReadPages(pages);
  if (!ranges) throw UsageError(name + ": " + NumberErrorText(ranges.error().kind, ranges.error().text));
  return std::move(*ranges);
}

void RefuseRepeatedPages(const std::vector<PageRange>& ranges, const std::string& name) {
  std::vector<PageRange> sorted = ranges;
  std::sort(sorted.begin(), sorted.end(), [](const PageRange& a, const PageRange& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].first <= sorted[i - 1].last) {
      throw UsageError(name + ": page " + std::to_string(sorted[i].first) + " is named more than once; name each page once");
    }
  }
}

std::optional<std::uint64_t> ReadByteSize(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const auto d = static_cast<std::uint64_t>(text[i] - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  std::string unit;
  for (const char c : text.substr(digits)) unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int shift = 0;
  if (!unit.empty() && unit != "b") {
    const std::string_view prefixes = "kmgt";
    const std::size_t p = prefixes.find(unit[0]);
    const std::string_view rest = std::string_view(unit).substr(1);
    if (p == std::string_view::npos || !(rest.empty() || rest == "b" || rest == "ib")) return std::nullopt;
    shift = 10 * static_cast<int>(p + 1);
  }
  if (n == 0 || n > (UINT64_MAX >> shift)) return std::nullopt;
  return n << shift;
}

CLI::Validator NumberText() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const Result<std::uint64_t, NumberError> n = ReadNumber(text);
        if (!n) return NumberErrorText(n.error(), text);
        text = std::to_string(*n);
        return "";
      },
      "", "number");
}

CLI::Validator Within(std::int64_t lo, std::int64_t hi) {
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        std::int64_t n = 0;
        const char* end = text.data() + text.size();
        const auto [at, ec] = std::from_chars(text.data(), end, n);
        if (ec == std::errc() && at == end && n >= lo && n <= hi) return "";
        return text + " is not " + std::to_string(lo) + " to " + std::to_string(hi);
      },
      "", "within");
}

namespace {

std::map<const CLI::Option*, std::vector<std::string>>& Offered() {
  static std::map<const CLI::Option*, std::vector<std::string>> offered;
  return offered;
}

}  // namespace

void OfferValues(const CLI::Option* option, std::vector<std::string> values) { Offered()[option] = std::move(values); }

const std::vector<std::string>* OfferedValues(const CLI::Option* option) {
  const auto it = Offered().find(option);
  return it == Offered().end() ? nullptr : &it->second;
}

CLI::Option* OneOf(CLI::Option* option, std::vector<std::string> values) {
  OfferValues(option, values);
  option->check(CLI::Validator(
      [values](std::string& text) -> std::string {
        if (std::find(values.begin(), values.end(), text) != values.end()) return "";
        std::string list;
        for (const std::string& v : values) list += (list.empty() ? "" : ", ") + v;
        return "'" + text + "' is none of " + list;
      },
      "", "one of"));
  return option;
}

std::string UsageOf(const CLI::App& app) {
  std::string usage = app.get_name();
  for (const CLI::App* parent = app.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    usage = parent->get_name() + " " + usage;
  }
  std::string positionals;
  bool options = false;
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_positional()) {
      options = options || option->get_name() != "--help";
      continue;
    }
    // The name as the help gives it, in brackets when it may be left out.
    const std::string name = option->get_name(true, false);
    positionals += " " + (option->get_required() ? name : "[" + name + "]");
  }
  if (options) usage += " [OPTIONS]";
  if (!app.get_subcommands({}).empty()) usage += app.get_require_subcommand_min() > 0 ? " COMMAND" : " [COMMAND]";
  return usage + positionals;
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string) const { return "Usage: " + UsageOf(*app) + "\n"; }

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  if (option->get_positional()) return "";
  std::string out;
  if (option->get_type_size() != 0) {
    if (!option->get_type_name().empty()) out += " " + option->get_type_name();
    if (!option->get_default_str().empty()) out += "=" + option->get_default_str();
  }
  std::string excluded;
  for (const CLI::Option* other : option->get_excludes()) excluded += (excluded.empty() ? "" : ", ") + other->get_name();
  if (!excluded.empty()) out += " (not with " + excluded + ")";
  return out;
}

CLI::Validator AtlasFolder(bool may_make) {
  return CLI::Validator(
      [may_make](std::string& dir) -> std::string {
        if (dir.empty()) return "'' names no folder";
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(dir, ec);
        if (std::filesystem::exists(status)) return std::filesystem::is_directory(status) ? "" : "'" + dir + "' is not a folder";
        return may_make ? "" : "there is no folder '" + dir + "'";
      },
      "", "folder");
}

CLI::Validator NamedIndex() {
  return CLI::Validator(
      [](std::string& db) -> std::string {
        if (db.empty()) return "'' names no index";
        const Result<PageIndex, Problem> index = PageIndex::Open(db, PageIndex::Mode::kRead);
        if (!index) return ProblemSentence(Language::kEnglish, index.error());
        return "";
      },
      "", "index");
}

void AddThreads(CLI::App* app, int& threads) {
  app->add_option("-j,--jobs,-t,--threads", threads, "threads, 1 to 4096 (default, or 0: all cores)")
      ->type_name("N")
      ->transform(NumberText())
      ->check(Within(0, 4096));
}

void AddTime(CLI::App* app, bool& time) {
  app->add_flag("--time", time, "print the seconds taken (\"Seconds: 1.234\") on standard error");
}

void AddStrict(CLI::App* app, bool& strict) {
  app->add_flag("--strict", strict,
                "stop (status 1) at a page file that does not hold its page intact, "
                "instead of building that page in memory");
}

void AddExpected(CLI::App* app, bool& expected) {
  app->add_flag("--expected", expected,
                "beside each count its prediction and their ratio: for the primes of A..B li(B) - li(A), li taken\n"
                "as 0 below 2 (so li(B) from 0 or 1; consecutive pages together as their whole range), Hardy and\n"
                "Littlewood's integrals for the constellations, Cramér's model for the largest gap");
}

std::string LowerFileName(const std::string& text) {
  std::string lower = std::filesystem::path(text).filename().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::vector<PageRange> PagesArguments::Pages() const {
  std::vector<PageRange> ranges;
  try {
    ranges = Selection(pages, at);
  } catch (const UsageError& e) {
    // A number written for a page that is none: most likely the number was meant.
    if (!at.empty() || pages.find_first_of("eE^+") == std::string::npos) throw;
    throw UsageError(std::string(e.what()) + "; --at N takes the page that holds the number N");
  }
  if (at.empty()) {
    // Each page of the list, and each side of a range, as written.
    std::string item;
    for (std::size_t i = 0; i <= pages.size(); ++i) {
      const char c = i < pages.size() ? pages[i] : ',';
      if (c != ',' && c != '-') {
        item += c;
        continue;
      }
      if (item.find_first_of("eE^+") != std::string::npos) {
        const Result<std::uint64_t, NumberError> page = ReadPage(item);
        if (page) {
          std::fprintf(stderr, "zemtar %s: %s is read as page %llu; --at %s takes the page that holds the number %s\n",
                       command.c_str(), item.c_str(), static_cast<unsigned long long>(*page), item.c_str(), item.c_str());
        }
      }
      item.clear();
    }
  }
  return ranges;
}

void PagesArguments::AddTo(CLI::App* app, const char* what, bool may_make_folder) {
  const CLI::App* parent = app->get_parent();
  command = parent != nullptr && parent->get_parent() != nullptr ? parent->get_name() + " " + app->get_name() : app->get_name();
  app->add_option("PAGES", pages, std::string("pages to ") + what + ": P, P-Q or a comma list (1e6 is 10^6)");
  app->add_option("--at", at, "the page that holds the number N")->type_name("N");
  app->add_option("-d,--dir", dir, "the atlas folder")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(AtlasFolder(may_make_folder));
  AddThreads(app, threads);
  app->add_flag("-q,--quiet", quiet, "no progress bar");
}

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int FinishOutput(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "zemtar: cannot write the output: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return status;
}

SecondsTaken::~SecondsTaken() {
  if (!on_) return;
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start_;
  std::fprintf(stderr, "Seconds: %.3f\n", taken.count());
}

}  // namespace zemtar
