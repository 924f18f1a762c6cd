// zemtar records and zemtar verify-gap: the maximal prime gaps below 2^64, as published,
// beside what this atlas's index shows of them, then the three published past 2^64; one
// gap confirmed on demand.
#include <cstdio>
#include <memory>
#include <string>

#include "atlas/index.h"
#include "atlas/records.h"
#include "cli/commands.h"
#include "report/json.h"
#include "report/tables.h"
#include "serve/gap_words.h"
#include "theory/gaps.h"
#include "words/words.h"

namespace zemtar {
namespace {

unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// The published maximal gaps past 2^64, after the 80 below it: no index holds their pages.
std::string WideSource(std::size_t i) { return "OEIS A005250/A002386 entry " + std::to_string(EntryOfWideMaximalGap(i)); }

void PrintWideRecordsText() {
  const std::vector<WideMaximalGap>& gaps = MaximalGapsPast2To64();
  Print("the maximal prime gaps known past 2^64 (published: OEIS A005250, A002386, entries " +
        std::to_string(EntryOfWideMaximalGap(0)) + " to " + std::to_string(EntryOfWideMaximalGap(gaps.size() - 1)) + ")\n");
  const std::string past = std::string(WordOf(Language::kEnglish, "record.past_2_64"));
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    char line[200];
    std::snprintf(line, sizeof line, "%5llu  %-26s %6.2Lf  %12.4Lf  %s (%s)\n", U(gaps[i].gap),
                  WideToString(gaps[i].prime).c_str(), GapMeritWide(gaps[i].gap, gaps[i].prime),
                  CramerRatioWide(gaps[i].gap, gaps[i].prime), past.c_str(), WideSource(i).c_str());
    Print(line);
  }
}

// The same rows in CSV or JSON, the status saying they lie past 2^64 and a field of their source.
void PrintWideRecords(Format format) {
  const std::vector<WideMaximalGap>& gaps = MaximalGapsPast2To64();
  const std::string past = std::string(WordOf(Language::kEnglish, "record.past_2_64"));
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    char merit[64];
    char cramer[64];
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMeritWide(gaps[i].gap, gaps[i].prime));
    std::snprintf(cramer, sizeof cramer, "%.6Lf", CramerRatioWide(gaps[i].gap, gaps[i].prime));
    const std::string prime = WideToString(gaps[i].prime);
    if (format == Format::kCsv) {
      Print(std::to_string(gaps[i].gap) + "," + prime + "," + merit + "," + cramer + "," + past + "\n");
    } else {
      JsonObject o(kCliJson);
      o.Uint("gap", gaps[i].gap).Text("prime", prime).Raw("merit", merit).Raw("cramer", cramer).Text("status", past);
      o.Text("source", WideSource(i));
      Print(",\n  " + o.Done());
    }
  }
}

int Records(const std::optional<std::filesystem::path>& db, Format format) {
  std::optional<RecordsInIndex> in_index;
  if (db) {
    Result<RecordsInIndex, Problem> checked = CheckRecordsInIndexFile(*db);
    if (!checked) {
      std::fprintf(stderr, "zemtar records: %s\n", ProblemSentence(Language::kEnglish, checked.error()).c_str());
      return kExitFailure;
    }
    in_index = std::move(*checked);
  }
  const std::vector<MaximalGap>& gaps = KnownMaximalGaps();
  const auto status = [&](std::size_t i) {
    return std::string(
        WordOf(Language::kEnglish, "record." + std::string(in_index ? RecordStatusKey(in_index->status[i]) : "no_index")));
  };
  if (format == Format::kText) {
    if (!in_index) {
      Print("the maximal prime gaps below 2^64 (published: OEIS A005250, A002386); no index to compare with\n");
    } else if (!in_index->last_page) {
      Print("the maximal prime gaps below 2^64 (published: OEIS A005250, A002386); the index lacks page 0\n");
    } else {
      Print("the maximal prime gaps below 2^64 (published: OEIS A005250, A002386); the index holds every page up to " +
            std::to_string(*in_index->last_page) + ", the numbers up to " + std::to_string(LastNumberOf(*in_index->last_page)) +
            "\n");
    }
    Print("  gap  after                       merit  gap/(ln p)^2  in this atlas\n");
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      char line[160];
      std::snprintf(line, sizeof line, "%5llu  %-26llu %6.2Lf  %12.4Lf  %s\n", U(gaps[i].gap), U(gaps[i].prime),
                    GapMerit(gaps[i].gap, gaps[i].prime), CramerRatio(gaps[i].gap, gaps[i].prime), status(i).c_str());
      Print(line);
    }
    PrintWideRecordsText();
    return FinishOutput(0);
  }
  if (format == Format::kCsv) Print("gap,prime,merit,cramer,status\n");
  if (format == Format::kJson) Print("[");
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    char merit[64];
    char cramer[64];
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMerit(gaps[i].gap, gaps[i].prime));
    std::snprintf(cramer, sizeof cramer, "%.6Lf", CramerRatio(gaps[i].gap, gaps[i].prime));
    if (format == Format::kCsv) {
      Print(std::to_string(gaps[i].gap) + "," + std::to_string(gaps[i].prime) + "," + merit + "," + cramer + "," + status(i) +
            "\n");
    } else {
      JsonObject o(kCliJson);
      o.Uint("gap", gaps[i].gap).Uint("prime", gaps[i].prime).Raw("merit", merit).Raw("cramer", cramer).Text("status", status(i));
      Print(std::string(i == 0 ? "" : ",") + "\n  " + o.Done());
    }
  }
  PrintWideRecords(format);
  if (format == Format::kJson) Print("\n]\n");
  return FinishOutput(0);
}

int VerifyGap(std::uint64_t p, std::uint64_t gap, bool json) {
  const GapCheck check = CheckGap(p, gap);
  // A gap of 0, or one that runs past 2^64 - 1, is no gap to check: a bad argument,
  // where a gap that is well-formed but not one of consecutive primes fails the check.
  if (!check.fits || !check.positive) throw UsageError("G: " + GapCheckReason(Language::kEnglish, p, gap, check));
  if (json) {
    JsonObject o(kCliJson);
    o.Uint("prime", p).Uint("gap", gap).Bool("consecutive", check.Consecutive()).Bool("start_prime", check.start_prime);
    o.Bool("end_prime", check.end_prime)
        .Uint("primes_between", check.primes_between)
        .MaybeUint("first_between", check.first_between);
    Print(o.Done() + "\n");
    return FinishOutput(check.Consecutive() ? 0 : kExitFailure);
  }
  const std::uint64_t end = p + gap;
  if (check.Consecutive()) {
    char merit[32];
    std::snprintf(merit, sizeof merit, "%.2Lf", GapMerit(gap, p));
    Print(std::to_string(p) + " and " + std::to_string(end) + " are consecutive primes: a gap of " + std::to_string(gap) +
          ", merit " + merit + "\n");
    return FinishOutput(0);
  }
  const std::string why = GapCheckReason(Language::kEnglish, p, gap, check);
  Print("no gap of " + std::to_string(gap) + " after " + std::to_string(p) + ": " + why + "\n");
  return FinishOutput(kExitFailure);
}

}  // namespace

void AddRecordsCommands(CLI::App& app, std::vector<Command>& commands) {
  struct RecordsArgs {
    std::string dir = ".";
    std::string db;
    bool no_index = false;
    bool csv = false;
    bool json = false;
  };
  auto r = std::make_shared<RecordsArgs>();
  CLI::App* records = app.add_subcommand("records",
                                         "the maximal prime gaps below 2^64 and the three past it (published), their merits, and "
                                         "whether this atlas's index confirms each");
  records->add_option("-d,--dir", r->dir, "the atlas folder, for its atlas.sqlite")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(AtlasFolder());
  CLI::Option* db = records->add_option("--db", r->db, "the index to compare with (default: DIR/atlas.sqlite, if there)")
                        ->type_name("FILE")
                        ->check(NamedIndex());
  records->add_flag("--no-index", r->no_index, "the published table alone")->excludes(db);
  CLI::Option* csv = records->add_flag("--csv", r->csv, "comma-separated values with a header line");
  records->add_flag("--json", r->json, "a JSON array, every integer a decimal string")->excludes(csv);
  commands.push_back({records, [r] {
                        std::optional<std::filesystem::path> index;
                        if (!r->no_index) index = r->db.empty() ? FolderIndex(r->dir) : std::filesystem::path(r->db);
                        return Records(index, r->csv ? Format::kCsv : r->json ? Format::kJson : Format::kText);
                      }});

  struct VerifyArgs {
    std::string p;
    std::string gap;
    bool json = false;
  };
  auto v = std::make_shared<VerifyArgs>();
  CLI::App* verify = app.add_subcommand("verify-gap",
                                        "whether P and P + G are consecutive primes (status 0) or not (status 1, saying why);\n"
                                        "a G of 0, or one that runs past 2^64 - 1, is a bad argument (status 2)");
  verify->add_option("P", v->p, "the prime the gap starts at (1e12, 2^64-59 work)")->required();
  verify->add_option("G", v->gap, "the gap's length")->required();
  verify->add_flag("--json", v->json, "one JSON object, every integer a decimal string");
  commands.push_back({verify, [v] { return VerifyGap(NumberArgument("P", v->p), NumberArgument("G", v->gap), v->json); }});
}

}  // namespace zemtar
