#include "platform/speaker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/timer.h"
#include "platform/text.h"

namespace zemtar {
namespace {

constexpr int kMusicWholeNoteTicks = 1165;  // at 120 quarter notes per minute
constexpr int kOctaveZeroCDivisor = 18078;

// Semitone of a note letter within an octave that starts at C.
int Semitone(char letter) {
  switch (letter) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    default: return 11;  // 'B'
  }
}

}  // namespace

MusicScore ParseMusicString(std::string_view music, MusicState& state) {
  MusicScore score;
  const std::string text = UpperCase(music);
  std::size_t i = 0;
  // Digits at i as a number, or `fallback` when there are none; the digits stop
  // being read once the value reaches 100000, so that no number overflows.
  const auto number = [&](int fallback) {
    int value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000) {
      value = value * 10 + (text[i++] - '0');
      any = true;
    }
    return any ? value : fallback;
  };
  while (i < text.size()) {
    const char c = text[i++];
    if (c == ' ' || c == ';') continue;
    if (c == '>') {
      state.octave = std::min(state.octave + 1, 6);
    } else if (c == '<') {
      state.octave = std::max(state.octave - 1, 0);
    } else if (c == 'O' || c == 'L' || c == 'T') {
      const int value = number(-1);
      const bool ok = (c == 'O' && value >= 0 && value <= 6) || (c == 'L' && value >= 1 && value <= 64) ||
                      (c == 'T' && value >= 32 && value <= 255);
      if (!ok) {
        score.error = true;
        break;
      }
      (c == 'O' ? state.octave : c == 'L' ? state.length : state.tempo) = value;
    } else if ((c >= 'A' && c <= 'G') || c == 'P') {
      int semitone = c == 'P' ? 0 : Semitone(c);
      if (c != 'P' && i < text.size() && (text[i] == '#' || text[i] == '+' || text[i] == '-')) {
        semitone += text[i++] == '-' ? -1 : 1;
      }
      const int length = number(state.length);
      if (length < 1 || length > 64) {
        score.error = true;
        break;
      }
      MusicTone tone;
      tone.ticks = kMusicWholeNoteTicks * 120 / state.tempo / length;
      if (c != 'P') {
        tone.on_ticks = tone.ticks * 7 / 8;
        const double divisor = static_cast<double>(kOctaveZeroCDivisor >> state.octave);
        tone.hz = kTimerHz / divisor * std::pow(2.0, semitone / 12.0);
      }
      score.tones.push_back(tone);
    } else {
      score.error = true;
      break;
    }
  }
  return score;
}

}  // namespace zemtar
