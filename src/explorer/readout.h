// The readout band below the page (rows 469 to 479): the eight candidates of the
// pointed group, primes highlighted, and the legend at its right end.
#pragma once

#include "page/model.h"
#include "platform/platform.h"

namespace zemtar {

inline constexpr int kReadoutTextTop = 471;
inline constexpr int kReadoutColumnWidth = 64;
inline constexpr int kNumberAreaRight = 518;
inline constexpr int kPrimeColour = 12;
inline constexpr int kPlainColour = 15;
inline constexpr int kReadoutFont = 3;
inline constexpr int kReadoutGlyphHeight = 8;
inline constexpr const char* kQuadrupletTune = "o3 l16;>c";

// Draws the page file at (0, 0) and the legend " Q=QUITT" and "PRIM".
void LoadPageAndLegend(Platform& platform);

// Decodes the group whose left pixel is (x, y) from the two pixels on the screen
// and draws its eight candidates; plays the tune for a prime quadruplet. The caller
// keeps x even in 0..638 and y in 0..468.
void ShowReadout(Platform& platform, const PageTables& tables, const int& x, const int& y);

}  // namespace zemtar
