// Page images for the commands: read from the atlas folder where the page file
// exists, built in memory otherwise, and walked with a look at each page's
// neighbour (patterns and gaps that begin on a page may end on the next).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "page/builder.h"
#include "page/image.h"
#include "page/model.h"
#include "page/problems.h"
#include "pagefile/page_file.h"

namespace zemtar {

// What a page source does with a page file that fails ReadPageFile.
struct BadFilePolicy {
  // Give up with the file's message (false from Get), instead of building the page.
  bool strict = false;
  // Told the message of each file built in memory instead (and of an index a search
  // goes on without); called from the worker threads, so it must be safe to call from
  // several at once.
  std::function<void(const std::string& message)> told;
  // Told the problem of an index a search goes on without, every page searched
  // instead; from one thread.
  std::function<void(const Problem& problem)> index_passed_over;
};

// One per worker: pages asked for in increasing order share one prime stream.
class PageSource {
 public:
  PageSource(std::filesystem::path atlas, std::uint64_t last_hint, BadFilePolicy policy = {})
      : atlas_(std::move(atlas)), last_hint_(last_hint), policy_(std::move(policy)) {}
  bool Get(std::uint64_t page, PageImage& out, std::string* error);
  // At least the first row of the page (all of it when it comes from a file); a page
  // without a file gets its first row from BuildHead, and the prime stream is left as it is.
  bool GetHead(std::uint64_t page, PageImage& out, std::string* error);
  // Built, never read.
  void Build(std::uint64_t page, PageImage& out);

 private:
  // The page from its file when there is one that holds it; false only when a bad file
  // stops the work. Sets *from_file.
  bool Read(std::uint64_t page, PageImage& out, bool* from_file, std::string* error);

  std::filesystem::path atlas_;
  std::uint64_t last_hint_;
  BadFilePolicy policy_;
  std::optional<PageBuilder> builder_;
};

// Calls fn(k, page, image, next) for k = 0 .. n-1 with page = page_at(k), where next
// is the following page (whole, or its first row) or nullptr after the last page.
// Runs of consecutive pages fetch each image once. False (and a message) when a
// page file is bad, or when stop() says so between pages.
template <typename PageAt, typename Fn, typename Stop>
bool WalkPages(PageSource& source, std::uint64_t n, PageAt page_at, Fn fn, Stop stop, std::string* error) {
  PageImage current;
  PageImage next;
  bool next_is_whole = false;
  for (std::uint64_t k = 0; k < n; ++k) {
    if (stop()) return false;
    const std::uint64_t page = page_at(k);
    if (next_is_whole && k > 0 && page_at(k - 1) + 1 == page) {
      std::swap(current, next);
    } else if (!source.Get(page, current, error)) {
      return false;
    }
    next_is_whole = false;
    const PageImage* following = nullptr;
    if (page < kLastPage) {
      const bool whole = k + 1 < n && page_at(k + 1) == page + 1;
      if (!(whole ? source.Get(page + 1, next, error) : source.GetHead(page + 1, next, error))) return false;
      next_is_whole = whole;
      following = &next;
    }
    fn(k, page, current, following);
  }
  return true;
}

}  // namespace zemtar
