#include "atlas/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace zemtar {

void PrintStatsHeader(Format format) {
  if (format == Format::kCsv) {
    std::printf("page,first_number,last_number,primes,twins,triplets,quadruplets,quintuplets,sextuplets,"
                "max_gap,max_gap_start,first_prime,last_prime\n");
  } else if (format == Format::kText) {
    std::printf("%13s %20s %8s %7s %8s %6s %6s %6s %5s %20s\n", "page", "first number", "primes", "twins", "triplets",
                "quadr.", "quint.", "sext.", "gap", "gap after");
  } else {
    std::printf("[");
  }
}

namespace {

// One row; `total` puts "total" in the place of the page number.
void PrintStatsRow(const PageStats& s, Format format, bool first, bool total) {
  const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  const std::string page = total ? "total" : std::to_string(s.page);
  switch (format) {
    case Format::kCsv:
      std::printf("%s,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu\n", page.c_str(), u(s.first_number),
                  u(s.last_number), u(s.primes), u(s.twins), u(s.triplets), u(s.quadruplets), u(s.quintuplets),
                  u(s.sextuplets), u(s.max_gap), u(s.max_gap_start), u(s.first_prime), u(s.last_prime));
      break;
    case Format::kText:
      std::printf("%13s %20llu %8llu %7llu %8llu %6llu %6llu %6llu %5llu %20llu\n", page.c_str(), u(s.first_number),
                  u(s.primes), u(s.twins), u(s.triplets), u(s.quadruplets), u(s.quintuplets), u(s.sextuplets),
                  u(s.max_gap), u(s.max_gap_start));
      break;
    case Format::kJson:
      std::printf("%s\n  {\"page\": %s, \"first_number\": %llu, \"last_number\": %llu, \"primes\": %llu, "
                  "\"twins\": %llu, \"triplets\": %llu, \"quadruplets\": %llu, \"quintuplets\": %llu, "
                  "\"sextuplets\": %llu, \"max_gap\": %llu, \"max_gap_start\": %llu, \"first_prime\": %llu, "
                  "\"last_prime\": %llu}",
                  first ? "" : ",", total ? "\"total\"" : page.c_str(), u(s.first_number), u(s.last_number), u(s.primes),
                  u(s.twins), u(s.triplets), u(s.quadruplets), u(s.quintuplets), u(s.sextuplets), u(s.max_gap),
                  u(s.max_gap_start), u(s.first_prime), u(s.last_prime));
      break;
  }
}

}  // namespace

void PrintStats(const PageStats& s, Format format, bool first) { PrintStatsRow(s, format, first, false); }

void PrintStatsTotal(const PageStats& s, Format format) { PrintStatsRow(s, format, false, true); }

int FinishOutput(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "zemtar: cannot write the output: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return status;
}

void PrintStatsEnd(Format format, bool any) {
  if (format == Format::kJson) std::printf("%s]\n", any ? "\n" : "");
}

}  // namespace zemtar
