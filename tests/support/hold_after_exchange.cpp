// Preloaded into a program under test, this holds the program at the moment after it
// has exchanged one of its hidden temporaries ".NAME.zemtar-XXXXXX" with the file in
// place (renameat2 with RENAME_EXCHANGE), before it looks at what the temporary's name
// now holds: it makes the file named by $HOLD_MARKER, then waits until that name is
// gone (another process took it) or ten seconds have passed. Only the first exchange
// is held.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool IsTemporary(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return name[0] == '.' && std::strstr(name, ".zemtar-") != nullptr;
}

void HoldUntilGone(const char* from) {
  const char* marker = std::getenv("HOLD_MARKER");
  if (marker == nullptr) return;
  const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  const timespec step{0, 5'000'000};
  for (int i = 0; i < 2000 && ::access(from, F_OK) == 0; ++i) ::nanosleep(&step, nullptr);
}

}  // namespace

extern "C" int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags) {
  using Fn = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat2"));
  static bool held = false;
  const int result = real(olddirfd, from, newdirfd, to, flags);
  if (result == 0 && (flags & RENAME_EXCHANGE) != 0 && IsTemporary(from) && !held) {
    held = true;
    HoldUntilGone(from);
  }
  return result;
}
