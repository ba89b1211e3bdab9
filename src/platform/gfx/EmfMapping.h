#pragma once
// Logical-to-device mapping of a device context as metafile records change it; shared by the
// recording canvas (for its bounds) and the player.
#include "platform/base/Geometry.h"
#include "platform/gfx/Emf.h"

#include <cmath>

namespace qb {

struct TEmfMapping {
  std::uint32_t MapMode = MM_TEXT;
  TPoint WindowOrg, ViewportOrg;
  TSize WindowExt{1, 1}, ViewportExt{1, 1};
  TXForm World;
  double DevicePxPerMmX = 96 / 25.4, DevicePxPerMmY = 96 / 25.4; // reference device

  void SetMapMode(std::uint32_t mode) {
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
      return;
    MapMode = mode;
    // Fixed modes set both extents; ISOTROPIC and ANISOTROPIC keep the current ones.
    double units = 0; // logical units per millimetre
    switch (mode) {
    case MM_TEXT:
      WindowExt = ViewportExt = {1, 1};
      return;
    case MM_LOMETRIC:
      units = 10;
      break;
    case MM_HIMETRIC:
      units = 100;
      break;
    case MM_LOENGLISH:
      units = 100 / 25.4;
      break;
    case MM_HIENGLISH:
      units = 1000 / 25.4;
      break;
    case MM_TWIPS:
      units = 1440 / 25.4;
      break;
    default:
      return;
    }
    // Extents for a 100 mm square keep the ratio exact enough in integers.
    WindowExt = {static_cast<int>(std::lround(units * 100)), static_cast<int>(std::lround(units * 100))};
    ViewportExt = {static_cast<int>(std::lround(DevicePxPerMmX * 100)),
                   -static_cast<int>(std::lround(DevicePxPerMmY * 100))};
  }
  bool ExtentsFree() const { return MapMode == MM_ISOTROPIC || MapMode == MM_ANISOTROPIC; }
  void SetWindowExt(int cx, int cy) {
    if (!ExtentsFree() || cx == 0 || cy == 0)
      return;
    WindowExt = {cx, cy};
    fixIsotropic();
  }
  void SetViewportExt(int cx, int cy) {
    if (!ExtentsFree() || cx == 0 || cy == 0)
      return;
    ViewportExt = {cx, cy};
    fixIsotropic();
  }
  // The isotropic mode shrinks the larger viewport extent so both axes scale alike.
  void fixIsotropic() {
    if (MapMode != MM_ISOTROPIC)
      return;
    double sx = static_cast<double>(ViewportExt.cx) / WindowExt.cx;
    double sy = static_cast<double>(ViewportExt.cy) / WindowExt.cy;
    double ax = std::fabs(sx), ay = std::fabs(sy);
    if (ax > ay)
      ViewportExt.cx = static_cast<int>(std::lround(WindowExt.cx * ay * (sx < 0 ? -1 : 1)));
    else if (ay > ax)
      ViewportExt.cy = static_cast<int>(std::lround(WindowExt.cy * ax * (sy < 0 ? -1 : 1)));
    if (ViewportExt.cx == 0)
      ViewportExt.cx = 1;
    if (ViewportExt.cy == 0)
      ViewportExt.cy = 1;
  }
  double ScaleX() const { return static_cast<double>(ViewportExt.cx) / WindowExt.cx; }
  double ScaleY() const { return static_cast<double>(ViewportExt.cy) / WindowExt.cy; }

  // The affine map logical -> device as (xx, yx, xy, yy, x0, y0) in cairo's order.
  void Matrix(double m[6]) const {
    double sx = ScaleX(), sy = ScaleY();
    // page: d = (p - winOrg) * s + vpOrg
    m[0] = World.eM11 * sx;
    m[1] = World.eM12 * sy;
    m[2] = World.eM21 * sx;
    m[3] = World.eM22 * sy;
    m[4] = (World.eDx - WindowOrg.x) * sx + ViewportOrg.x;
    m[5] = (World.eDy - WindowOrg.y) * sy + ViewportOrg.y;
  }
  TPointD ToDevice(double x, double y) const {
    double m[6];
    Matrix(m);
    return {x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
  }
};

} // namespace qb
