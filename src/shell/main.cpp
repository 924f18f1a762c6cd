// zemtar0: stores the primes below 4,500,000 in one 640x480 16-colour screen page
// and lets the user explore it.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "shell/shell.h"

#ifndef ZEMTAR_VERSION
#define ZEMTAR_VERSION "0.0.0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: zemtar0 [--help | --version]\n"
    "\n"
    "Shows the prime numbers below 4,500,000 stored in one 640x480 16-colour page.\n"
    "The page is built once and kept as prime000.pcx in the current directory.\n"
    "Explore it with the mouse and the cursor keys; ESC or a mouse button confines\n"
    "the pointer to its row, Q quits, F11 toggles fullscreen.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("zemtar0 %s\n", ZEMTAR_VERSION);
      return 0;
    }
    std::fprintf(stderr, "zemtar0: unknown argument '%s' (try --help)\n", argv[1]);
    return 2;
  }
  std::string error;
  auto backend = zemtar::OpenSdlBackend(&error);
  if (!backend) {
    std::fprintf(stderr, "zemtar0: cannot open a window: %s\n", error.empty() ? "no display" : error.c_str());
    return 1;
  }
  zemtar::Platform platform(*backend);
  zemtar::RunProgram(platform);
  return 0;
}
