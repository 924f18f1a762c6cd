// Input: taking the backend's events into the model, the keyboard queue, the
// user's request to end, and the pace at which a held button is reported.
#include <utility>

#include "platform/platform.h"

namespace zemtar {
namespace {

constexpr std::size_t kKeyQueueLimit = 16;     // typed-ahead keys kept, as a PC keyboard buffer
constexpr std::size_t kButtonQueueLimit = 16;  // mask changes kept behind an unseen one

}  // namespace

void Platform::Apply(const InputEvent& event) {
  ++input_epoch_;
  switch (event.kind) {
    case InputEvent::Kind::kKey:
      if (!event.key.empty() && keys_.size() < kKeyQueueLimit) keys_.push_back(event.key);
      break;
    case InputEvent::Kind::kPointer:
      raw_x_ = event.x;
      raw_y_ = event.y;
      break;
    case InputEvent::Kind::kButtons: {
      const int mask = event.buttons & 0x07;
      if (!backend_.HasMouse()) break;
      if (!pointer_used_) {
        buttons_ = mask;
      } else if (button_change_unseen_ || !button_changes_.empty()) {
        if (button_changes_.size() < kButtonQueueLimit) {
          button_changes_.push_back(mask);
        } else {
          button_changes_.back() = mask;  // a flood of clicks keeps its last state
        }
      } else if (mask != buttons_) {
        buttons_ = mask;
        button_change_unseen_ = true;
      }
      break;
    }
    case InputEvent::Kind::kBreak:
    case InputEvent::Kind::kClose: break_pending_ = true; break;
    case InputEvent::Kind::kWake: break;  // counts as input: the program looks again at what it waits for
  }
}

void Platform::Pump() {
  InputEvent event;
  while (backend_.NextEvent(event)) Apply(event);
  Present(false);
}

void Platform::CheckBreak() {
  if (!break_pending_) return;
  keys_.clear();
  throw ProgramEnd();
}

bool Platform::IsKeyWaiting() {
  Pump();
  if (keys_.empty() && !break_pending_) IdleWait(1);
  return !keys_.empty() || break_pending_;
}

std::string Platform::PollKey() {
  Pump();
  if (keys_.empty() && !break_pending_) IdleWait(2);
  CheckBreak();
  if (keys_.empty()) return {};
  // What the key answers is on the screen before the program acts on it.
  Present(true);
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void Platform::ThrottleHeldButton() {
  // A held button ends every polling pass at once; one such report per display
  // refresh is enough, and the time between is spent asleep.
  const std::int64_t now = backend_.NowUs();
  if (held_report_us_ >= 0 && now - held_report_us_ < kFrameUs) {
    backend_.SleepUs(held_report_us_ + kFrameUs - now);
  }
  held_report_us_ = backend_.NowUs();
  Pump();
}

}  // namespace zemtar
