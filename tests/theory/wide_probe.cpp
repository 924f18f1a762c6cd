// Prints the predictions past 2^64 - 1 for the peer test beside it (wide_peers_test.py):
// for each line "k lo width" of standard input, the integral of dt / ln^k t from lo to
// lo + width as LogPowerIntegralWidth takes it (lo read in full, as a Wide), and for
// each line "page lo hi" the predictions of Expectation::AddWide for the numbers lo..hi.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "page/figures.h"
#include "page/wide.h"
#include "theory/analytic.h"
#include "theory/expected.h"

int main() {
  using namespace zemtar;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string kind, first, second;
    words >> kind >> first >> second;
    const std::optional<Wide> lo = ParseWide(first);
    const std::optional<Wide> other = ParseWide(second);
    if (!lo || !other) return 2;
    if (kind == "page") {
      Expectation expected;
      expected.AddWide(*lo, *other);
      for (const PageFigure* figure : PredictedFigures(true)) {
        std::printf("%s %.21Lg\n", std::string(figure->key).c_str(), *expected.Of(*figure));
      }
    } else {
      std::printf("%.21Lg\n", LogPowerIntegralWidth(std::stoi(kind), static_cast<Real>(*lo), static_cast<Real>(*other)));
    }
  }
  return 0;
}
