// zemtar0: stores the primes below 4,500,000 in one 640x480 16-colour screen page
// and lets the user explore it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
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
    "The page is built once and kept as PRIME000.pcx in the current directory.\n"
    "Explore it with the mouse and the cursor keys; ESC or a mouse button confines\n"
    "the pointer to its row, Q quits, F11 toggles fullscreen.\n";

// Writes a text to standard output; false if it could not all be written.
bool Print(const std::string& text) {
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string first = argv[1];
    if (first != "--help" && first != "--version") {
      std::fprintf(stderr, "zemtar0: unknown argument '%s' (try --help)\n", argv[1]);
      return 2;
    }
    if (argc > 2) {
      std::fprintf(stderr, "zemtar0: unexpected argument '%s' after %s (try --help)\n", argv[2], argv[1]);
      return 2;
    }
    const std::string text = first == "--help" ? kUsage : std::string("zemtar0 ") + ZEMTAR_VERSION + "\n";
    if (!Print(text)) {
      std::fprintf(stderr, "zemtar0: cannot write to standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return 0;
  }
  std::string error;
  auto backend = zemtar::OpenSdlBackend(&error);
  if (!backend) {
    std::fprintf(stderr, "zemtar0: cannot open a window: %s\n", error.empty() ? "no display" : error.c_str());
    return 1;
  }
  if (const std::string sound = backend->SoundProblem(); !sound.empty()) {
    std::fprintf(stderr, "zemtar0: no sound (%s); the quadruplet tone stays silent\n", sound.c_str());
  }
  zemtar::Platform platform(*backend);
  const bool saved = zemtar::RunProgram(platform);
  if (const std::optional<zemtar::DisplayFault> fault = backend->Fault()) {
    std::fprintf(stderr, "zemtar0: the display failed: X error %d on request %d\n", fault->error_code, fault->request_code);
    return 1;
  }
  return saved ? 0 : 1;
}
