#include "atlas/pages.h"

#include <system_error>
#include <vector>

#include "pagefile/atlas_files.h"
#include "pagefile/pcx.h"
#include "platform/files.h"

namespace zemtar {
namespace {

// A page file is at most this large: a header and every byte of its rows coded twice.
constexpr std::size_t kMaxPageFile = kPcxHeaderSize + 2 * 4 * 80 * kPageImageRows + 1024;

}  // namespace

bool PathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool ReadPageFile(const std::filesystem::path& path, PageImage& image, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, kMaxPageFile, error)) return false;
  if (!DecodePageFile(bytes, image)) {
    *error = path.string() + " is not a complete page file (640 x 469, 4 planes)";
    return false;
  }
  return true;
}

bool PageSource::Get(std::uint64_t page, PageImage& out, std::string* error) {
  const std::filesystem::path file = FindPageFile(atlas_, page);
  if (PathExists(file)) return ReadPageFile(file, out, error);
  Build(page, out);
  return true;
}

bool PageSource::GetHead(std::uint64_t page, PageImage& out, std::string* error) {
  const std::filesystem::path file = FindPageFile(atlas_, page);
  if (PathExists(file)) return ReadPageFile(file, out, error);
  if (!builder_ || builder_->Page() != page) builder_.emplace(page, page);
  builder_->NextRows(out, 1);
  builder_.reset();  // the stream stopped inside the page
  return true;
}

void PageSource::Build(std::uint64_t page, PageImage& out) {
  if (!builder_ || builder_->Page() != page) builder_.emplace(page, std::max(page, last_hint_));
  builder_->Next(out);
}

}  // namespace zemtar
