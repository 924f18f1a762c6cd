// zemtar explore and zemtar where.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "atlas/index.h"
#include "atlas/where.h"
#include "atlas/pi.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/wide_pi.h"
#include "explorer/atlas_view.h"
#include "explorer/words.h"
#include "platform/sdl_backend.h"
#include "report/tables.h"

namespace zemtar {
namespace {

// Opens the window and explores. Without a window it returns 1; when the user quits
// it ends the process with status 0, without waiting for a prime count still running.
int Explore(const ExploreOptions& options) {
  std::string error;
  WindowOptions window;
  window.screen_width = kExploreScreenWidth;
  window.title = Say(options.language, Word::kTitle, {Number(options.language, options.page)});
  window.pan_and_wheel_keys = true;
  auto backend = OpenSdlBackend(&error, window);
  if (!backend) {
    std::fprintf(stderr, "zemtar explore: cannot open a window: %s\n", error.empty() ? "no display" : error.c_str());
    return 1;
  }
  if (const std::string sound = backend->SoundProblem(); !sound.empty()) {
    std::fprintf(stderr, "zemtar explore: no sound (%s); the quadruplet tone stays silent\n", sound.c_str());
  }
  Platform platform(*backend, options.pictures, kExploreScreenWidth);
  // The view is never taken down: its threads may be inside a count or the start of
  // a sieve that cannot be stopped (near 2^64 each takes seconds, longer on a busy
  // machine), and the process ends here without waiting for them.
  auto* view = new AtlasView(platform, options);
  try {
    zemtar::Explore(platform, *view);
  } catch (const ProgramEnd&) {
    // Ctrl+Break or a closed window: end as "Q" does.
  }
  platform.EndProgram();
  // A display that failed under the window ends the program as a closed window does,
  // but it is a failure, said as one.
  const std::optional<DisplayFault> fault = backend->Fault();
  if (fault)
    std::fprintf(stderr, "zemtar explore: the display failed: X error %d on request %d\n", fault->error_code,
                 fault->request_code);
  std::fflush(nullptr);
  std::_Exit(fault ? 1 : 0);
}

int WhereCommand(std::uint64_t number, const std::filesystem::path& atlas, bool count, bool json) {
  // pi from the nearest published count or the folder's index, when one is near;
  // a count that has to run in primecount is said first.
  const auto plan = [&] { return PlanPi(number, FolderIndex(atlas)); };
  if (json) {
    // One object: pi is counted first when it is asked for.
    const Whereabouts w = Where(number, atlas);
    std::optional<std::uint64_t> pi;
    try {
      if (count) {
        const PiPlan p = plan();
        if (!p.sieve) TellPrimecount("where", number);
        pi = Pi(number, p, 0, {});
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zemtar where: primecount could not count: %s\n", e.what());
      return kExitFailure;
    }
    Print(WhereJson(w, pi));
    return FinishOutput(0);
  }
  Print(WhereText(Where(number, atlas)));
  if (count) {
    // Counting takes seconds from 10^17 on and minutes near 2^64 when no published
    // count is near: what is known is shown first.
    if (FinishOutput(0) != 0) return kExitFailure;
    try {
      const PiPlan p = plan();
      if (!p.sieve) TellPrimecount("where", number);
      std::printf("pi     %llu (primes up to %llu)\n", static_cast<unsigned long long>(*Pi(number, p, 0, {})),
                  static_cast<unsigned long long>(number));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zemtar where: primecount could not count: %s\n", e.what());
      return FinishOutput(kExitFailure);
    }
  }
  return FinishOutput(0);
}

// Whether where counts pi(N): by default; with --pi also past 2^64 - 1 where it takes
// minutes; never with --no-pi.
enum class PiWanted { kIfCheap, kAlways, kNever };

// `zemtar where` past 2^64 - 1: pi(N) counted when it is asked for or takes a few seconds
// (from a published count near N); else its cost is said, and how to ask.
int WideWhereCommand(Wide number, const std::filesystem::path& atlas, PiWanted wanted, bool json) {
  const WideWhereabouts w = WhereWide(number, atlas);
  const WidePiPlan plan = PlanWidePi(number);
  const bool count = wanted == PiWanted::kAlways || (wanted == PiWanted::kIfCheap && WidePiIsCheap(plan));
  const std::string left_out = wanted == PiWanted::kIfCheap && !count ? SayWord(Language::kEnglish, "where.pi_not_counted",
                                                                                {WideToString(number), WidePiCost(plan, 0)})
                                                                      : std::string();
  if (!json) {
    Print(WideWhereText(w));
    if (!left_out.empty()) Print("pi     " + left_out + "\n");
    // What is known is shown before a count that may take minutes.
    if (FinishOutput(0) != 0) return kExitFailure;
  }
  std::optional<Wide> pi;
  if (count) {
    try {
      pi = CountWidePi(number, plan, 0, "where", true);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zemtar where: primecount could not count: %s\n", e.what());
      return FinishOutput(kExitFailure);
    }
    if (!pi) {
      std::fprintf(stderr, "zemtar where: %s\n", SayWord(Language::kEnglish, "pi.stopped", {WideToString(number)}).c_str());
      return InterruptedStatus();
    }
  }
  if (json) {
    Print(WideWhereJson(w, pi));
    if (!left_out.empty()) std::fprintf(stderr, "zemtar where: pi %s\n", left_out.c_str());
  } else if (pi) {
    Print("pi     " + WideToString(*pi) + " (primes up to " + WideToString(number) + ")\n");
  }
  return FinishOutput(0);
}

// One page up to the last page below psi13, as ReadWidePages reads pages: a list or a
// range is no page to show first.
std::uint64_t WidePageArgument(const std::string& name, const std::string& text) {
  const Result<std::vector<PageRange>, PagesError> pages = ReadWidePages(text);
  if (!pages) throw UsageError(name + ": " + NumberErrorIn(Language::kEnglish, pages.error().kind, pages.error().text));
  if (pages->size() != 1 || pages->front().first != pages->front().last) {
    throw UsageError(name + ": " + NumberErrorIn(Language::kEnglish, NumberError::kNotANumber, text));
  }
  return pages->front().first;
}

// The codes of the languages a person chooses: en and de.
std::vector<std::string> ShownLanguageCodes() {
  std::vector<std::string> codes;
  for (std::size_t l = 0; l < kShownLanguages; ++l) codes.emplace_back(LanguageCode(static_cast<Language>(l)));
  return codes;
}

// The panel's language: --lang if given, else the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty names it; a locale of no language (C, POSIX) or none at all
// leaves the explorer German, as zemtar0 is.
Language ExploreLanguage(const std::string& option) {
  if (const std::optional<Language> named = LanguageOfCode(option)) return *named;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return LanguageOfLocale(value).value_or(Language::kGerman);
  }
  return Language::kGerman;
}

}  // namespace

void AddWhereCommand(CLI::App& app, std::vector<Command>& commands) {
  struct Args {
    std::string number;
    std::string dir = ".";
    bool no_pi = false;
    bool pi = false;
    bool json = false;
  };
  auto a = std::make_shared<Args>();
  CLI::App* where = app.add_subcommand("where",
                                       "the page, row, pixel and page file of a number, whether it is prime, "
                                       "the primes beside it and pi(N)");
  where->add_option("N", a->number, "the number")->required();
  where->add_option("-d,--dir", a->dir, "the atlas folder the page file is looked for in")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(AtlasFolder());
  CLI::Option* no_pi = where->add_flag("--no-pi", a->no_pi,
                                       "leave out pi(N), which takes seconds from 10^17 on and minutes near 2^64 "
                                       "where no published count (10^k, 2^64) or index is near");
  where
      ->add_flag("--pi", a->pi,
                 "count pi(N) past 2^64 - 1 also where it takes more than ten seconds (its cost is said first; "
                 "by default it is counted there only near a published count, 2^64 or 10^20 to 10^24)")
      ->excludes(no_pi);
  where->add_flag("--json", a->json, "one JSON object, every integer a decimal string (pi counted before it is written)");
  commands.push_back({where, [a] {
                        // Numbers up to psi13 - 1; past 2^64 - 1 the wide kernel answers.
                        const Wide wide = WideNumberArgument("N", a->number);
                        if (wide > kLastNumber) {
                          const PiWanted wanted = a->no_pi ? PiWanted::kNever : a->pi ? PiWanted::kAlways : PiWanted::kIfCheap;
                          return WideWhereCommand(wide, a->dir, wanted, a->json);
                        }
                        const auto number = static_cast<std::uint64_t>(wide);
                        PageOf("N", number);
                        return WhereCommand(number, a->dir, !a->no_pi, a->json);
                      }});
}

void AddExploreCommand(CLI::App& app, std::vector<Command>& commands) {
  struct Args {
    std::string page;
    std::string at;
    std::string dir = ".";
    std::string lang;
  };
  auto a = std::make_shared<Args>();
  CLI::App* explore = app.add_subcommand("explore", "explore any page in the ZEMTAR0 window (keys in the panel)");
  explore->add_option("PAGE", a->page, "the page to show first (default 0)");
  explore->add_option("--at", a->at, "show the page of the number N, the pointer on its group")->type_name("N");
  explore->add_option("-d,--dir", a->dir, "the atlas folder (pages missing there are built)")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(AtlasFolder());
  OneOf(explore
            ->add_option("--lang", a->lang,
                         "the panel's language, en or de (default: from LC_ALL, LC_MESSAGES or LANG; E switches)")
            ->type_name("LANG"),
        ShownLanguageCodes());
  commands.push_back({explore, [a] {
                        ExploreOptions o;
                        if (!a->page.empty() && !a->at.empty()) throw UsageError("PAGE: give either PAGE or --at N");
                        // Pages and numbers go on to the last page below psi13.
                        if (!a->page.empty()) o.page = WidePageArgument("PAGE", a->page);
                        if (!a->at.empty()) {
                          o.at = WideNumberArgument("--at", a->at);
                          o.page = static_cast<std::uint64_t>(*o.at / kNumbersPerAtlasPage);
                        }
                        o.atlas = a->dir;
                        o.language = ExploreLanguage(a->lang);
                        return Explore(o);
                      }});
}

}  // namespace zemtar
