// The commands of zemtar, each a function from its options to an exit status:
// 0 done, 1 a file could not be read or written or a check failed, 130 stopped by
// Ctrl+C or a terminate signal. Output goes to standard output, messages to
// standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "atlas/numbers.h"

namespace zemtar {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

struct BatchOptions {
  std::vector<PageRange> pages;
  std::filesystem::path atlas = ".";
  int threads = 0;  // 0: all cores
  bool quiet = false;
  // A page file that does not hold its page intact stops the work (status 1), instead
  // of being named and its page built in memory.
  bool strict = false;
};

int BuildCommand(const BatchOptions& options, bool force);
int VerifyCommand(const BatchOptions& options);
// Checks one page file, taken as page `page`.
int VerifyFileCommand(const std::filesystem::path& file, std::uint64_t page);

enum class Format { kText, kCsv, kJson };
int StatsCommand(const BatchOptions& options, Format format);

enum class ExportPalette { kTwin, kCodes };
int ExportCommand(std::uint64_t page, const std::filesystem::path& atlas, const std::filesystem::path& output, int scale,
                  ExportPalette palette, bool strict);

struct WhereOptions {
  std::uint64_t number = 0;  // at most the last number of the last page
  std::filesystem::path atlas = ".";  // the folder the page file is looked for in
  bool count = true;                  // pi(number), which takes minutes near 2^64
};
// Where a number is stored, whether it is prime, the primes before and after it and
// pi(number).
int WhereCommand(const WhereOptions& options);

}  // namespace zemtar
