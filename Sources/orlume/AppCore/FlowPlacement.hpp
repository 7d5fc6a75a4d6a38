// Where a flow of items goes: left to right at their ideal sizes, a new row whenever the next
// item would pass the available width and the row already holds something, rows aligned at
// the top and not justified. One spacing separates neighbours in a row and rows from each
// other. Pure arithmetic, shared by every widget layout that wraps chips into rows.
#pragma once

#include <optional>
#include <vector>

namespace orlume::app {

struct FlowPlacement {
  struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
  };
  struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
  };

  // The size the items need. Given a width, the result is that wide even when the rows are
  // narrower; without one, every item sits in one row and the width counts one spacing after
  // the last item.
  static Size fit(const std::vector<Size>& items, std::optional<double> width, double spacing);
  // The top-left corner of every item, in order, inside the bounds starting at (left, top)
  // and ending at `right`.
  static std::vector<Point> place(const std::vector<Size>& items, double left, double top, double right,
                                  double spacing);
};

}  // namespace orlume::app
