// The PC timer the sound and the clock are counted in: its frequency and its ticks.
#pragma once

namespace zemtar {

// The timer's input clock, in Hz: a tone's pitch is this over its divisor.
inline constexpr double kTimerHz = 1193182.0;
// One music tick of the PC timer, 2048 / 1193182 s, in microseconds.
inline constexpr double kMusicTickUs = 2048.0 * 1e6 / kTimerHz;
// One tick of the 18.2 Hz system clock.
inline constexpr double kSystemTickUs = 65536.0 * 1e6 / kTimerHz;

}  // namespace zemtar
