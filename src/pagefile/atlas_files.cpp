#include "pagefile/atlas_files.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "page/model.h"

#include "pagefile/pcx.h"
#include "files/files.h"

namespace zemtar {

std::string PageFileName(std::uint64_t page) {
  char name[40];
  std::snprintf(name, sizeof name, "prime%03llu.pcx", static_cast<unsigned long long>(page));
  return name;
}

std::optional<std::uint64_t> PageOfFileName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::string_view kPrefix = "prime";
  constexpr std::string_view kSuffix = ".pcx";
  // The last page has 13 digits; more cannot name a page and might overflow.
  if (lower.size() < kPrefix.size() + 3 + kSuffix.size() || lower.size() > kPrefix.size() + 13 + kSuffix.size()) {
    return std::nullopt;
  }
  if (!lower.starts_with(kPrefix) || !lower.ends_with(kSuffix)) return std::nullopt;
  std::uint64_t page = 0;
  for (std::size_t i = kPrefix.size(); i < lower.size() - kSuffix.size(); ++i) {
    if (lower[i] < '0' || lower[i] > '9') return std::nullopt;
    page = page * 10 + static_cast<std::uint64_t>(lower[i] - '0');
  }
  // prime0007.pcx is no name the atlas gives; neither is a page beyond the last.
  if (page > kLastPage || PageFileName(page) != lower) return std::nullopt;
  return page;
}

std::filesystem::path PageFilePath(const std::filesystem::path& atlas, std::uint64_t page) {
  if (page < 1000) return atlas / PageFileName(page);
  char folder[32];
  const std::uint64_t k = page / 1000;
  std::snprintf(folder, sizeof folder, "%03llu/%03llu/%03llu/%03llu", static_cast<unsigned long long>(k / 1'000'000'000 % 1000),
                static_cast<unsigned long long>(k / 1'000'000 % 1000), static_cast<unsigned long long>(k / 1000 % 1000),
                static_cast<unsigned long long>(k % 1000));
  // Past 2^64 pages reach 737,120,903,262,197,196: from page 10^15 on a fifth folder,
  // k / 10^12, comes first, so that the pages below keep the four they have.
  if (k >= 1'000'000'000'000ULL) {
    char top[8];
    std::snprintf(top, sizeof top, "%03llu", static_cast<unsigned long long>(k / 1'000'000'000'000ULL));
    return atlas / "pages" / top / folder / PageFileName(page);
  }
  return atlas / "pages" / folder / PageFileName(page);
}

std::filesystem::path FindPageFile(const std::filesystem::path& atlas, std::uint64_t page) {
  if (page != 0) return PageFilePath(atlas, page);
  return ResolveCaseBlind(atlas, kPageFileReadName, {std::string(kPageFileWriteName)});
}

}  // namespace zemtar
