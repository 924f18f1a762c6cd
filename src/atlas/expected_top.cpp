#include "atlas/expected_top.h"

#include "page/figures.h"
#include "theory/expected.h"

namespace zemtar {

Result<std::vector<PageStats>, Problem> TopForTheirHeight(const PageIndex& index, TopColumn column, std::uint64_t n,
                                                          bool poorest) {
  const PageFigure& figure = FigureOf(TopColumnFigure(column));
  return index.TopBy(
      [&](const PageStats& row) {
        Expectation expected;
        expected.Add(row);
        const Real ratio = RatioToExpected(row.*figure.value, expected.Of(figure).value_or(0)).value_or(0);
        return poorest ? -ratio : ratio;
      },
      n);
}

}  // namespace zemtar
