#include "platform/headless.h"

namespace zemtar {
namespace {
// Virtual time that passes while the program waits idle for input.
constexpr std::int64_t kIdleStepUs = 10'000;
constexpr int kIdleWaitsBeforeClose = 1000;
}  // namespace

void HeadlessBackend::Inject(InputEvent event) { pending_.push_back(std::move(event)); }

void HeadlessBackend::Key(std::string key_text) { Inject(InputEvent::KeyText(std::move(key_text))); }

void HeadlessBackend::MoveTo(int x, int y) { Inject(InputEvent::PointerAt(x, y)); }

void HeadlessBackend::Buttons(int mask) { Inject(InputEvent::ButtonMask(mask)); }

void HeadlessBackend::CloseWindow() { Inject(InputEvent::Of(InputEvent::Kind::kClose)); }

bool HeadlessBackend::NextEvent(InputEvent& event) {
  if (poll_hook_) poll_hook_(*this, polls_++);
  if (pending_.empty()) return false;
  event = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

void HeadlessBackend::WaitForEvent(std::int64_t /*timeout_us*/) {
  now_us_ += kIdleStepUs;
  while (pending_.empty() && !script_.empty()) {
    Step step = std::move(script_.front());
    script_.pop_front();
    step(*this);
  }
  if (!pending_.empty()) {
    idle_waits_ = 0;
    return;
  }
  // The script has run out. Once the program has waited idle for a long while, end
  // it as if the window had been closed, so that no test can wait forever.
  if (++idle_waits_ >= kIdleWaitsBeforeClose && !exhausted_) {
    exhausted_ = true;
    CloseWindow();
  }
}

void HeadlessBackend::PlayTone(double hz, std::int64_t start_us, std::int64_t on_us, std::int64_t off_us) {
  tones_.push_back(ToneRecord{hz, start_us, on_us, off_us});
  if (tone_hook_) tone_hook_(tones_.back());
}

}  // namespace zemtar
