#include "cli/pi_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace zemtar {
namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::runtime_error Failure(const std::string& what, int error) { return std::runtime_error(what + ": " + std::strerror(error)); }

// Starts `zemtar pi X -j THREADS --quiet` with its standard output on `in`; its pid.
pid_t StartChild(const std::string& number, int threads, int in) {
  const std::string jobs = std::to_string(threads > 0 ? threads : 1);
  std::vector<char*> argv = {const_cast<char*>("zemtar"),
                             const_cast<char*>("pi"),
                             const_cast<char*>(number.c_str()),
                             const_cast<char*>("-j"),
                             const_cast<char*>(jobs.c_str()),
                             const_cast<char*>("--quiet"),
                             nullptr};
  // Everything the child needs is made before the fork: between fork and exec it calls
  // only what a signal handler may call.
  const pid_t server = ::getpid();
  sigset_t none;
  sigemptyset(&none);
  const pid_t pid = ::fork();
  if (pid < 0) throw Failure("cannot start the count", errno);
  if (pid == 0) {
    // The child dies with the thread that started it, however the server ends: by its
    // own exit, which does not wait for a count, or killed. A server gone before this
    // line would never send that signal, so the child looks whether it is still there.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != server) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(in, 1) < 0) ::_exit(127);  // dup2 clears close-on-exec on 1
    // No socket or file of the server's stays open in the child (a listening socket
    // would hold the port while the child lives).
    ::close_range(3, ~0U, 0);
    // The server blocks SIGINT and SIGTERM on all threads but one; the child takes them
    // as any program does, and ignores nothing the server ignores.
    for (const int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) ::signal(s, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // This program itself, wherever it was started from (the file stays while it runs).
    ::execve("/proc/self/exe", argv.data(), environ);
    ::_exit(127);
  }
  return pid;
}

// What the child writes on `out` until its end: it answered, failed or was killed.
std::string AnswerOf(int out) {
  std::string answer;
  char buffer[64];
  for (;;) {
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n > 0) {
      if (answer.size() < 64) answer.append(buffer, static_cast<std::size_t>(n));  // a count has at most 20 digits
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return answer;
  }
}

// The digits of the count a child that ended with `status` answered.
std::string DigitsOf(int status, std::string answer, std::size_t most) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the count ended with " + (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                                                          : "signal " + std::to_string(WTERMSIG(status))));
  }
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  if (answer.empty() || answer.size() > most || answer.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("the count answered no number");
  }
  return answer;
}

// The count a child that ended with `status` answered, below 2^64.
std::uint64_t CountOf(int status, std::string answer) {
  answer = DigitsOf(status, std::move(answer), 20);
  try {
    return static_cast<std::uint64_t>(std::stoull(answer));
  } catch (const std::out_of_range&) {
    throw std::runtime_error("the count answered a number past 2^64");
  }
}

// The child's answer for `number` and its status; nothing when `stop` killed it first.
std::optional<std::pair<int, std::string>> AnswerInChild(const std::string& number, int threads, const std::stop_token& stop) {
  if (stop.stop_requested()) return std::nullopt;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw Failure("no pipe for the count", errno);
  Descriptor out{fds[0]};
  Descriptor in{fds[1]};
  const pid_t pid = StartChild(number, threads, in.fd);
  ::close(in.fd);
  in.fd = -1;

  // A stop kills the child; its pid is not used once it has been reaped.
  std::mutex mutex;
  bool reaped = false;
  bool killed = false;
  const std::stop_callback kill(stop, [&] {
    const std::lock_guard lock(mutex);
    if (!reaped) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  });

  std::string answer = AnswerOf(out.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    const std::lock_guard lock(mutex);
    reaped = true;
    if (killed) return std::nullopt;
  }
  return std::pair{status, std::move(answer)};
}

}  // namespace

std::optional<std::uint64_t> CountInChild(std::uint64_t x, int threads, const std::stop_token& stop) {
  std::optional<std::pair<int, std::string>> answered = AnswerInChild(std::to_string(x), threads, stop);
  if (!answered) return std::nullopt;
  return CountOf(answered->first, std::move(answered->second));
}

std::optional<Wide> CountInChildWide(Wide x, int threads, const std::stop_token& stop) {
  std::optional<std::pair<int, std::string>> answered = AnswerInChild(WideToString(x), threads, stop);
  if (!answered) return std::nullopt;
  // pi(psi13 - 1) has 23 digits.
  return ParseWide(DigitsOf(answered->first, std::move(answered->second), 39));
}

}  // namespace zemtar
