// Reading zemtar0's readout band back from the screen: the texts and colours of its
// eight columns, and what they must be for a group.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "page/model.h"
#include "platform/platform.h"
#include "support/headless.h"

namespace zemtar::testing {

// One column of the readout band: its text and the colours it is drawn in.
struct Column {
  std::string text;
  std::set<int> colours;
};

inline std::vector<Column> Readout(const Platform& p) {
  std::vector<Column> columns;
  for (int i = 0; i < 8; ++i) {
    std::string text = GraphicTextAt(p, 64 * i, 471, 8);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    columns.push_back({text, ColoursIn(p, 64 * i, 469, 64 * i + 63, 479)});
  }
  return columns;
}

inline std::vector<std::string> ReadoutTexts(const Platform& p) {
  std::vector<std::string> texts;
  for (const auto& c : Readout(p)) texts.push_back(c.text);
  return texts;
}

// Colour of each column: 12 or 15 when it is drawn in a single colour, else -1.
inline std::vector<int> ReadoutColours(const Platform& p) {
  std::vector<int> colours;
  for (const auto& c : Readout(p)) colours.push_back(c.colours.size() == 1 ? *c.colours.begin() : -1);
  return colours;
}

inline std::vector<std::string> Numbers(std::int64_t base) {
  std::vector<std::string> texts;
  for (int r : {1, 7, 11, 13, 17, 19, 23, 29}) texts.push_back(" " + std::to_string(base + r));
  return texts;
}

// The colours a group's readout columns must have (12 prime, 15 not), found by
// trial division; nothing from the content limit on is marked.
inline std::vector<int> ByTrialDivision(std::int64_t base) {
  std::vector<int> colours;
  for (int r : {1, 7, 11, 13, 17, 19, 23, 29}) {
    const std::int64_t n = base + r;
    bool prime = n > 1 && n < kContentLimit;
    for (std::int64_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
    colours.push_back(prime ? 12 : 15);
  }
  return colours;
}

}  // namespace zemtar::testing
