// zemtar pi: the number of primes up to x, from the nearest published count and a
// short sieve, or from primecount.
#include <primecount.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/wide_pi.h"
#include "atlas/pi.h"
#include "parallel/run.h"
#include "report/json.h"

namespace zemtar {
namespace {

int PiCommand(std::uint64_t x, int threads, bool json, bool quiet) {
  // primecount and the sieve run on every core unless -j says fewer; the server gives its own count.
  primecount::set_num_threads(Threads(threads));
  std::uint64_t pi = 0;
  try {
    const PiPlan plan = PlanPi(x);
    if (!plan.sieve && !quiet) TellPrimecount("pi", x);
    pi = *Pi(x, plan, threads, {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zemtar pi: primecount could not count: %s\n", e.what());
    return kExitFailure;
  }
  if (json) {
    // Both may pass 2^53: strings, as the server writes them.
    JsonObject object(JsonIntegers::kStrings);
    object.Uint("x", x).Uint("pi", pi);
    Print(object.Done() + "\n");
  } else {
    Print(std::to_string(pi) + "\n");
  }
  return FinishOutput(0);
}

}  // namespace

void TellPrimecount(const char* command, std::uint64_t n) {
  // primecount's time grows as n^(2/3): a moment up to 10^15, seconds up to 10^18,
  // about two minutes near 2^64 on all cores.
  const char* time = n < 1'000'000'000'000'000ULL       ? "a moment"
                     : n < 1'000'000'000'000'000'000ULL ? "seconds"
                                                        : "a minute or more";
  std::fprintf(stderr, "zemtar %s: counting with primecount up to %llu (no published count lies near; this takes %s)\n", command,
               static_cast<unsigned long long>(n), time);
  std::fflush(stderr);
}

void AddPiCommand(CLI::App& app, std::vector<Command>& commands) {
  struct Args {
    std::string x;
    int threads = 0;
    bool json = false;
    bool quiet = false;
  };
  auto a = std::make_shared<Args>();
  CLI::App* pi = app.add_subcommand("pi",
                                    "the number of primes up to X (pi(X)), from the nearest published count "
                                    "and a short sieve, or counted by primecount");
  pi->add_option("X", a->x, "a number up to psi13 - 1 as numbers are written anywhere (1e12, 2^40, 1_000_000, 1e20)")
      ->type_name("X")
      ->required();
  AddThreads(pi, a->threads);
  pi->add_flag("--json", a->json, "{\"x\": \"...\", \"pi\": \"...\"}, the integers as strings");
  pi->add_flag("-q,--quiet", a->quiet, "say nothing on standard error before a count in primecount");
  commands.push_back({pi, [a] {
                        // X up to psi13 - 1; past 2^64 - 1 counted as atlas/wide_pi.h counts it.
                        const Wide x = WideNumberArgument("X", a->x);
                        if (x > kLastNumber) return WidePiCommand(x, a->threads, a->json, a->quiet);
                        return PiCommand(static_cast<std::uint64_t>(x), a->threads, a->json, a->quiet);
                      }});
}

}  // namespace zemtar
