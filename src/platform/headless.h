// A backend without a display for tests: input comes from a script, time is a
// virtual clock that only moves when the program waits, and every tone and frame is
// recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace zemtar {

struct ToneRecord {
  double hz = 0;
  std::int64_t start_us = 0;
  std::int64_t on_us = 0;
  std::int64_t off_us = 0;
};

class HeadlessBackend : public Backend {
 public:
  // One step of a script: it may inspect the model and inject events. Steps run,
  // in order, each time the program waits for input with nothing to do; a step that
  // injects at least one event ends that wait. When the script has run out and the
  // program keeps waiting, the window is closed for it (ScriptExhausted()).
  using Step = std::function<void(HeadlessBackend&)>;

  // Events that reach the program at its next input poll.
  void Inject(InputEvent event);
  void Key(std::string key_text);
  void MoveTo(int x, int y);
  void Buttons(int mask);
  void CloseWindow();

  void Then(Step step) { script_.push_back(std::move(step)); }
  // Called on every input poll before events are taken (for input at a given moment).
  void OnPoll(std::function<void(HeadlessBackend&, int poll_count)> hook) { poll_hook_ = std::move(hook); }
  void SetMouse(bool present) { has_mouse_ = present; }
  // Called as each tone starts, while the screen still shows what it sounds for.
  void OnTone(std::function<void(const ToneRecord&)> hook) { tone_hook_ = std::move(hook); }

  const std::vector<ToneRecord>& Tones() const { return tones_; }
  bool ScriptExhausted() const { return exhausted_; }
  bool Closed() const { return closed_; }

  bool NextEvent(InputEvent& event) override;
  void WaitForEvent(std::int64_t timeout_us) override;
  std::int64_t NowUs() override { return now_us_; }
  void SleepUs(std::int64_t us) override { now_us_ += us; }
  void Present(const Frame& /*frame*/) override {}
  void PlayTone(double hz, std::int64_t start_us, std::int64_t on_us, std::int64_t off_us) override;
  // The platform keeps the pointer itself; there is no real mouse to move.
  void WarpPointer(int /*x*/, int /*y*/) override {}
  bool HasMouse() const override { return has_mouse_; }
  void Close() override { closed_ = true; }

 private:
  std::deque<InputEvent> pending_;
  std::deque<Step> script_;
  std::function<void(HeadlessBackend&, int)> poll_hook_;
  std::function<void(const ToneRecord&)> tone_hook_;
  std::vector<ToneRecord> tones_;
  std::int64_t now_us_ = 0;
  int idle_waits_ = 0;
  int polls_ = 0;
  bool has_mouse_ = true;
  bool exhausted_ = false;
  bool closed_ = false;
};

}  // namespace zemtar
