// Helpers shared by the tests that use no layer of src/: other processes, a shell
// command's output and a child run as an unprivileged user.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zemtar::testing {

// Runs fn in a child process, as the unprivileged user "nobody" when the tests run
// as root, and returns the child's exit status (fn's result, 0 to 255).
template <typename Fn>
int RunUnprivileged(Fn fn) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(254);
    ::_exit(fn() & 0xFF);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The standard output of a shell command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// Runs a shell command line in `dir` and returns what it printed on standard output
// and error; *status gets its exit status.
inline std::string RunIn(const std::filesystem::path& dir, const std::string& command, int* status) {
  const std::string out =
      CommandOutput("cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 " + command + " 2>&1; echo \"status=$?\"");
  const std::size_t at = out.rfind("status=");
  *status = std::atoi(out.c_str() + at + 7);
  return out.substr(0, at);
}

}  // namespace zemtar::testing
