// Files: names in the platform's directory, matched without regard to letter case,
// and the files the program holds open.
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace zemtar {

std::filesystem::path Platform::ResolveFile(std::string_view name) const {
  return ResolveCaseBlind(directory_, name, written_names_);
}

void Platform::AddWrittenName(std::string_view name) {
  if (std::find(written_names_.begin(), written_names_.end(), name) == written_names_.end()) {
    written_names_.emplace_back(name);
  }
}

std::filesystem::path Platform::ResolveForWriting(std::string_view name) {
  AddWrittenName(name);
  return ResolveFile(name);
}

FileHandle Platform::OpenRegularFile(std::string_view name) const { return zemtar::OpenRegularFile(ResolveFile(name)); }

void Platform::ProbeFile(std::string_view name) {
  FileHandle fd = OpenRegularFile(name);
  if (!fd) {
    switch (errno) {
      case ENOENT: {
        std::error_code ec;
        error_code_ = std::filesystem::is_directory(directory_, ec) ? kErrFileNotFound : kErrPathNotFound;
        break;
      }
      case ENOTDIR: error_code_ = kErrPathNotFound; break;
      case EMFILE:
      case ENFILE: error_code_ = kErrTooManyFiles; break;
      default: error_code_ = kErrPathFileAccess; break;
    }
    return;
  }
  open_files_.push_back(std::move(fd));
}

void Platform::CloseAllFiles() { open_files_.clear(); }

}  // namespace zemtar
