// Lines, shapes, clips, paths, pictures, the page background and the pattern objects.
#include "pdf/gtCstPDFEng.h"

#include "pdf/gtCstPDFEngState.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cmath>

namespace qb {

namespace {
// Distance of a quarter curve's control points from its ends, as a share of the radius: 4/3 *
// (sqrt(2) - 1). With a radius of 10 points they lie about 5.52 points along the tangents.
constexpr double kEllipseK = 0.5522847498307935;

// A point already converted to page points, with y growing upwards. Pixel coordinates must go
// through ToPdfX and ToPdfY before they are put in here.
struct TPt {
  double x, y;
};

// The two operands have no space after them, so the caller adds one before the operator that
// follows.
std::string pt(TPt p) {
  return NumberText(p.x) + " " + NumberText(p.y);
}

// The curve starts at the current point, so an m, an l or another curve must come before it. The
// text ends in a space and can be joined to the next piece directly.
std::string curve(TPt c1, TPt c2, TPt e) {
  // A curve whose second control point is its end point has the short form.
  if (c2.x == e.x && c2.y == e.y)
    return pt(c1) + " " + pt(e) + " y ";
  return pt(c1) + " " + pt(c2) + " " + pt(e) + " c ";
}

// RGB rows, top row first.
std::string rgbRows(const TBitmap& bmp) {
  std::string s;
  // The cast comes first so that the product is formed in size_t and a large picture cannot
  // overflow int. Rows follow each other without padding: a 3 by 2 picture gives 18 bytes.
  s.reserve(static_cast<std::size_t>(bmp.Width()) * bmp.Height() * 3);
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      TColor c = bmp.Pixel(x, y);
      s += static_cast<char>(GetRValue(c));
      s += static_cast<char>(GetGValue(c));
      s += static_cast<char>(GetBValue(c));
    }
  return s;
}

// Drawing of one 5 by 5 hatch cell. It sets no colour, because WritePatterns declares these
// patterns uncoloured and the colour arrives with scn where they are used. Lines end on the cell's
// edges so that neighbouring cells join up. A name that matches no test gets the closed diamond.
const char* hatchContent(const std::string& name) {
  if (name == "PH")
    return "2 J 2 j 0.3 w 0 2.5 m 5 2.5 l S";
  if (name == "PV")
    return "2 J 2 j 0.3 w 2.5 0 m 2.5 5 l S";
  if (name == "PFD")
    return "2 J 2 j 0.3 w 0 2.5 m 2.5 0 l 5 2.5 m 2.5 5 l S";
  if (name == "PBD")
    return "2 J 2 j 0.3 w 0 2.5 m 2.5 5 l 2.5 0 m 5 2.5 l S";
  if (name == "PC")
    return "2 J 2 j 0.3 w 0 2.5 m 5 2.5 l 2.5 0 m 2.5 5 l S";
  return "2 J 2 j 0.3 w 2.5 0 m 5 2.5 l 2.5 5 l 0 2.5 l s";
}
} // namespace

// Dash, width and colour settings to be put before a stroke, ending in a space. A style without a
// case, psClear among them, writes no dash, so the pattern in force would stay; callers that must
// not draw with a clear pen test penDraws first.
std::string TgtCustomPDFEngine::StrokePrefix(const TPen& pen) const {
  std::string dash;
  switch (pen.Style) {
  case TPenStyle::psSolid:
    dash = "[]0 d ";
    break;
  case TPenStyle::psDash:
    dash = "[16 8]0 d ";
    break;
  case TPenStyle::psDot:
    dash = "[3 4]0 d ";
    break;
  case TPenStyle::psDashDot:
    dash = "[8 4 2 4]0 d ";
    break;
  case TPenStyle::psDashDotDot:
    dash = "[8 4 2 4 2 8]0 d ";
    break;
  default:
    break;
  }
  // Pen widths are in screen pixels and PDF wants points: at 96 pixels per inch a width of 2
  // becomes 1.5.
  return dash + NumberText(pen.Width * 72.0 / ScreenPPI()) + " w " + ColorText(pen.Color) + " RG ";
}

// Wraps drawing operators in their own saved graphics state, except while a clip is active. Then
// colours, dashes and widths set by one shape stay in force for the next, so each shape has to
// write the settings it depends on.
std::string TgtCustomPDFEngine::Bracket(const std::string& ops) const {
  if (doc_->clipActive)
    return "\r\n" + ops + "\r\n";
  return "\r\nq\r\n" + ops + "\r\nQ";
}

void TgtCustomPDFEngine::AppendShape(const std::string& ops) {
  doc_->content += Bracket(ops);
}

// Looks at the style alone. Whether a pen of width 0 draws is decided by each shape, and they
// differ in this.
static bool penDraws(const TPen& pen) {
  return pen.Style != TPenStyle::psClear;
}
// A null brush means no fill, so callers may dereference the brush once this has returned true.
static bool brushFills(const TBrush* brush) {
  return brush && brush->Style != TBrushStyle::bsClear;
}

// Draws one line, or adds it to the path being collected. Within an open path only the first line
// writes its start; later ones continue from the current point and their own x1, y1 are not used.
void TgtCustomPDFEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  if (!doc_ || !doc_->Page())
    return;
  TDocument& d = *doc_;
  TPt a{ToPdfX(x1), ToPdfY(y1)}, b{ToPdfX(x2), ToPdfY(y2)};
  if (d.pathState == psOpen) {
    if (d.firstPoint) {
      d.path += pt(a) + " m ";
      // The start is kept because poSelectClipPath draws a line back to it when the figure was
      // closed.
      d.pathStartX = a.x;
      d.pathStartY = a.y;
      d.firstPoint = false;
    }
    d.path += pt(b) + " l ";
    return;
  }
  // Tested only after the path branch, since a line adds to an open path whatever its pen.
  if (!penDraws(pen))
    return;
  std::string ops = StrokePrefix(pen) + pt(a) + " m " + pt(b) + " l S";
  d.content += d.clipActive ? "\r\n" + ops + "\r\n" : "\r\nq " + ops + "\r\nQ";
}

void TgtCustomPDFEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1,
                                         double x2, double y2) {
  if (!doc_ || !doc_->Page())
    return;
  // The corners may come in any order. Here t is the smaller pixel y, which is the upper edge on
  // the page.
  double l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
  // The re operator takes the lower left corner with a width and height. As y is flipped, the
  // lower edge comes from the larger pixel y, hence b and not t.
  std::string path = NumberText(ToPdfX(l)) + " " + NumberText(ToPdfY(b)) + " " + NumberText(ToPdfW(r - l)) +
                     " " + NumberText(ToPdfH(b - t)) + " re";
  // The re operator makes a complete subpath of its own, so firstPoint is left alone and a first
  // line added afterwards still begins with its own m.
  if (doc_->pathState == psOpen) {
    doc_->path += path + " ";
    return;
  }
  std::string ops;
  // Painting with f uses up the path, so the outline is written a second time for the stroke. The
  // fill comes first and leaves the whole width of the pen visible.
  if (brushFills(brush))
    ops += BrushText(*brush) + path + " f ";
  if (penDraws(pen))
    ops += StrokePrefix(pen) + path + " s";
  if (!ops.empty())
    AppendShape(ops);
}

// Fill and stroke of a closed outline by pen and brush; pens of width 0 draw only when allowed.
static std::string paintClosed(const std::string& fill, const std::string& stroke, const std::string& path) {
  // An empty fill or stroke text means that part is not painted, and if both are empty the result
  // is empty, which tells the caller to append nothing. The outline is repeated because f ends the
  // path; s closes it before stroking.
  std::string ops;
  if (!fill.empty())
    ops += fill + path + " f ";
  if (!stroke.empty())
    ops += stroke + path + " s";
  return ops;
}

// x3 and y3 are the full width and height of the corner ellipse, so they are halved to get radii.
// The outline runs clockwise from the left end of the top edge, with a line for each side and a
// quarter curve for each corner.
void TgtCustomPDFEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1,
                                         double x2, double y2, double x3, double y3) {
  if (!doc_ || !doc_->Page())
    return;
  double l = ToPdfX(std::min(x1, x2)), r = ToPdfX(std::max(x1, x2));
  double top = ToPdfY(std::min(y1, y2)), bottom = ToPdfY(std::max(y1, y2));
  // A radius is held to half the side so that two corners never overlap. In a box 40 points wide,
  // a corner width of 100 points gives min(50, 20) = 20, and the straight part of that side
  // shrinks to nothing.
  double rx = std::min(ToPdfW(std::abs(x3)) / 2, (r - l) / 2);
  double ry = std::min(ToPdfH(std::abs(y3)) / 2, (top - bottom) / 2);
  double kx = rx * kEllipseK, ky = ry * kEllipseK;
  std::string p = pt({l + rx, top}) + " m " + pt({r - rx, top}) + " l " +
                  curve({r - rx + kx, top}, {r, top - ry + ky}, {r, top - ry}) + pt({r, bottom + ry}) +
                  " l " + curve({r, bottom + ry - ky}, {r - rx + kx, bottom}, {r - rx, bottom}) +
                  pt({l + rx, bottom}) + " l " +
                  curve({l + rx - kx, bottom}, {l, bottom + ry - ky}, {l, bottom + ry}) + pt({l, top - ry}) +
                  " l " + curve({l, top - ry + ky}, {l + rx - kx, top}, {l + rx, top}) + "h";
  if (doc_->pathState == psOpen) {
    doc_->path += p + " ";
    return;
  }
  // A pen of width 0 draws no outline here, whereas RenderRectangle and RenderEllipse do stroke
  // with it.
  std::string ops = paintClosed(brushFills(brush) ? BrushText(*brush) : "",
                                penDraws(pen) && pen.Width > 0 ? StrokePrefix(pen) : "", p);
  if (!ops.empty())
    AppendShape(ops);
}

// Four quarter curves run clockwise from the topmost point and end exactly where they began, so no
// closing line is needed.
void TgtCustomPDFEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                       double y2) {
  if (!doc_ || !doc_->Page())
    return;
  double l = ToPdfX(std::min(x1, x2)), r = ToPdfX(std::max(x1, x2));
  double top = ToPdfY(std::min(y1, y2)), bottom = ToPdfY(std::max(y1, y2));
  double cx = (l + r) / 2, cy = (top + bottom) / 2, rx = (r - l) / 2, ry = (top - bottom) / 2;
  double kx = rx * kEllipseK, ky = ry * kEllipseK;
  std::string p = pt({cx, top}) + " m " + curve({cx + kx, top}, {r, cy + ky}, {r, cy}) +
                  curve({r, cy - ky}, {cx + kx, bottom}, {cx, bottom}) +
                  curve({cx - kx, bottom}, {l, cy - ky}, {l, cy}) +
                  curve({l, cy + ky}, {cx - kx, top}, {cx, top});
  if (doc_->pathState == psOpen) {
    doc_->path += p;
    return;
  }
  // Width is not tested: a PDF line of width 0 is drawn as the thinnest line the device can show.
  std::string ops =
      paintClosed(brushFills(brush) ? BrushText(*brush) : "", penDraws(pen) ? StrokePrefix(pen) : "", p);
  if (!ops.empty())
    AppendShape(ops);
}

// Builds an m and the curves of an elliptical arc, counterclockwise on the page from the angle of
// (x3, y3) to that of (x4, y4), both taken from the centre of the box. It paints nothing. The
// start, end and centre come back in page points so that RenderChord and RenderPie can add their
// straight sides.
std::string TgtCustomPDFEngine::ArcPath(double x1, double y1, double x2, double y2, double x3, double y3,
                                        double x4, double y4, double& sx, double& sy, double& ex, double& ey,
                                        double& cx, double& cy) const {
  double l = ToPdfX(std::min(x1, x2)), r = ToPdfX(std::max(x1, x2));
  double top = ToPdfY(std::min(y1, y2)), bottom = ToPdfY(std::max(y1, y2));
  cx = (l + r) / 2;
  cy = (top + bottom) / 2;
  double rx = (r - l) / 2, ry = (top - bottom) / 2;
  double a0 = std::atan2(ToPdfY(y3) - cy, ToPdfX(x3) - cx) * 180 / M_PI;
  double a1 = std::atan2(ToPdfY(y4) - cy, ToPdfX(x4) - cx) * 180 / M_PI;
  // atan2 gives angles from -180 to 180, so the end is raised by full turns until it is not before
  // the start. From 0 to -90 degrees becomes 0 to 270, an arc of three quarters.
  while (a1 < a0)
    a1 += 360;
  if (a1 == a0)
    a1 += 360; // equal radials draw the whole ellipse
  auto at = [&](double deg) {
    double rad = deg * M_PI / 180;
    return TPt{cx + rx * std::cos(rad), cy + ry * std::sin(rad)};
  };
  TPt s = at(a0);
  sx = s.x;
  sy = s.y;
  std::string p = pt(s) + " m ";
  double a = a0;
  // A single curve covers at most 90 degrees, where it still follows the ellipse closely: 0 to 200
  // degrees is cut into 90, 90 and 20. The small tolerance stops rounding in the sum from adding a
  // sliver whose sine would be almost zero in the division below.
  while (a < a1 - 1e-9) {
    double sweep = std::min(90.0, a1 - a);
    double phi = sweep * M_PI / 180;
    // Control point distance for a sweep of phi as a share of the radius. At 90 degrees it is 4/3
    // * 0.2929 / 0.7071 = 0.5523, the same value as kEllipseK; shorter sweeps get a smaller one.
    double k = 4.0 / 3.0 * (1 - std::cos(phi / 2)) / std::sin(phi / 2);
    double ra = a * M_PI / 180, rb = (a + sweep) * M_PI / 180;
    TPt p0 = at(a), p3 = at(a + sweep);
    // Both control points lie on the tangents: forwards from the start of the piece and backwards
    // from its end, which is why the signs are reversed in c2.
    TPt c1{p0.x - k * rx * std::sin(ra), p0.y + k * ry * std::cos(ra)};
    TPt c2{p3.x + k * rx * std::sin(rb), p3.y - k * ry * std::cos(rb)};
    p += curve(c1, c2, p3);
    a += sweep;
  }
  TPt e = at(a1);
  ex = e.x;
  ey = e.y;
  return p;
}

// An arc has no inside, so there is no brush and S leaves the ends unjoined. In an open path the
// arc is added with its own m and so begins a new subpath.
void TgtCustomPDFEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3,
                                   double y3, double x4, double y4) {
  if (!doc_ || !doc_->Page())
    return;
  double sx, sy, ex, ey, cx, cy;
  std::string p = ArcPath(x1, y1, x2, y2, x3, y3, x4, y4, sx, sy, ex, ey, cx, cy);
  if (doc_->pathState == psOpen) {
    doc_->path += p;
    return;
  }
  if (penDraws(pen) && pen.Width > 0)
    AppendShape(StrokePrefix(pen) + p + " S");
}

void TgtCustomPDFEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                     double y2, double x3, double y3, double x4, double y4) {
  if (!doc_ || !doc_->Page())
    return;
  double sx, sy, ex, ey, cx, cy;
  std::string p = ArcPath(x1, y1, x2, y2, x3, y3, x4, y4, sx, sy, ex, ey, cx, cy);
  // The line back to the arc's start forms the straight side of the chord. No space follows it,
  // because paintClosed puts one before its operator.
  p += pt({sx, sy}) + " l";
  std::string ops = paintClosed(brushFills(brush) ? BrushText(*brush) : "",
                                penDraws(pen) && pen.Width > 0 ? StrokePrefix(pen) : "", p);
  if (!ops.empty())
    AppendShape(ops);
}

void TgtCustomPDFEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                   double y2, double x3, double y3, double x4, double y4) {
  if (!doc_ || !doc_->Page())
    return;
  double sx, sy, ex, ey, cx, cy;
  std::string p = ArcPath(x1, y1, x2, y2, x3, y3, x4, y4, sx, sy, ex, ey, cx, cy);
  // From the end of the arc, one line goes to the centre and a second to the arc's start, which
  // gives the two straight sides of the slice.
  p += pt({cx, cy}) + " l " + pt({sx, sy}) + " l";
  std::string ops = paintClosed(brushFills(brush) ? BrushText(*brush) : "",
                                penDraws(pen) && pen.Width > 0 ? StrokePrefix(pen) : "", p);
  if (!ops.empty())
    AppendShape(ops);
}

// Takes both polygons and open polylines. In an open path the points only extend what is being
// collected; otherwise the outline is painted at once, and the brush counts only when closed is
// set.
void TgtCustomPDFEngine::RenderPolygon(const std::vector<TPointD>& points, int count, bool closed,
                                       const TPen& pen, const TBrush* brush) {
  if (!doc_ || !doc_->Page() || count <= 0)
    return;
  TDocument& d = *doc_;
  // The caller's count may exceed the points supplied, and the loops below index by count, so it
  // is cut to what is there.
  count = std::min<int>(count, static_cast<int>(points.size()));
  if (d.pathState == psOpen) {
    for (int i = 0; i < count; ++i) {
      TPt p{ToPdfX(points[i].x), ToPdfY(points[i].y)};
      // Only the very first point of the collected path moves the pen. If earlier lines have
      // already set a start, this polygon's first point is joined to them by a line.
      if (d.firstPoint) {
        d.path += pt(p) + " m ";
        d.pathStartX = p.x;
        d.pathStartY = p.y;
        d.firstPoint = false;
      } else {
        d.path += pt(p) + " l ";
      }
    }
    return;
  }
  std::string path;
  for (int i = 0; i < count; ++i)
    path += pt({ToPdfX(points[i].x), ToPdfY(points[i].y)}) + (i ? " l " : " m ");
  if (!closed) {
    if (penDraws(pen))
      AppendShape(path + StrokePrefix(pen) + " S ");
    return;
  }
  // A closed polygon is not stroked with a pen of width 0, while the open form above tests only
  // the pen's style.
  bool fill = brushFills(brush), stroke = penDraws(pen) && pen.Width > 0;
  if (!fill && !stroke)
    return;
  std::string ops = (stroke ? StrokePrefix(pen) : "") + (fill ? BrushText(*brush) : "") + path;
  // B fills and then strokes the same path, so the points need to be written only once.
  ops += fill && stroke ? " B " : fill ? " f " : " S ";
  AppendShape(ops);
}

// The points are one start followed by three for each curve: two control points and an end. Points
// left over at the end are dropped: with 8 points, curves are made from 1 to 3 and 4 to 6, and
// point 7 is ignored. Fewer than four points draw nothing.
void TgtCustomPDFEngine::RenderPolyBezier(const std::vector<TPointD>& points, int count, const TPen& pen) {
  if (!doc_ || !doc_->Page())
    return;
  count = std::min<int>(count, static_cast<int>(points.size()));
  if (count <= 3)
    return;
  auto p = [&](int i) { return TPt{ToPdfX(points[i].x), ToPdfY(points[i].y)}; };
  std::string path = pt(p(0)) + " m ";
  for (int i = 1; i + 2 < count; i += 3)
    path += pt(p(i)) + " " + pt(p(i + 1)) + " " + pt(p(i + 2)) + " c ";
  if (doc_->pathState == psOpen) {
    doc_->path += path;
    return;
  }
  if (penDraws(pen) && pen.Width > 0)
    AppendShape(path + StrokePrefix(pen) + "S");
}

// Puts all shapes into one path, so that overlapping outlines can cut holes in each other under
// the fill rule. Pen, brush and colours are those of the first shape; the settings of the others
// are not looked at.
void TgtCustomPDFEngine::RenderPolyShape(TgtPolyShapeItem& item, bool closed) {
  if (!doc_ || !doc_->Page() || item.Shapes.empty())
    return;
  std::string path;
  for (auto& shape : item.Shapes) {
    if (shape->Points.empty())
      continue;
    for (std::size_t i = 0; i < shape->Points.size(); ++i)
      path += pt({ToPdfX(shape->Points[i].x), ToPdfY(shape->Points[i].y)}) + (i ? " l " : " m ");
    if (closed)
      path += pt({ToPdfX(shape->Points[0].x), ToPdfY(shape->Points[0].y)}) + " l ";
  }
  const TgtShapeItem& first = *item.Shapes.front();
  std::string ops = penDraws(first.Pen) ? StrokePrefix(first.Pen) : "";
  const TBrush* brush = first.BrushOrNull();
  // With a filling brush the shapes are filled and not stroked; the pen draws the outlines only
  // when there is no fill.
  if (brushFills(brush)) {
    // A solid brush sets a plain colour. A hatch has no colour of its own, so its colour is passed
    // to scn along with the pattern's name.
    if (brush->Style == TBrushStyle::bsSolid)
      ops += ColorText(brush->Color) + " rg";
    else
      ops += "/CSP cs " + ColorText(brush->Color) + " /" + PatternName(brush->Style) + " scn n";
    // f* is the even-odd rule, where an outline inside another leaves a hole whatever its
    // direction; f is the nonzero rule, where the direction counts.
    ops += "\r\n" + path + "\r\n" + (item.FillModeAlternate ? "f*" : "f");
  } else if (penDraws(first.Pen)) {
    ops += "\r\n" + path + "\r\nS";
  }
  AppendShape(ops);
}

// Fills several polygons as one path, so the fill rule applies across all of them. Nothing is
// drawn without a filling brush, and no outline is stroked.
void TgtCustomPDFEngine::RenderPolyPolygon(TgtPolyPolygonItem& item) {
  if (!doc_ || !doc_->Page() || !brushFills(&item.Brush))
    return;
  std::string path;
  std::size_t at = 0;
  // Polygon sizes are read from entry 1 on; entry 0 is skipped. The index at runs on through the
  // shared points: sizes 3 and 4 take points 0 to 2 and 3 to 6, each polygon starting with its own
  // m. Sizes that ask for more points than exist are cut short.
  for (std::size_t poly = 1; poly < item.Counts.size(); ++poly)
    for (int i = 0; i < item.Counts[poly] && at < item.Points.size(); ++i, ++at)
      path += NumberText(ToPdfX(item.Points[at].x)) + " " + NumberText(ToPdfY(item.Points[at].y)) + " " +
              (i ? "l " : "m ") + "\r\n";
  std::string ops;
  if (item.Brush.Style == TBrushStyle::bsSolid)
    ops = ColorText(item.Brush.Color) + " rg";
  else
    ops = "/CSP cs " + ColorText(item.Brush.Color) + " /" + PatternName(item.Brush.Style) + " scn n";
  ops += "\r\n" + path + "\r\n" + (item.FillModeAlternate ? "f*" : "f");
  AppendShape(ops);
}

// Adds a run of typed points to the open path and does nothing outside one. Each point has a kind
// that may carry the close flag as well, so the flag is masked off before the kinds are compared.
void TgtCustomPDFEngine::RenderPolyDraw(TgtPolyDrawItem& item) {
  if (!doc_ || doc_->pathState != psOpen)
    return;
  TDocument& d = *doc_;
  std::size_t n = std::min(item.Kinds.size(), item.Points.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t kind = item.Kinds[i] & ~ptCloseFigure;
    auto p = [&](std::size_t k) { return TPt{ToPdfX(item.Points[k].x), ToPdfY(item.Points[k].y)}; };
    if (kind == ptMoveTo) {
      d.path += pt(p(i)) + " m ";
      if (d.firstPoint) {
        d.pathStartX = p(i).x;
        d.pathStartY = p(i).y;
        d.firstPoint = false;
      }
    } else if (kind == ptLineTo) {
      d.path += pt(p(i)) + " l ";
    } else if (kind == ptBezierTo && i + 2 < n) {
      // A curve takes three points at once. Moving i to the last of them makes the test for the
      // close flag below read the kind of the curve's end point. A curve with fewer than three
      // points left is skipped.
      d.path += pt(p(i)) + " " + pt(p(i + 1)) + " " + pt(p(i + 2)) + " c ";
      i += 2;
    } else {
      continue;
    }
    if (item.Kinds[i] & ptCloseFigure)
      d.figureClosed = true;
  }
}

// Sets or resets a clip made of rectangles. PDF can only narrow a clip, so each one is set inside
// a saved state that a reset gives up again; clipSaves goes up with every q written.
void TgtCustomPDFEngine::RenderClip(TgtClipItem& item) {
  if (!doc_ || !doc_->Page())
    return;
  TDocument& d = *doc_;
  if (item.Reset) {
    if (d.clipActive) {
      d.CloseClipStates();
      d.content += "\r\n";
      d.clipActive = false;
    }
    return;
  }
  // Modes other than these two leave the clip as it is.
  if (item.CombineMode != rcmAnd && item.CombineMode != rcmCopy)
    return;
  std::string path = " ";
  for (const TRect& r : item.Rects) {
    std::string tl = pt({ToPdfX(r.left), ToPdfY(r.top)}), tr = pt({ToPdfX(r.right), ToPdfY(r.top)});
    std::string br = pt({ToPdfX(r.right), ToPdfY(r.bottom)}), bl = pt({ToPdfX(r.left), ToPdfY(r.bottom)});
    // Each rectangle becomes a subpath of its own that returns to its top left corner, so that one
    // W* can take them all together.
    path += tl + " m \r\n" + tr + " l \r\n" + br + " l \r\n" + bl + " l \r\n" + tl + " l \r\n";
  }
  if (!d.clipActive) {
    d.content += " q " + path + " W* n \r\n";
    ++d.clipSaves;
    d.clipActive = true;
  } else if (item.CombineMode == rcmAnd && item.RectCount() >= 2) {
    d.content += " q " + path + " W* n \r\n";
    ++d.clipSaves;
  }
}

void TgtCustomPDFEngine::RenderMetafileEnd(TgtEOFItem& item) {
  if (!doc_ || !doc_->Page() || !item.EndOfMetafile)
    return;
  TDocument& d = *doc_;
  if (d.clipActive) {
    d.CloseClipStates();
    d.clipActive = false;
  }
  // After a path clip a fresh state is opened and counted. pathClip stays set, so a later
  // poSelectClipPath with rcmCopy writes Q q, and its Q has this state to close.
  if (d.pathClip) {
    d.content += " q ";
    ++d.clipSaves;
  }
}

void TgtCustomPDFEngine::RenderPath(TgtPathItem& item) {
  if (!doc_ || !doc_->Page())
    return;
  TDocument& d = *doc_;
  bool pen = penDraws(item.Pen), brush = brushFills(&item.Brush);
  // Writes only the settings that will be used: the brush colour without a pen, the pen without a
  // brush, or both. A hatched brush fills a path with its plain colour here.
  auto colourSetting = [&] {
    if (!pen)
      return ColorText(item.Brush.Color) + " rg\r\n";
    if (!brush)
      return StrokePrefix(item.Pen) + "\r\n";
    return StrokePrefix(item.Pen) + ColorText(item.Brush.Color) + " rg \r\n";
  };
  // Every operation that uses up the path ends here. The text passed in is complete before d.path
  // is cleared, so callers can build it from d.path.
  auto finish = [&](const std::string& text) {
    d.content += text;
    d.path.clear();
    d.pathState = psNone;
    d.figureClosed = false;
  };
  switch (item.Operation) {
  case poBeginPath:
    d.pathState = psOpen;
    d.firstPoint = true;
    d.figureClosed = false;
    d.path.clear();
    break;
  case poEndPath:
    d.pathState = psEnded;
    break;
  case poCloseFigure:
    d.figureClosed = true;
    break;
  case poAbortPath:
    finish(" n \r\n");
    break;
  case poFillPath:
    d.path += item.FillModeAlternate ? "h f*\r\n" : "h f\r\n";
    finish(colourSetting() + d.path);
    break;
  // Lower case s and b close the figure before stroking, upper case S and B do not, and the star
  // selects the even-odd rule. With pen and brush, a closed figure and FillModeAlternate set, the
  // result is b*. For a fill alone f and F mean the same.
  case poStrokeAndFillPath: {
    std::string op;
    std::string prefix;
    if (!pen) {
      op = item.FillModeAlternate ? "f*" : d.figureClosed ? "f" : "F";
      prefix = ColorText(item.Brush.Color) + " rg ";
    } else if (!brush) {
      op = d.figureClosed ? "s" : "S";
      prefix = StrokePrefix(item.Pen);
    } else {
      op = d.figureClosed ? (item.FillModeAlternate ? "b*" : "b") : (item.FillModeAlternate ? "B*" : "B");
      prefix = StrokePrefix(item.Pen) + ColorText(item.Brush.Color) + " rg ";
    }
    finish(prefix + "\r\n" + d.path + op + "\r\n");
    break;
  }
  case poStrokePath:
    d.path += d.figureClosed ? "s\r\n" : "S\r\n";
    finish(colourSetting() + d.path);
    break;
  case poSelectClipPath: {
    if (d.figureClosed)
      d.path += pt({d.pathStartX, d.pathStartY}) + " l ";
    // The first clip opens a state of its own, so the end of the metafile has one to close.
    std::string open = "\r\n";
    // A new state is opened if none is counted, or if an earlier path clip is to be narrowed
    // further. With rcmCopy after a path clip, Q q drops the old clip first so that the new one
    // replaces it. If only a rectangle clip is active, neither is written and the path narrows
    // that state.
    if (d.clipSaves == 0 || (d.pathClip && item.RegionMode != rcmCopy)) {
      open = "\r\n q \r\n";
      ++d.clipSaves;
    } else if (d.pathClip) {
      open = "\r\n Q q \r\n";
    }
    std::string text = open + d.path + " W* n \r\n";
    d.pathClip = true;
    d.clipActive = true;
    finish(text);
    break;
  }
  default:
    break;
  }
}

// --- pictures -------------------------------------------------------------------------------------

void TgtCustomPDFEngine::WriteImageObject(const std::string& name, int number, int width, int height,
                                          const std::string& filter, const std::string& extra,
                                          const std::string& data) {
  TDocument& d = *doc_;
  // The offset is relative to this page's object text, so it must be noted before the object is
  // appended.
  d.pageObjectOffsets.emplace_back(d.pageObjects.size(), number);
  // Encrypted before the dictionary is put together, because Length has to give the size of the
  // bytes as stored.
  std::string enc = EncryptStream(data, number);
  d.pageObjects += ObjHeader(number) + "\r\n<< /Type/XObject/Subtype/Image/Name/Img" + name + "/Width " +
                   std::to_string(width) + "/Height " + std::to_string(height) + "/BitsPerComponent " +
                   (filter.find("CCITT") != std::string::npos ? "1" : "8") + filter + extra + "/Length " +
                   std::to_string(enc.size()) + ">>\r\nstream\r\n" + enc + "\r\nendstream\r\nendobj\r\n";
}

void TgtCustomPDFEngine::RenderImage(TgtImageItem& item) {
  RenderImageCommon(item, nullptr);
}
void TgtCustomPDFEngine::RenderImageStream(TgtImageStream& item) {
  RenderImageCommon(item, nullptr);
}

// Draws a picture, writing its data only the first time. Later uses of the same image with the
// same settings and bitmap size refer to the object already written, which keeps repeated pictures
// from growing the file.
void TgtCustomPDFEngine::RenderImageCommon(TgtImageItem& item, const std::string*) {
  if (!doc_ || !doc_->Page() || !(ItemsToRender() & irImage))
    return;
  const TgtGraphic* g = GetImage(item.ImageIndex);
  if (!g || g->Width <= 0 || g->Height <= 0)
    return;
  TDocument& d = *doc_;
  std::unique_ptr<TBitmap> bmp = PrepareImageBitmap(item);
  if (!bmp || bmp->Empty())
    return;
  const TgtImageSettings& s = item.ImageSettings;
  auto found =
      std::find_if(d.images.begin(), d.images.end(), [&](auto& e) { return e.first == item.ImageIndex; });
  if (found == d.images.end()) {
    d.images.emplace_back(item.ImageIndex, std::vector<TgtPDFImageSettings>{});
    // Appending may move the vector's elements, so the iterator is taken again.
    found = d.images.end() - 1;
  }
  auto& variants = found->second;
  std::size_t v = 0;
  for (; v < variants.size(); ++v) {
    const TgtPDFImageSettings& x = variants[v];
    // JPEG quality is compared only for JPEG, as it has no effect on the other formats; a
    // different quality there must not cause a second copy.
    if (x.Format == s.OutputImageFormat() && (x.Format != ifJPEG || x.JPEGQuality == s.JPEGQuality) &&
        x.Width == bmp->Width() && x.Height == bmp->Height() && x.Transparent == s.Transparent &&
        x.NaturalSize == s.NaturalSize)
      break;
  }
  // Image index and variant number written one after the other: variant 0 of image 3 is drawn as
  // /Img30.
  std::string name = std::to_string(item.ImageIndex) + std::to_string(v);
  if (v == variants.size()) {
    TgtPDFImageSettings x;
    x.ObjectNumber = d.w->NewObjectNumber();
    x.Width = bmp->Width();
    x.Height = bmp->Height();
    x.SourceWidth = g->Width;
    x.SourceHeight = g->Height;
    x.Format = s.OutputImageFormat();
    x.JPEGQuality = s.JPEGQuality;
    x.Transparent = s.Transparent;
    x.NaturalSize = s.NaturalSize;
    std::string data, filter, extra = "/ColorSpace/DeviceRGB";
    if (x.Format == ifJPEG) {
      data = EncodeJPEG(*bmp, s.JPEGQuality)->Bytes();
      filter = "/Filter/DCTDecode";
    } else if ((x.Format == ifCCITT3 || x.Format == ifCCITT4) &&
               !(data = CCITTImageData(*bmp, x.Format)).empty()) {
      filter = "[/CCITTFaxDecode]";
      extra = "/ColorSpace/DeviceGray /DecodeParms [<</K " + std::string(x.Format == ifCCITT3 ? "0" : "-1") +
              " /Columns " + std::to_string(x.Width) + " /Rows " + std::to_string(x.Height) + " >>]";
    } else {
      // Without a CCITT encoder the picture is kept as colour rows.
      x.Format = x.Format == ifCCITT3 || x.Format == ifCCITT4 ? ifBMP : x.Format;
      data = DeflateData(rgbRows(*bmp), Compression.Level, Compression.Enabled);
      if (Compression.Enabled)
        filter = "/Filter/FlateDecode";
    }
    if (filter == "[/CCITTFaxDecode]")
      filter = "/Filter[/CCITTFaxDecode]";
    WriteImageObject(name, x.ObjectNumber, x.Width, x.Height, filter, extra, data);
    // The variant is stored under the format that was asked for, even if the data fell back to
    // colour rows. The search above compares requested formats, so otherwise the next use would
    // find no match and write the picture again.
    x.Format = s.OutputImageFormat();
    variants.push_back(x);
  }

  // A size of 0 is drawn as one pixel.
  double w = item.Width == 0 ? 1 : item.Width, h = item.Height == 0 ? 1 : item.Height;
  std::string draw;
  // Background and frame go into draw before the picture, so the picture lies on top of both.
  if (s.DrawFrame) {
    const TgtFrame& fr = item.Frame;
    double l = ToPdfX(item.X), t = ToPdfY(item.Y), r = ToPdfX(item.X + w), b = ToPdfY(item.Y + h);
    std::string fill;
    if (item.Brush.Style != TBrushStyle::bsClear)
      fill = "\r\nq\r\n" + BrushText(item.Brush) + NumberText(l) + " " + NumberText(b) + " " +
             NumberText(r - l) + " " + NumberText(t - b) + " re f\r\nQ";
    std::string border;
    if (penDraws(item.Pen)) {
      // Four sides are drawn as one rectangle with joined corners; a smaller selection is drawn as
      // separate lines.
      if (fr.IsLeft && fr.IsTop && fr.IsRight && fr.IsBottom) {
        border = "\r\nq\r\n" + StrokePrefix(item.Pen) + NumberText(l) + " " + NumberText(b) + " " +
                 NumberText(r - l) + " " + NumberText(t - b) + " re s Q";
      } else {
        std::string sides;
        auto side = [&](TPt a, TPt c) { sides += pt(a) + " m " + pt(c) + " l "; };
        if (fr.IsLeft)
          side({l, b}, {l, t});
        if (fr.IsTop)
          side({l, t}, {r, t});
        if (fr.IsRight)
          side({r, t}, {r, b});
        if (fr.IsBottom)
          side({r, b}, {l, b});
        if (!sides.empty())
          border = "\r\nq\r\n" + StrokePrefix(item.Pen) + sides + "S Q";
      }
    }
    draw += fill + border;
  }
  if (s.Angle == 0 || s.Angle == 360) {
    // PDF draws a picture into a unit square, so the matrix stretches it to the wanted size and
    // moves its lower left corner to the item's lower edge, which is Y + h in pixels.
    draw += "\r\nq\r\n" + NumberText(ToPdfW(w)) + " 0 0 " + NumberText(ToPdfH(h)) + " " +
            NumberText(ToPdfX(item.X)) + " " + NumberText(ToPdfY(item.Y + h)) + " cm\r\n/Img" + name +
            " Do\r\nQ";
  } else {
    // The picture turns about its top-left corner, so the unit square's origin (its bottom-left)
    // moves with it; pixel Y grows downwards, hence the signs.
    const double phi = s.Angle * 3.1415926535897932385 / 180, c = std::cos(phi), sn = std::sin(phi);
    const double dx = item.X - item.Bounds.left, dy = item.Y + h - item.Bounds.top;
    // With an angle of 90, c is 0 and sn is 1. For a picture 50 pixels high that starts at the
    // corner of Bounds, dx is 0 and dy is 50, so its lower left corner lands 50 pixels to the
    // right of that corner, level with the top.
    const double ox = item.Bounds.left + dx * c + dy * sn, oy = item.Bounds.top - dx * sn + dy * c;
    // The matrix written last acts on the picture first: it is scaled, then turned, then moved.
    // Another order would skew the picture or turn it about the wrong point.
    draw += "\r\nq 1 0 0 1 " + NumberText(ToPdfX(ox)) + " " + NumberText(ToPdfY(oy)) + " cm\r" +
            NumberText(c) + " " + NumberText(sn) + " " + NumberText(-sn) + " " + NumberText(c) + " 0 0 cm\r" +
            NumberText(ToPdfW(w)) + " " + NumberText(0) + " " + NumberText(0) + " " + NumberText(ToPdfH(h)) +
            " 0 0 cm\r /Img" + name + " Do\r\nQ";
  }
  d.content += draw;
}

// Fills the page with the background colour and then, if there is a background picture, a
// rectangle with the pattern PI that shows it. The picture object is made once and shared; the
// rectangle is worked out anew for each page.
void TgtCustomPDFEngine::WriteBackground() {
  TDocument& d = *doc_;
  const TgtPageInfo& page = *d.Page();
  std::string s = "\r\nq\r\n" + ColorText(BackgroundColor()) + " rg n " + NumberText(0) + " " +
                  NumberText(0) + " " + NumberText(page.Width) + " " + NumberText(page.Height) + " re f \r\n";
  const auto& bg = BackgroundImage();
  if (bg && bg->Width > 0 && bg->Height > 0) {
    if (!d.backgroundWritten) {
      // Written with the first rendered page, so it exists also when page 1 is not rendered.
      d.backgroundWritten = true;
      d.backgroundImage = d.w->NewObjectNumber();
      std::string data, filter;
      // A JPEG source going out as JPEG is passed on byte for byte, which avoids the loss of a
      // second encoding.
      if (ImageSettings().OutputImageFormat() == ifJPEG && bg->Kind == TgtGraphicKind::gkJPEG &&
          !bg->Encoded.empty()) {
        data = bg->Encoded;
        filter = "/Filter/DCTDecode";
      } else if (bg->Bitmap) {
        // The picture data is opaque: clear parts of the picture show the page's colour.
        const TBitmap picture = OpaqueOver(*bg->Bitmap, BackgroundColor());
        if (ImageSettings().OutputImageFormat() == ifJPEG) {
          data = EncodeJPEG(picture, ImageSettings().JPEGQuality)->Bytes();
          filter = "/Filter/DCTDecode";
        } else {
          data = DeflateData(rgbRows(picture), Compression.Level, Compression.Enabled);
          if (Compression.Enabled)
            filter = "/Filter/FlateDecode";
        }
      } else if (bg->Kind == TgtGraphicKind::gkJPEG) {
        data = bg->Encoded;
        filter = "/Filter/DCTDecode";
      }
      // The name 0 has to agree with the /Img0 that WritePatterns uses in the pattern PI.
      WriteImageObject("0", d.backgroundImage, bg->Width, bg->Height, filter, "/ColorSpace/DeviceRGB", data);
    }
    double W = page.Width, H = page.Height, w = bg->Width, h = bg->Height;
    // Zero stands for left and bottom, so those positions need no case of their own. The picture's
    // pixels count as points here: 200 wide on a page of 595, centred, gives x = 197.5. As y grows
    // upwards, the top is H - h.
    double x = 0, y = 0;
    TgtBackgroundDisplayType t = BackgroundDisplayType();
    if (t == dtTile) {
      w = W;
      h = H;
    } else {
      if (t == dtTopCenter || t == dtCenter || t == dtBottomCenter)
        x = W / 2 - w / 2;
      else if (t == dtTopRight || t == dtCenterRight || t == dtBottomRight)
        x = W - w;
      if (t == dtCenterLeft || t == dtCenter || t == dtCenterRight)
        y = H / 2 - h / 2;
      else if (t == dtTopLeft || t == dtTopCenter || t == dtTopRight)
        y = H - h;
    }
    // Kept for WritePatterns, which starts the pattern at this corner. Rectangle and pattern must
    // share it, or the picture would appear shifted and wrapped round.
    d.bgX = x;
    d.bgY = y;
    s += "/CSP cs /PI scn n " + NumberText(x) + " " + NumberText(y) + " " + NumberText(w) + " " +
         NumberText(h) + " re f";
  }
  s += "\r\nQ";
  d.content += s;
}

// Writes one object for each pattern name in use, under the number already given to it. It must
// run after the pages, because PI needs the picture's object number and position that
// WriteBackground stores.
void TgtCustomPDFEngine::WritePatterns() {
  TDocument& d = *doc_;
  TgtPDFObjectWriter& w = *d.w;
  for (auto& [name, number] : d.patterns) {
    std::string dict, content;
    if (name == "PI") {
      const auto& bg = BackgroundImage();
      double x = d.bgX, y = d.bgY;
      // One cell is exactly the size of the picture and the steps equal that size. A tiled page
      // therefore repeats it without gaps, while any other position, whose rectangle is just as
      // large, shows it once.
      dict =
          "/Type/Pattern/PatternType 1/PaintType 1/Resources << /ProcSet [/PDF /ImageC] /XObject << /Img0 " +
          Ref(d.backgroundImage) + " >> \r\n>>/TilingType 1/BBox [0 0 " + std::to_string(bg->Width) + " " +
          std::to_string(bg->Height) + "]/Matrix [1 0 0 1 " + NumberText(x) + " " + NumberText(y) +
          "]/XStep " + std::to_string(bg->Width) + "/YStep " + std::to_string(bg->Height);
      // The tile shows the picture at its own size (a tiled page fills its whole rectangle with it).
      content = "\r\nq\r\n" + std::to_string(bg->Width) + " 0 0 " + std::to_string(bg->Height) +
                " 0 0 cm\r\n/Img0 Do\r\nQ";
    } else {
      // PaintType 2 marks an uncoloured pattern, so a single hatch object serves every colour. The
      // cell and the steps of 5 match the coordinates used in hatchContent.
      dict = "/Type /Pattern\r\n/Resources << /ProcSet [/PDF ] >>\r\n/PatternType 1\r\n/PaintType 2\r\n"
             "/TilingType 1\r\n/BBox [0 0 5 5]\r\n/XStep 5\r\n/YStep 5\r\n";
      content = hatchContent(name);
    }
    if (Compression.Enabled) {
      WriteStreamWithLengthObject(w, number, dict, content, Compression,
                                  Encryption.Enabled ? d.crypt.get() : nullptr);
    } else {
      // Encryption may change the size, so Length is taken from the encrypted text. The stream and
      // the end of the object are then written by hand after the dictionary.
      std::string body = EncryptStream(content, number);
      w.WriteObject(dict + "/Length " + std::to_string(body.size()) + "\r\n", number, false);
      w.Write("stream\r\n");
      w.Write(body);
      w.Write("\r\nendstream\r\nendobj\r\n");
    }
  }
}

} // namespace qb
