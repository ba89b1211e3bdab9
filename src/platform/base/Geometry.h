/*
 * Supplies plain coordinate types that start at zero and compare member by member. Nothing orders
 * the edges of a rectangle, so the code that fills one decides whether its width can be negative.
 */
#pragma once
// Integer and double points and rectangles with the Windows convention: right and bottom exclusive.
#include <cstdint>

namespace qb {

struct TPoint {
  int x = 0, y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};
struct TSize {
  int cx = 0, cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};
struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  // Left 10 and right 15 give 5, covering columns 10 to 14.
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  // Reversed edges count as empty too.
  bool isEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

struct TPointD {
  double x = 0, y = 0;
  friend bool operator==(const TPointD&, const TPointD&) = default;
};
struct TSizeD {
  double cx = 0, cy = 0;
  friend bool operator==(const TSizeD&, const TSizeD&) = default;
};
struct TRectD {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  // Compares doubles exactly, with no tolerance for rounding.
  friend bool operator==(const TRectD&, const TRectD&) = default;
};

} // namespace qb
