// Work over the page files of a list of pages: building them, checking them against
// a plain primality test, and their figures, on all cores with results in page order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "page/numbers.h"
#include "atlas/page_source.h"
#include "atlas/scan.h"
#include "page/image.h"
#include "page/stats.h"

namespace zemtar {

struct BatchOptions {
  std::vector<PageRange> pages;
  std::filesystem::path atlas = ".";
  int threads = 0;  // 0: all cores
  // What a page file that does not hold its page intact does (stats).
  BadFilePolicy bad_files;
  std::stop_token stop;
  std::function<void(std::uint64_t pages)> pages_done;  // from the worker threads
};

// What became of one page.
struct PageOutcome {
  enum Kind {
    kDone,     // built, checked all right, or counted
    kKept,     // build: its file was there and holds it intact
    kRebuilt,  // build: its file did not hold it (message) and was written again
    kMissing,  // verify: no file (message)
    kWrong,    // verify: the file is not the page (message)
    kError,    // the work stops here (message)
  } kind = kDone;
  std::string message;
  PageStats stats;  // stats
};
// A scan of the pages of `pages` (made from options.pages, and living as long as the job).
ScanJob JobOf(const BatchOptions& options, const PageList& pages);
// The figures of every page of a job, from its file or built, told in order; false
// as ScanPages.
bool ScanFigures(const ScanJob& job, const std::function<bool(const PageStats& stats)>& told, std::string* error);

// Told each page's outcome in page order; false stops the work.
using PageOutcomes = std::function<bool(std::uint64_t page, const PageOutcome& outcome)>;

// Writes the page files of the pages (page 0 under the spelling already there); a file
// that is there and holds its page intact is kept unless `force`. False when stopped.
bool BuildPages(const BatchOptions& options, bool force, const PageOutcomes& told);
// Checks every page file against the Miller-Rabin test. False when stopped.
bool VerifyPages(const BatchOptions& options, const PageOutcomes& told);
// What is wrong with a page file read as page `page`, or nothing when it is all right.
std::optional<std::string> CheckPageFile(const std::filesystem::path& file, std::uint64_t page);
// The figures of every page, from its file or built. False when stopped or when a page
// file stops the work (an outcome of kind kError tells it).
bool ScanStats(const BatchOptions& options, const PageOutcomes& told);

// The first group of the image that does not hold exactly the primes of the page, and
// whether the blank end of the last row is blank: nothing when all is right.
std::optional<std::string> FirstWrong(std::uint64_t page, const PageImage& image);

// Adds a page's figures to the total of the pages before it: counts add up (a
// pattern or gap counts on the page of its first prime), the range and the primes
// reach from the lowest to the highest, and the largest gap is the largest of the
// pages' largest gaps, the lowest of equal ones.
void AddStats(PageStats& total, const PageStats& s, bool first);

}  // namespace zemtar
