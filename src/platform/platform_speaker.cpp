// Speaker: the beep and music strings as tones queued behind each other on the
// backend; the program goes on while the last tone is still sounding.
#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "platform/speaker.h"

namespace zemtar {
namespace {

constexpr std::int64_t kWaitSliceUs = 2'000;  // granularity of timed waits
constexpr int kBeepDivisor = 1492;
constexpr int kBeepTicks = 144;
constexpr int kBeepReturnSystemTicks = 8;
constexpr int kMusicReturnTicks = 10;  // music returns when this much of a tone remains

std::int64_t Us(double us) { return static_cast<std::int64_t>(std::llround(us)); }

}  // namespace

void Platform::WaitUntil(std::int64_t until_us) {
  for (;;) {
    Pump();
    const std::int64_t now = backend_.NowUs();
    if (now >= until_us) return;
    backend_.SleepUs(std::min(until_us - now, kWaitSliceUs));
  }
}

void Platform::QueueTone(double hz, std::int64_t on_us, std::int64_t off_us, std::int64_t& start_us) {
  start_us = std::max(backend_.NowUs(), speaker_free_at_us_);
  if (on_us > 0) backend_.PlayTone(hz, start_us, on_us, off_us);  // a pause only takes time
  speaker_free_at_us_ = start_us + on_us + off_us;
}

void Platform::Beep() {
  std::int64_t start = 0;
  QueueTone(kTimerHz / kBeepDivisor, Us(kBeepTicks * kMusicTickUs), 0, start);
  WaitUntil(start + Us(kBeepReturnSystemTicks * kSystemTickUs));
}

void Platform::PlayMusicString(std::string_view music) {
  // The tones read before a fault are played; the fault leaves an
  // illegal-function-call error.
  const MusicScore score = ParseMusicString(music, music_);
  std::int64_t last_start = -1;
  int last_on = 0;
  for (const MusicTone& tone : score.tones) {
    std::int64_t start = 0;
    const std::int64_t on_us = Us(tone.on_ticks * kMusicTickUs);
    const std::int64_t off_us = Us(tone.ticks * kMusicTickUs) - on_us;
    QueueTone(tone.hz, on_us, off_us, start);
    last_start = start;
    last_on = tone.on_ticks;
  }
  if (score.error) error_code_ = kErrIllegalFunctionCall;
  if (last_start >= 0) {
    WaitUntil(last_start + Us(std::max(last_on - kMusicReturnTicks, 0) * kMusicTickUs));
  }
}

}  // namespace zemtar
