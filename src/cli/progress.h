// What zemtar shows while it works: a progress bar on a terminal, messages that do
// not tear it, and a clean stop on Ctrl+C or a terminate signal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include "atlas/page_source.h"
#include "parallel/run.h"

namespace zemtar {

// Stopped once SIGINT or SIGTERM arrives. The first call blocks both signals in the
// calling thread (and so in every thread it starts later) and hands them to a thread
// of their own, which requests the stop: nothing runs in a signal handler.
std::stop_token InterruptToken();
// True once InterruptToken() has been stopped.
bool Interrupted();
// The exit status of work stopped by a signal, as a shell reports it: 130 after
// SIGINT (Ctrl+C), 143 after SIGTERM.
int InterruptedStatus();

// A one-line progress bar on standard error, redrawn a few times a second:
// "label [#####-----] 120/1000  45.2/s  0:19 left". Shown only on a terminal, and
// only once the work has taken half a second. With a place (a text such as
// "page 12, at 54000000", asked at each draw) the line names where the work has
// got to; open-ended work has no bar and no time left, only the place, the count
// and the rate. The line is cut to the terminal's width, so that clearing it
// clears all of it.
struct ProgressLine {
  std::function<std::string()> place;
  bool open_ended = false;
  const char* unit = "";  // after the counts and the rate: " pages" gives "120 pages  45.2 pages/s"
};

class Progress {
 public:
  using Line = ProgressLine;
  Progress(std::uint64_t total, std::string label, bool enabled, Line line = {});
  ~Progress();
  void Add(std::uint64_t n) { done_ += n; }
  // Runs print(), which writes results to standard output. When they go to the
  // terminal too, the line is cleared off the screen first and the results are
  // flushed before it can be drawn again, so that they never share a line with it;
  // it comes back at the next redraw. Returns what print() returns.
  template <typename Print>
  auto Output(Print print) {
    return Held(print, output_on_screen_);
  }
  // The same for a message on standard error, which is always on the screen.
  template <typename Print>
  auto Say(Print print) {
    return Held(print, true);
  }
  // Clears the line for good: nothing is drawn after this.
  void Finish();

 private:
  template <typename Print>
  auto Held(Print print, bool clear) {
    if (!enabled_ || !clear) return print();
    const std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    struct Flush {
      ~Flush() { std::fflush(stdout); }
    } flush;
    return print();
  }
  void Draw();
  void Clear();  // with mutex_ held
  std::uint64_t total_;
  std::string label_;
  Line line_;
  std::atomic<bool> enabled_;
  bool output_on_screen_;  // standard output is a terminal too
  std::atomic<std::uint64_t> done_{0};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool shown_ = false;  // the line is on the screen
  std::thread drawer_;
};

// One line on standard error while a progress bar may be drawn: the bar's line is
// cleared first, and the bar comes back at its next redraw.
void TellLine(const std::string& line);
// The same line, never waiting for standard error: written whole when it can take the
// line at once, else dropped (a pipe nobody reads is full, or its reader has gone);
// true when written.
bool TellLineAtOnce(const std::string& line);

// How batch commands treat a page file that fails its check: each such file is named
// once on standard error ("zemtar COMMAND: FILE holds page 7, not page 5; page 5 is
// built in memory instead") and its page is built; with `strict` the work stops with
// that message instead.
BadFilePolicy TellBadFiles(const std::string& command, bool strict);

}  // namespace zemtar
