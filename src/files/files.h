// Whole-file operations shared by both programs: handles that close themselves,
// opening a regular file without blocking, reading a file whole, and replacing a
// file so that it is either the old one or the complete new one, even after a
// crash. Safe to use from any thread; nothing here touches process-wide state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemtar {

// An open file descriptor, closed when the handle goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { Reset(); }
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

// Opens a regular file for reading only. A FIFO cannot make it wait; a folder, FIFO
// or device gives an invalid handle with errno EACCES, any other failure the errno
// of the open.
FileHandle OpenRegularFile(const std::filesystem::path& path);

// The entry of `folder` that `name` means when names match without regard to letter
// case: of all entries that differ from it only in case, a regular file before
// anything else, then one of the `written` spellings (those the program writes), then
// the first in byte order. In a folder that cannot be listed, the written spelling
// and the name as given are tried. With no entry, the name as given.
std::filesystem::path ResolveCaseBlind(const std::filesystem::path& folder, std::string_view name,
                                       const std::vector<std::string>& written);

// Why a whole file could not be read.
enum class ReadFault {
  kNone,
  kNotRegular,  // a folder, a device, a pipe
  kTooLarge,    // more than the bytes allowed
  kSystem,      // the system's error (in *error)
};

// Reads a whole regular file into `out`. Fails (with a message in *error, and its kind in
// *fault) when it cannot be read or holds more than max_bytes.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::size_t max_bytes,
                   std::string* error = nullptr, ReadFault* fault = nullptr);

// Replaces `path` by a file holding `bytes`: afterwards it is the complete new file
// or, on failure, what it was before. The new file gets the mode a newly created file
// gets. Where the file system allows it the data is written to an unnamed file that
// is linked into place, so a crash leaves nothing behind; elsewhere, and where the
// target exists, a hidden temporary ".NAME.zemtar-XXXXXX" is renamed over it. The
// first write into a folder in a process removes the temporaries that writers killed
// on the way left there.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// A new, empty hidden temporary ".NAME.zemtar-XXXXXX" beside `target` (its path in
// *temp), held with the lock the writers hold on theirs for as long as the handle is
// open, so that no sweep of stale temporaries takes it meanwhile; killed, the holder
// leaves one that the next sweep of the folder removes. An invalid handle and the
// words of the failure in *error when none can be made.
FileHandle CreateHiddenTemporary(const std::filesystem::path& target, std::filesystem::path* temp, std::string* error);

// Renames `from` to `to` unless something is at `to` (renameat2 with
// RENAME_NOREPLACE; a hard link and an unlink where the file system refuses that);
// false, with "cannot write TO: ...", when something is there or it fails.
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error);

// The last step of ReplaceFileAtomically: puts the finished file `temp` (beside
// `path`) at `path`. The two are exchanged at once (renameat2 with RENAME_EXCHANGE)
// and what was at the path is then looked at: a regular file, or a link to one, is
// removed (one that another process's sweep removed first is as good); anything else, such as a folder, a FIFO or a link to one
// that came there after the check before writing, is put back and nothing is written. Where nothing is at the path it goes there
// unless something comes first; on a file system that cannot exchange names, a plain rename. False, with the words in *error;
// `temp` may then be left for the caller to remove.
bool MoveIntoPlace(const std::filesystem::path& temp, const std::filesystem::path& path, std::string* error);

// True when something (a file, a folder, a dangling link) is at the path.
bool PathExists(const std::filesystem::path& path);
// True when a regular file (or a link to one) is at the path.
bool IsRegularFile(const std::filesystem::path& path);

}  // namespace zemtar
