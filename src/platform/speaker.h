// Music strings: the note language that Platform::PlayMusicString plays, read into
// the tones and pauses it stands for. Reading takes no time and makes no sound.
//
// The language, as far as a simple tune needs it (letters in either case):
//   O n     octave n, 0 to 6
//   < >     one octave down, up; the octave stays within 0 to 6
//   L n     default length n, 1 to 64: 1 a whole note, 4 a quarter, 8 an eighth, ...
//   T n     tempo n, 32 to 255 quarter notes per minute
//   A to G  a note, optionally followed by # or + (a semitone up) or - (a semitone
//           down), then optionally by a length 1 to 64 for this note alone
//   P       a pause, optionally followed by a length 1 to 64 for this pause alone
// Blanks and ';' separate. Anything else, or a number out of its range, ends the
// reading with an error; the tones and the settings read before it stand.
//
// Timing, in music ticks of the PC timer (kMusicTickUs): a note or pause of length
// n at tempo t lasts 1165 * 120 / t / n ticks, each division rounding down, so a
// whole note at tempo 120 lasts 1165 ticks. A note sounds for 7/8 of its ticks
// (rounded down) and is silent for the rest; a pause is silent throughout.
//
// Pitch: the C of octave o is the timer frequency over the divisor 18078 >> o, so
// octave 0's C is about 66 Hz; the other notes lie the equal-tempered semitones
// C 0, D 2, E 4, F 5, G 7, A 9, B 11 above it; a sharp or flat moves a note one
// semitone from there, so B# is twice its octave's C and C- lies below that C.
#pragma once

#include <string_view>
#include <vector>

namespace zemtar {

// The settings a music string leaves to the next one.
struct MusicState {
  int octave = 4;
  int length = 4;
  int tempo = 120;
};

inline bool operator==(const MusicState& a, const MusicState& b) {
  return a.octave == b.octave && a.length == b.length && a.tempo == b.tempo;
}

// One note or pause: a square wave of `hz` for `on_ticks` music ticks, then silence
// for the rest of `ticks`. A pause has hz 0 and on_ticks 0.
struct MusicTone {
  double hz = 0;
  int on_ticks = 0;
  int ticks = 0;
};

struct MusicScore {
  std::vector<MusicTone> tones;  // in playing order
  bool error = false;            // the string was abandoned at a fault
};

// Reads `music` from the settings in `state`, which it leaves as the string sets them.
MusicScore ParseMusicString(std::string_view music, MusicState& state);

}  // namespace zemtar
