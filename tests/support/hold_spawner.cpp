// Preloaded into a program under test, this holds the thread that started a child
// process (by fork or posix_spawn) once the child is there, for up to two minutes, as
// if the machine gave that thread no time at all: what the thread would have done
// for its child after starting it is left undone when the program ends meanwhile.
#include <dlfcn.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

void Hold() {
  for (int i = 0; i < 1200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

extern "C" pid_t fork() {
  using Fn = pid_t (*)();
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fork"));
  const pid_t pid = real();
  if (pid > 0) Hold();
  return pid;
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  using Fn =
      int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[], char* const[]);
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "posix_spawn"));
  const int spawned = real(pid, path, actions, attributes, argv, envp);
  if (spawned == 0) Hold();
  return spawned;
}
