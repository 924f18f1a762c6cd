#include "cli/progress.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <set>

#include "cli/options.h"
#include "words/words.h"

namespace zemtar {
namespace {

// Standard error is shared by the progress bar's thread and messages from workers.
std::mutex g_stderr_mutex;

std::string Clock(double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

namespace {
// The signal that stopped the work, 0 before any.
std::atomic<int> g_signal{0};
}  // namespace

std::stop_token InterruptToken() {
  static std::stop_source* const source = [] {
    auto* s = new std::stop_source;  // lives as long as the process, as its thread does
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([s, set] {
      for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0) continue;
        int none = 0;
        g_signal.compare_exchange_strong(none, signal);
        s->request_stop();
      }
    }).detach();
    return s;
  }();
  return source->get_token();
}

bool Interrupted() { return InterruptToken().stop_requested(); }

int InterruptedStatus() {
  const int signal = g_signal.load();
  return signal == SIGTERM ? kExitTerminated : kExitInterrupted;
}

void TellLine(const std::string& line) {
  const std::lock_guard<std::mutex> lock(g_stderr_mutex);
  std::fprintf(stderr, "%s%s\n", ::isatty(2) == 1 ? "\r\033[K" : "", line.c_str());
  std::fflush(stderr);
}

bool TellLineAtOnce(const std::string& line) {
  const std::string text = (::isatty(2) == 1 ? "\r\033[K" : "") + line + "\n";
  const std::lock_guard<std::mutex> lock(g_stderr_mutex);
  std::fflush(stderr);
  // A pipe that polls writable has room for PIPE_BUF bytes: a line no longer is written
  // whole, at once. A longer one goes out as far as the pipe takes it.
  std::size_t at = 0;
  while (at < text.size()) {
    pollfd fd{.fd = 2, .events = POLLOUT, .revents = 0};
    if (::poll(&fd, 1, 0) != 1 || (fd.revents & POLLOUT) == 0) return false;
    const ssize_t wrote = ::write(2, text.data() + at, std::min<std::size_t>(text.size() - at, PIPE_BUF));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += static_cast<std::size_t>(wrote);
  }
  return true;
}

BadFilePolicy TellBadFiles(const std::string& command, bool strict) {
  struct Told {
    std::mutex mutex;
    std::set<std::string> messages;
  };
  auto told = std::make_shared<Told>();
  BadFilePolicy policy;
  policy.strict = strict;
  policy.told = [told, command](const std::string& message) {
    {
      // A page read as one run's neighbour is read again as the next run's first.
      const std::lock_guard<std::mutex> lock(told->mutex);
      if (!told->messages.insert(message).second) return;
    }
    TellLine("zemtar " + command + ": " + message);
  };
  // An index a search goes on without.
  policy.index_passed_over = [tell = policy.told](const Problem& problem) {
    tell(ProblemSentence(Language::kEnglish, problem) + "; every page is searched without it");
  };
  return policy;
}

Progress::Progress(std::uint64_t total, std::string label, bool enabled, Line line)
    : total_(total),
      label_(std::move(label)),
      line_(std::move(line)),
      enabled_(enabled && ::isatty(2) == 1),
      output_on_screen_(::isatty(1) == 1) {
  if (!enabled_) return;
  drawer_ = std::thread([this] {
    // Work done within half a second needs no bar at all.
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; });
    while (!stop_) {
      Draw();
      wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
    }
  });
}

Progress::~Progress() { Finish(); }

void Progress::Draw() {
  const std::uint64_t done = done_;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  const std::string place = line_.place ? "  " + line_.place() : "";
  char text[512];
  if (line_.open_ended) {
    std::snprintf(text, sizeof text, "%s%s  %llu%s  %.1f%s/s", label_.c_str(), place.c_str(), u(done), line_.unit, rate,
                  line_.unit);
  } else {
    constexpr int kWidth = 24;
    const int filled = total_ == 0 ? kWidth
                                   : static_cast<int>(static_cast<double>(kWidth) * static_cast<double>(std::min(done, total_)) /
                                                      static_cast<double>(total_));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '-');
    const std::string left = rate > 0 && done < total_ ? "  " + Clock(static_cast<double>(total_ - done) / rate) + " left" : "";
    std::snprintf(text, sizeof text, "%s [%s] %llu/%llu%s%s  %.1f%s/s%s", label_.c_str(), bar.c_str(), u(done), u(total_),
                  line_.unit, place.c_str(), rate, line_.unit, left.c_str());
  }
  // A line longer than the terminal would wrap, and clearing it would leave its
  // first rows behind.
  std::string shown = text;
  winsize size{};
  if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && shown.size() >= size.ws_col) shown.resize(size.ws_col - 1U);
  const std::lock_guard<std::mutex> lock(g_stderr_mutex);
  std::fprintf(stderr, "\r%s\033[K", shown.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  const std::lock_guard<std::mutex> lock(g_stderr_mutex);
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void Progress::Finish() {
  if (!enabled_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
  const std::lock_guard<std::mutex> lock(mutex_);
  Clear();
  enabled_ = false;
}

}  // namespace zemtar
