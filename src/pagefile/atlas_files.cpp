#include "pagefile/atlas_files.h"

#include <cstdio>

#include "pagefile/pcx.h"
#include "platform/files.h"

namespace zemtar {

std::string PageFileName(std::uint64_t page) {
  char name[40];
  std::snprintf(name, sizeof name, "prime%03llu.pcx", static_cast<unsigned long long>(page));
  return name;
}

std::filesystem::path PageFilePath(const std::filesystem::path& atlas, std::uint64_t page) {
  if (page < 1000) return atlas / PageFileName(page);
  char folder[32];
  const std::uint64_t k = page / 1000;
  std::snprintf(folder, sizeof folder, "%03llu/%03llu/%03llu/%03llu", static_cast<unsigned long long>(k / 1'000'000'000 % 1000),
                static_cast<unsigned long long>(k / 1'000'000 % 1000), static_cast<unsigned long long>(k / 1000 % 1000),
                static_cast<unsigned long long>(k % 1000));
  return atlas / "pages" / folder / PageFileName(page);
}

std::filesystem::path FindPageFile(const std::filesystem::path& atlas, std::uint64_t page) {
  if (page != 0) return PageFilePath(atlas, page);
  return ResolveCaseBlind(atlas, kPageFileReadName, {std::string(kPageFileWriteName)});
}

}  // namespace zemtar
