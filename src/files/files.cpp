#include "files/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

namespace zemtar {
namespace {

constexpr int kTempAttempts = 100;
constexpr const char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

void SetError(std::string* error, const std::string& what, const std::filesystem::path& path, int err) {
  if (error != nullptr) *error = "cannot " + what + " " + path.string() + ": " + std::strerror(err);
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAndSync(int fd, std::span<const std::uint8_t> bytes) { return WriteAll(fd, bytes) && ::fsync(fd) == 0; }

// The hidden temporary name ".NAME.zemtar-XXXXXX" beside the target, with a random tail.
constexpr std::string_view kTempMark = ".zemtar-";
constexpr std::size_t kTailSize = 6;

std::filesystem::path TempName(const std::filesystem::path& folder, const std::string& name) {
  thread_local std::mt19937_64 gen(std::random_device{}() ^ std::hash<std::thread::id>{}(std::this_thread::get_id()));
  std::string tail(kTailSize, 'x');
  for (char& c : tail) c = kTempAlphabet[gen() % (sizeof kTempAlphabet - 1)];
  return folder / ("." + name + std::string(kTempMark) + tail);
}

bool IsTail(std::string_view tail) {
  return tail.size() == kTailSize &&
         std::all_of(tail.begin(), tail.end(), [](char c) { return std::strchr(kTempAlphabet, c) != nullptr; });
}

// A temporary of this program's making: ".NAME.zemtar-XXXXXX" of any NAME, or
// ".NAME.XXXXXX" of this NAME, as earlier versions named them.
bool IsTemporary(const std::string& entry, const std::string& name) {
  if (entry.size() > 1 + kTempMark.size() + kTailSize && entry[0] == '.') {
    const std::size_t mark = entry.size() - kTailSize - kTempMark.size();
    if (entry.compare(mark, kTempMark.size(), kTempMark) == 0 &&
        IsTail(std::string_view(entry).substr(mark + kTempMark.size()))) {
      return true;
    }
  }
  const std::string prefix = "." + name + ".";
  return entry.size() == prefix.size() + kTailSize && entry.compare(0, prefix.size(), prefix) == 0 &&
         IsTail(std::string_view(entry).substr(prefix.size()));
}

// The files SQLite keeps beside a database while it is written (a write-ahead log, its
// shared memory, a rollback journal): a temporary made with CreateHiddenTemporary and
// opened as an index has them, and a kill leaves them with it.
constexpr std::string_view kSiblingSuffixes[] = {"-wal", "-shm", "-journal"};

// Whether `path` is a regular file itself (not a link, whatever it points to).
bool IsPlainFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The temporary ".NAME.zemtar-XXXXXX" that `entry` is a sibling of ("...-wal"), or ""
// when it is none.
std::string SiblingOf(const std::string& entry) {
  for (const std::string_view suffix : kSiblingSuffixes) {
    if (entry.size() > suffix.size() && entry.ends_with(suffix)) {
      const std::string stem = entry.substr(0, entry.size() - suffix.size());
      // Only names of this program's own making: ".NAME.zemtar-XXXXXX" of any NAME.
      if (IsTemporary(stem, "") && stem.find(kTempMark) != std::string::npos) return stem;
    }
  }
  return "";
}

// Removes the temporaries that writers killed on the way left in `folder`, once per
// folder in a process. A writer locks its temporary before it writes a byte and holds
// the lock until the temporary has its final name, so one that has bytes and that
// nobody holds is stale; an empty one is left alone for a minute (its writer may be
// about to lock it). A stale temporary goes with the files SQLite kept beside it, removed
// while its lock is held; such a file whose temporary is gone already (a sweep before
// the siblings were swept too) goes as well: a live writer's siblings exist only while
// its temporary does, since it moves them back into it before the temporary is renamed.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& name) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    const std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert((ec ? folder : canonical).string()).second) return;
  }
  const auto remove_siblings = [&](const std::filesystem::path& temp) {
    for (const std::string_view suffix : kSiblingSuffixes) {
      const std::filesystem::path sibling = temp.string() + std::string(suffix);
      if (IsPlainFile(sibling)) ::unlink(sibling.c_str());
    }
  };
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const std::string entry = it->path().filename().string();
    if (const std::string stem = SiblingOf(entry); !stem.empty()) {
      if (!PathExists(folder / stem) && IsPlainFile(it->path())) ::unlink(it->path().c_str());
      continue;
    }
    if (!IsTemporary(entry, name) || it->is_symlink(entry_ec)) continue;
    const FileHandle temp = OpenRegularFile(it->path());
    struct stat info {};
    if (!temp || ::fstat(temp.Get(), &info) != 0) continue;
    const bool old = std::time(nullptr) - info.st_mtime > 60;
    if ((info.st_size > 0 || old) && ::flock(temp.Get(), LOCK_EX | LOCK_NB) == 0) {
      remove_siblings(it->path());
      ::unlink(it->path().c_str());
    }
  }
}

void SyncFolder(const std::filesystem::path& folder) {
  const FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.Get());
}

bool IsRegularBehindLinks(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool MoveIntoPlace(const std::filesystem::path& temp, const std::filesystem::path& path, std::string* error) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      // The temporary's name now holds what was at the path, fixed there: it may go
      // when it is what the writer checked it to be (a regular file, or a link to
      // one), else it is put back.
      if (IsRegularBehindLinks(temp)) {
        ::unlink(temp.c_str());
        return true;
      }
      // Nothing there any more: another process's sweep of stale temporaries took the old
      // file from the temporary's name (it takes only regular files), and the new one is
      // in place.
      if (!PathExists(temp)) return true;
      const bool back = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0;
      if (back) ::unlink(temp.c_str());
      if (error != nullptr)
        *error = "cannot write " + path.string() + ": not a regular file (it came there while the file was written)";
      return false;
    }
    if (errno == ENOENT && PathExists(temp)) {
      // Nothing at the path (any more): the temporary goes there unless something comes first.
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
      if (errno == EEXIST) continue;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      // A file system that cannot exchange names: the check made before writing must do.
      if (::rename(temp.c_str(), path.c_str()) == 0) return true;
    }
    SetError(error, "replace", path, errno);
    return false;
  }
  SetError(error, "replace", path, EEXIST);
  return false;
}

namespace {

// Links a finished temporary into place, or renames it there when the target exists.
enum class Placed { kDone, kFailed, kUnsupported };

Placed PlaceUnnamed(int fd, const std::filesystem::path& path, const std::filesystem::path& folder, const std::string& name,
                    std::string* error) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return Placed::kDone;
  if (errno != EEXIST) {
    // Without /proc, or where unnamed files cannot be linked, the named way remains.
    if (errno == ENOENT || errno == EPERM || errno == EXDEV || errno == EOPNOTSUPP) return Placed::kUnsupported;
    SetError(error, "write", path, errno);
    return Placed::kFailed;
  }
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::filesystem::path temp = TempName(folder, name);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      SetError(error, "write", path, errno);
      return Placed::kFailed;
    }
    if (MoveIntoPlace(temp, path, error)) return Placed::kDone;
    ::unlink(temp.c_str());
    return Placed::kFailed;
  }
  SetError(error, "write", path, EEXIST);
  return Placed::kFailed;
}

bool ReplaceNamed(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                  const std::string& name, std::string* error) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::filesystem::path temp = TempName(folder, name);
    FileHandle out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out) {
      if (errno == EEXIST) continue;
      SetError(error, "write", path, errno);
      return false;
    }
    // Locked before the first byte and until it has its final name: see
    // RemoveStaleTemporaries.
    ::flock(out.Get(), LOCK_EX);
    if (!WriteAndSync(out.Get(), bytes)) {
      SetError(error, "write", path, errno);
      ::unlink(temp.c_str());
      return false;
    }
    if (MoveIntoPlace(temp, path, error)) return true;  // the data was synced: closing cannot lose it
    ::unlink(temp.c_str());
    return false;
  }
  SetError(error, "write", path, EEXIST);
  return false;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace

std::filesystem::path ResolveCaseBlind(const std::filesystem::path& folder, std::string_view name,
                                       const std::vector<std::string>& written_names) {
  std::string written;
  for (const std::string& w : written_names) {
    if (SameIgnoringCase(w, name)) written = w;
  }
  struct Candidate {
    bool regular;
    bool written;
    std::string name;
    bool operator<(const Candidate& o) const {
      if (regular != o.regular) return regular;
      if (written != o.written) return written;
      return name < o.name;
    }
  };
  std::vector<Candidate> found;
  const auto consider = [&](const std::string& entry) {
    std::error_code ec;
    const auto status = std::filesystem::status(folder / entry, ec);
    if (!std::filesystem::exists(status)) {
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder / entry, ec))) {
        found.push_back({false, entry == written, entry});  // a dangling link still holds the name
      }
      return;
    }
    found.push_back({std::filesystem::is_regular_file(status), entry == written, entry});
  };
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    // Entered but not listed: only names known in advance can be found.
    if (!written.empty()) consider(written);
    if (std::string(name) != written) consider(std::string(name));
  } else {
    for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
      const std::string entry = it->path().filename().string();
      if (SameIgnoringCase(entry, name)) consider(entry);
    }
  }
  if (found.empty()) return folder / std::filesystem::path(std::string(name));
  return folder / std::min_element(found.begin(), found.end())->name;
}

void FileHandle::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileHandle OpenRegularFile(const std::filesystem::path& path) {
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fd;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fd.Reset();
    errno = EACCES;
  }
  return fd;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::size_t max_bytes, std::string* error,
                   ReadFault* fault) {
  out.clear();
  const auto failed = [&](ReadFault why) {
    if (fault != nullptr) *fault = why;
    return false;
  };
  const FileHandle fd = OpenRegularFile(path);
  if (!fd) {
    const int err = errno;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      if (error != nullptr) *error = "cannot read " + path.string() + ": not a regular file";
      return failed(ReadFault::kNotRegular);
    }
    SetError(error, "read", path, err);
    return failed(ReadFault::kSystem);
  }
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(error, "read", path, errno);
      return failed(ReadFault::kSystem);
    }
    if (n == 0) {
      if (fault != nullptr) *fault = ReadFault::kNone;
      return true;
    }
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      SetError(error, "read", path, EFBIG);
      out.clear();
      return failed(ReadFault::kTooLarge);
    }
    out.insert(out.end(), block, block + n);
  }
}

bool ReplaceFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string* error) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const std::string name = path.filename().string();
  // Only a regular file is replaced: a device, a pipe or a folder (also behind a
  // symbolic link, as /dev/stdout is) stays what it is.
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    if (error != nullptr) *error = "cannot write " + path.string() + ": not a regular file";
    return false;
  }
  RemoveStaleTemporaries(folder, name);
  bool ok = false;
  FileHandle unnamed(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  Placed placed = Placed::kUnsupported;
  if (unnamed) {
    ::flock(unnamed.Get(), LOCK_EX);  // marks the temporary name it may get as in use
    if (!WriteAndSync(unnamed.Get(), bytes)) {
      SetError(error, "write", path, errno);
      return false;
    }
    placed = PlaceUnnamed(unnamed.Get(), path, folder, name, error);
    if (placed == Placed::kFailed) return false;
    ok = placed == Placed::kDone;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
    SetError(error, "write", path, errno);
    return false;
  }
  if (placed == Placed::kUnsupported) ok = ReplaceNamed(path, bytes, folder, name, error);
  if (ok) SyncFolder(folder);
  return ok;
}

FileHandle CreateHiddenTemporary(const std::filesystem::path& target, std::filesystem::path* temp, std::string* error) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string name = target.filename().string();
  RemoveStaleTemporaries(folder, name);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    *temp = TempName(folder, name);
    FileHandle out(::open(temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out) {
      if (errno == EEXIST) continue;
      SetError(error, "write", target, errno);
      return out;
    }
    ::flock(out.Get(), LOCK_EX);  // see RemoveStaleTemporaries
    return out;
  }
  SetError(error, "write", target, EEXIST);
  return FileHandle();
}

bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    SetError(error, "write", to, errno);
    return false;
  }
  // Without RENAME_NOREPLACE: a link fails just as well when something is there.
  if (::link(from.c_str(), to.c_str()) != 0) {
    SetError(error, "write", to, errno);
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

bool PathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace zemtar
