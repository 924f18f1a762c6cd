// Preloaded into a program under test, this kills the program with SIGKILL at the
// moment it would rename (or link) one of its hidden temporaries ".NAME.zemtar-XXXXXX"
// into place: the temporary is complete, and nothing after it is done, as when a
// run is killed just before its last step.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

bool IsTemporary(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return name[0] == '.' && std::strstr(name, ".zemtar-") != nullptr;
}

void KillAt(const char* from) {
  if (IsTemporary(from)) ::raise(SIGKILL);
}

}  // namespace

extern "C" int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags) {
  using Fn = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat2"));
  KillAt(from);
  return real(olddirfd, from, newdirfd, to, flags);
}

extern "C" int rename(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
  KillAt(from);
  return real(from, to);
}

extern "C" int link(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "link"));
  KillAt(from);
  return real(from, to);
}
