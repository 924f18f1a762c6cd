#include "atlas/page_source.h"

#include "files/files.h"
#include "pagefile/atlas_files.h"
#include "pagefile/page_file.h"

namespace zemtar {

bool PageSource::Read(std::uint64_t page, PageImage& out, bool* from_file, std::string* error) {
  *from_file = false;
  const std::filesystem::path file = FindPageFile(atlas_, page);
  if (!PathExists(file)) return true;
  std::string why;
  if (ReadPageFile(file, page, out, &why)) {
    KeepBelow2To64(page, out);
    *from_file = true;
    return true;
  }
  if (policy_.strict) {
    *error = why;
    return false;
  }
  if (policy_.told) policy_.told(why + "; page " + std::to_string(page) + " is built in memory instead");
  return true;
}

bool PageSource::Get(std::uint64_t page, PageImage& out, std::string* error) {
  bool from_file = false;
  if (!Read(page, out, &from_file, error)) return false;
  if (!from_file) Build(page, out);
  return true;
}

bool PageSource::GetHead(std::uint64_t page, PageImage& out, std::string* error) {
  bool from_file = false;
  if (!Read(page, out, &from_file, error)) return false;
  // The first row by primality tests: a new prime stream would cost more than the
  // page, and a stream standing at the page goes on to build it whole if asked.
  if (!from_file) BuildHead(page, out);
  return true;
}

void PageSource::Build(std::uint64_t page, PageImage& out) {
  if (!builder_ || builder_->Page() != page) builder_.emplace(page, std::max(page, last_hint_));
  builder_->Next(out);
}

}  // namespace zemtar
