// Playing EMF records into a cairo context: a device context's state, its objects and clip,
// and the drawing records, mapped from the metafile's frame onto the destination rectangle.
#include "platform/gfx/Emf.h"
#include "platform/gfx/EmfMapping.h"
#include "platform/gfx/FontFallback.h"
#include "platform/gfx/GfxError.h"
#include "platform/gfx/GlyphMasks.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace qb {

namespace {

// Replays metafile records one at a time onto a cairo context. PlayEmf creates a Player when the
// header arrives and hands it the records after it; play then changes the current DC, the object
// table or the path bracket, or draws. Coordinates pass through three spaces: logical units, the
// metafile's device pixels (TEmfMapping) and destination units (devToDest_). Shape records call
// setLogical, build a cairo path and end in paint, while region, bitmap and text records have
// their own routes. The clip is kept in the DC and put on cairo for one drawing at a time, inside
// a cairo_save and cairo_restore pair.
constexpr double kPi = 3.14159265358979323846;
// Upper bound for the object table: both the header's handle count and the index of a create
// record come from the file, and either could otherwise demand a huge allocation.
constexpr std::size_t kMaxObjects = 65536;
// A saved state is a full DC copy with its clip list, so the stack is bounded too; further saves
// are ignored.
constexpr std::size_t kMaxSavedStates = 4096;

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb rgbOf(TColor c) {
  c = ColorToRGB(c);
  return {GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0};
}

using PatternPtr = std::shared_ptr<cairo_pattern_t>;
// Takes over the caller's reference: the pattern is destroyed when the last copy of the pointer
// goes, so brushes can be copied into a DC or a saved state freely.
PatternPtr wrap(cairo_pattern_t* p) {
  return PatternPtr(p, cairo_pattern_destroy);
}
using PathPtr = std::shared_ptr<cairo_path_t>;
PathPtr wrap(cairo_path_t* p) {
  return PathPtr(p, cairo_path_destroy);
}

// Widths and user dashes stay in logical units here and are scaled in penWidth and strokeCurrent,
// so a mapping change after selection affects later strokes.
struct Pen {
  std::uint32_t style = PS_SOLID;
  int width = 0; // logical; 0 = one device pixel
  TColor color = clBlack;
  std::vector<std::uint32_t> dashes;
  bool visible() const { return (style & PS_STYLE_MASK) != PS_NULL; }
};

// When painting, setBrushSource looks at BS_HATCHED first, then at pattern, then at color. A brush
// with a pattern must therefore not carry the hatched style.
struct Brush {
  std::uint32_t style = BS_SOLID;
  TColor color = clWhite;
  std::uint32_t hatch = 0;
  PatternPtr pattern; // DIB pattern brushes
  bool visible() const { return style != BS_NULL; }
};

Brush solidBrush(TColor c) {
  Brush b;
  b.color = c;
  return b;
}
Brush nullBrush() {
  Brush b;
  b.style = BS_NULL;
  return b;
}
Pen cosmeticPen(TColor c) {
  Pen p;
  p.color = c;
  return p;
}
Pen nullPen() {
  Pen p;
  p.style = PS_NULL;
  return p;
}

// One slot of the metafile's handle table. Only the member that matches kind means anything, and
// kind none marks a free or deleted slot.
struct Object {
  enum Kind { none, pen, brush, font, palette } kind = none;
  Pen p;
  Brush b;
  TLogFont f;
};

TLogFont defaultFont() {
  TLogFont lf;
  // In a logical font a negative height asks for the em height, a positive one for the cell
  // height.
  lf.Height = -16;
  lf.FaceName = "Sans";
  return lf;
}

// Rectangle edges from a file may be anywhere in the 32-bit range: measure them in double.
void rectPath(cairo_t* cr, const TRect& r) {
  // With left at -2000000000 and right at 2000000000 the width is 4000000000, which no int can
  // hold; hence the cast before the subtraction.
  cairo_rectangle(cr, r.left, r.top, static_cast<double>(r.right) - r.left,
                  static_cast<double>(r.bottom) - r.top);
}

struct ClipRect {
  double l, t, r, b;
};
using RectList = std::vector<ClipRect>;

// Intersects the rectangles pair by pair and keeps the overlaps with an area. {0,0,10,10} with
// {5,5,20,20} gives {5,5,10,10}; rectangles that merely touch give nothing. An empty list on
// either side gives an empty result, which as a clip hides all drawing.
RectList intersect(const RectList& a, const RectList& b) {
  RectList out;
  for (const auto& x : a)
    for (const auto& y : b) {
      ClipRect r{std::max(x.l, y.l), std::max(x.t, y.t), std::min(x.r, y.r), std::min(x.b, y.b)};
      if (r.r > r.l && r.b > r.t)
        out.push_back(r);
    }
  return out;
}

// Cuts each rectangle of b out of what is left of a, splitting a hit rectangle into at most four
// pieces that do not overlap. {0,0,10,10} less {2,3,4,5} leaves {0,0,10,3} above, {0,5,10,10}
// below, {0,3,2,5} on the left and {4,3,10,5} on the right.
RectList subtract(const RectList& a, const RectList& b) {
  RectList cur = a;
  for (const auto& y : b) {
    RectList next;
    for (const auto& x : cur) {
      // No common area, edges that just touch included: the rectangle survives whole.
      if (y.r <= x.l || y.l >= x.r || y.b <= x.t || y.t >= x.b) {
        next.push_back(x);
        continue;
      }
      if (y.t > x.t)
        next.push_back({x.l, x.t, x.r, y.t});
      if (y.b < x.b)
        next.push_back({x.l, y.b, x.r, x.b});
      // The side pieces span only the rows shared with y, since the pieces above and below already
      // took the full width.
      double t = std::max(x.t, y.t), bt = std::min(x.b, y.b);
      if (y.l > x.l)
        next.push_back({x.l, t, y.l, bt});
      if (y.r < x.r)
        next.push_back({y.r, t, x.r, bt});
    }
    cur = std::move(next);
    if (cur.size() > 4096)
      cur.resize(4096); // damaged regions cannot grow without bound
  }
  return cur;
}

// Stands in for "no clip" where the set operations need a finite area to start from, as when a
// rectangle is excluded before a clip was set. In device units.
const RectList& everything() {
  static const RectList all{{-1e7, -1e7, 1e7, 1e7}};
  return all;
}

// The state that EMR_SAVEDC pushes and EMR_RESTOREDC brings back, copied as a whole. Pen, brush
// and font are copies rather than handles, so deleting or replacing a table slot does not touch
// what is selected.
struct DC {
  TEmfMapping map;
  Pen pen;
  Brush brush;
  TLogFont font = defaultFont();
  TColor textColor = clBlack, bkColor = clWhite;
  std::uint32_t bkMode = OPAQUE, textAlign = 0, polyFill = ALTERNATE, rop2 = R2_COPYPEN,
                arcDir = AD_COUNTERCLOCKWISE;
  std::uint32_t stretchMode = 0;
  // The current position in logical units. LINETO, the "to" records and TA_UPDATECP text start
  // from it and move it on.
  TPoint cp;
  // nullopt and an empty list are opposites: the first lets all drawing through, the second none.
  // Rectangles may overlap, because RGN_OR just appends.
  std::optional<RectList> clip; // device units; nullopt = no clip
  PathPtr clipPath;             // destination units
  double miterLimit = 10;
};

// Holds the playback state of one metafile. The cairo context is borrowed and must outlive the
// player; the object table and the finished path are its own.
class Player {
public:
  // Derives the reference device's resolution and the fixed device-to-destination matrix from the
  // header. A device of 1920 pixels over 508 mm gives 3.78 pixels per mm, thus a ppi_ of 96;
  // missing or unusable sizes fall back to 96 dpi.
  Player(cairo_t* cr, const TEmfHeader& h, const TRectD& dest) : cr_(cr) {
    double devPerMmX = h.Millimeters.cx > 0 ? static_cast<double>(h.Device.cx) / h.Millimeters.cx : 96 / 25.4;
    double devPerMmY = h.Millimeters.cy > 0 ? static_cast<double>(h.Device.cy) / h.Millimeters.cy : 96 / 25.4;
    if (!std::isfinite(devPerMmX) || devPerMmX <= 0)
      devPerMmX = 96 / 25.4;
    if (!std::isfinite(devPerMmY) || devPerMmY <= 0)
      devPerMmY = 96 / 25.4;
    dc_.map.DevicePxPerMmX = devPerMmX;
    dc_.map.DevicePxPerMmY = devPerMmY;
    ppi_ = static_cast<int>(std::lround(devPerMmX * 25.4));
    // The frame (0.01 mm) in device pixels maps onto dest; the bounds serve when it is empty.
    double fl = h.Frame.left * devPerMmX / 100, ft = h.Frame.top * devPerMmY / 100;
    // Edges are subtracted as doubles because their difference may not fit an int. A frame 5080
    // units wide is 50.8 mm, or 192 device pixels at 3.78 pixels per mm.
    double fw = (static_cast<double>(h.Frame.right) - h.Frame.left) * devPerMmX / 100;
    double fh = (static_cast<double>(h.Frame.bottom) - h.Frame.top) * devPerMmY / 100;
    // Written as a negation so that a NaN would take the fallback as well.
    if (!(fw > 0.5) || !(fh > 0.5)) {
      fl = h.Bounds.left;
      ft = h.Bounds.top;
      // Bounds include their last pixel: left 0 and right 99 are 100 pixels.
      fw = static_cast<double>(h.Bounds.right) - h.Bounds.left + 1;
      fh = static_cast<double>(h.Bounds.bottom) - h.Bounds.top + 1;
    }
    // Bounds can be empty or inverted too; a 1 by 1 source keeps the divisions below away from
    // zero.
    if (!(fw > 0.5) || !(fh > 0.5))
      fw = fh = 1, fl = ft = 0;
    double sx = dest.width() / fw, sy = dest.height() / fh;
    // The translation puts the source's left top corner on dest's: x = fl becomes fl * sx +
    // dest.left - fl * sx = dest.left. The matrix has no rotation or shear, which deviceScale
    // relies on.
    cairo_matrix_init(&devToDest_, sx, 0, 0, sy, dest.left - fl * sx, dest.top - ft * sy);
    objects_.resize(std::min<std::size_t>(h.Handles, kMaxObjects));
  }

  void play(const TEmfRecord& r);

private:
  cairo_t* cr_;
  cairo_matrix_t devToDest_;
  int ppi_ = 96;
  DC dc_;
  std::vector<DC> saved_;
  // Indexed by the handle the records use; slot 0 is never handed out.
  std::vector<Object> objects_;
  // True between EMR_BEGINPATH and EMR_ENDPATH. Shapes then only collect on cairo's current path,
  // and paint returns without drawing or clearing it.
  bool inPath_ = false;
  // The path finished by EMR_ENDPATH, in destination units. The fill, stroke and clip records that
  // use it up reset it.
  PathPtr path_;

  // --- transforms ---
  cairo_matrix_t logicalMatrix(double offset = 0) const {
    double m[6];
    dc_.map.Matrix(m);
    cairo_matrix_t lm, out;
    cairo_matrix_init(&lm, m[0], m[1], m[2], m[3], m[4], m[5]);
    // cairo applies the first operand first: logical to device, then device to destination.
    cairo_matrix_multiply(&out, &lm, &devToDest_);
    // The offset is added after both scalings, so it stays a fixed distance in destination units
    // whatever the mapping.
    out.x0 += offset;
    out.y0 += offset;
    return out;
  }
  // Guards cairo_set_matrix: a singular matrix would put the context into a lasting error state
  // and silence all later drawing. Transforms come from the file, so a world transform of zeros or
  // with NaN must end up here as false.
  bool usable(const cairo_matrix_t& m) const {
    double det = m.xx * m.yy - m.xy * m.yx;
    // A unit drawn over more than 1e5 pixels is no real drawing, and cairo would flatten its curves
    // into billions of segments.
    const double scale = std::max({std::fabs(m.xx), std::fabs(m.xy), std::fabs(m.yx), std::fabs(m.yy)});
    return std::isfinite(det) && std::fabs(det) > 1e-12 && scale < 1e5 && std::isfinite(m.x0) &&
           std::isfinite(m.y0) && std::fabs(m.x0) < 1e9 && std::fabs(m.y0) < 1e9;
  }
  // The geometric mean of both axes' scales, for lengths without a direction such as a pen width:
  // scales of 2 and 8 give 4.
  double logicalScale() const {
    cairo_matrix_t m = logicalMatrix();
    return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
  }
  double deviceScale() const { return std::sqrt(std::fabs(devToDest_.xx * devToDest_.yy)); }
  // True when the mapping mirrors an odd number of times, as with the fixed metric modes whose y
  // axis points up. Two mirrored axes cancel to a rotation and give false. Arc direction and text
  // orientation depend on it.
  bool flipped() const {
    cairo_matrix_t m = logicalMatrix();
    return m.xx * m.yy - m.xy * m.yx < 0;
  }
  // Stroke width in destination units. A non-geometric pen of width 0 or 1 is one device pixel, so
  // 2 units when the destination is scaled by 2; others scale with the logical mapping. A thin
  // geometric pen scales as well but never drops below one device pixel.
  double penWidth() const {
    const Pen& p = dc_.pen;
    double w = p.width <= 1 && !(p.style & PS_GEOMETRIC) ? deviceScale() : p.width * logicalScale();
    if (p.width <= 1 && (p.style & PS_GEOMETRIC))
      w = std::max(w, deviceScale());
    return std::clamp(w, 0.05, 1e5);
  }
  // Shapes are built half a pixel off so odd-width outlines fall on whole pixels.
  bool setLogical(bool forStroke) {
    // The half-unit shift is for odd widths only: a width of 1 centred on a whole coordinate would
    // smear over two pixel rows, while a width of 2 already covers whole ones.
    double offset = 0;
    if (forStroke && dc_.pen.visible()) {
      long w = std::lround(penWidth());
      if (w % 2 == 1)
        offset = 0.5;
    }
    // On false the matrix on cr_ is left as it was, and callers skip the drawing.
    cairo_matrix_t m = logicalMatrix(offset);
    if (!usable(m))
      return false;
    cairo_set_matrix(cr_, &m);
    return true;
  }

  // --- clip ---
  void applyClip() {
    // Narrows whatever clip cr_ already has instead of replacing it, so callers must be inside
    // cairo_save or successive clips would pile up. It also discards the current path when a clip
    // is set and leaves the identity matrix behind: build or copy the path accordingly.
    cairo_identity_matrix(cr_);
    if (dc_.clip) {
      cairo_new_path(cr_);
      cairo_set_matrix(cr_, &devToDest_);
      // An empty list must hide all drawing, so the clip gets a rectangle without area.
      if (dc_.clip->empty())
        cairo_rectangle(cr_, 0, 0, 0, 0);
      for (const auto& r : *dc_.clip)
        cairo_rectangle(cr_, r.l, r.t, r.r - r.l, r.b - r.t);
      // The rectangles may overlap; with the winding rule the overlaps stay inside, where the
      // even-odd rule would punch holes into them.
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      cairo_clip(cr_);
      cairo_identity_matrix(cr_);
    }
    if (dc_.clipPath) {
      cairo_new_path(cr_);
      // Already in destination units, so it has to be appended under the identity matrix. Clipping
      // again intersects it with the rectangles.
      cairo_append_path(cr_, dc_.clipPath.get());
      cairo_clip(cr_);
    }
  }
  void combineClip(const RectList& rects, std::uint32_t mode) {
    // cur may refer to the very list that is replaced below. That works because intersect and
    // subtract build a new list before it is assigned.
    const RectList& cur = dc_.clip ? *dc_.clip : everything();
    switch (mode) {
    case RGN_AND:
      dc_.clip = intersect(cur, rects);
      break;
    case RGN_OR:
      // Without a clip the area is unlimited already, and adding to it changes nothing.
      if (dc_.clip)
        dc_.clip->insert(dc_.clip->end(), rects.begin(), rects.end());
      break;
    case RGN_DIFF:
      dc_.clip = subtract(cur, rects);
      break;
    case RGN_XOR: {
      // Both differences are taken from the old clip before it is overwritten; together they are
      // the area covered by exactly one side.
      RectList a = subtract(cur, rects), b = subtract(rects, cur);
      a.insert(a.end(), b.begin(), b.end());
      dc_.clip = std::move(a);
      break;
    }
    default:
      // RGN_COPY lands here: the new rectangles replace the old clip, even when there are none.
      dc_.clip = rects;
      break;
    }
    // Bounds the list for the appending modes and for intersect, whose result can grow with the
    // product of both sizes.
    if (dc_.clip && dc_.clip->size() > 4096)
      dc_.clip->resize(4096);
  }
  ClipRect logicalToDeviceRect(const TRect& r) const {
    // The corners are sorted because a flipped axis swaps them: in a y-up mode the logical top may
    // map below the bottom, and the clip lists need l < r and t < b.
    TPointD a = dc_.map.ToDevice(r.left, r.top), b = dc_.map.ToDevice(r.right, r.bottom);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }

  // --- sources ---
  void setColor(TColor c) {
    Rgb v = rgbOf(c);
    cairo_set_source_rgb(cr_, v.r, v.g, v.b);
  }
  // Sets cairo's source for a brush and returns false for a null brush, in which case the caller
  // must not fill. The caller's matrix is put back at the end.
  bool setBrushSource(const Brush& b) {
    if (!b.visible())
      return false;
    // cairo ties a pattern to the matrix in force when it becomes the source. Setting it under the
    // identity keeps hatch and bitmap tiles at their own size in destination units instead of
    // stretching them with the mapping.
    cairo_matrix_t keep;
    cairo_get_matrix(cr_, &keep);
    cairo_identity_matrix(cr_);
    if (b.style == BS_HATCHED) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
      cairo_t* c = cairo_create(s);
      // With a transparent background mode the tile keeps its clear pixels, so only the hatch
      // lines are drawn.
      if (dc_.bkMode == OPAQUE) {
        Rgb bk = rgbOf(dc_.bkColor);
        cairo_set_source_rgb(c, bk.r, bk.g, bk.b);
        cairo_paint(c);
      }
      Rgb fg = rgbOf(b.color);
      cairo_set_source_rgb(c, fg.r, fg.g, fg.b);
      // Draws an 8 by 8 tile that repeats without seams: straight hatches run through row or
      // column 4, diagonals go from corner to corner.
      for (int i = 0; i < 8; ++i) {
        auto px = [&](int x, int y) { cairo_rectangle(c, x, y, 1, 1); };
        switch (b.hatch) {
        case HS_HORIZONTAL:
          px(i, 4);
          break;
        case HS_VERTICAL:
          px(4, i);
          break;
        case HS_FDIAGONAL:
          px(i, i);
          break;
        case HS_BDIAGONAL:
          px(7 - i, i);
          break;
        case HS_CROSS:
          px(i, 4), px(4, i);
          break;
        default:
          px(i, i), px(7 - i, i);
          break;
        }
      }
      // One fill for all the cells. The default winding rule keeps a cell that was added twice,
      // such as (4,4) in HS_CROSS.
      cairo_fill(c);
      cairo_destroy(c);
      cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
      // The pattern holds its own reference to the surface, so this one can go now.
      cairo_surface_destroy(s);
      cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
      cairo_set_source(cr_, p);
      cairo_pattern_destroy(p);
    } else if (b.pattern) {
      cairo_set_source(cr_, b.pattern.get());
    } else {
      setColor(b.color);
    }
    cairo_set_matrix(cr_, &keep);
    return true;
  }
  // Approximates the binary raster operations with cairo's blend operators. DIFFERENCE gives |dst
  // - src|, which equals an exclusive or when the source is black or white.
  void setOperatorForRop2() {
    switch (dc_.rop2) {
    case R2_NOT:
    case R2_XORPEN:
      cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
      break;
    case 9:
      cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY);
      break; // R2_MASKPEN
    case 15:
      cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN);
      break; // R2_MERGEPEN
    default:
      cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    }
  }
  // Completes setOperatorForRop2 for modes that ignore the pen or brush colour. For R2_NOT, white
  // with DIFFERENCE inverts: 200 becomes 255 - 200 = 55. Callers pass a copy, so the selected
  // object keeps its colour.
  void ropColor(TColor& c) {
    if (dc_.rop2 == R2_BLACK)
      c = clBlack;
    if (dc_.rop2 == R2_WHITE || dc_.rop2 == R2_NOT)
      c = clWhite;
  }

  // Fills and/or strokes the current path, then clears it (outside a path bracket).
  void paint(bool fill, bool stroke) {
    // Inside a bracket the shape stays on cairo's current path until EMR_ENDPATH collects it.
    if (inPath_)
      return;
    if (dc_.rop2 == R2_NOP) {
      cairo_new_path(cr_);
      return;
    }
    cairo_save(cr_);
    cairo_identity_matrix(cr_); // the copy is in destination units, where it is put back
    // applyClip consumes the current path, so the shape is copied out first and appended again
    // afterwards. Any half-pixel offset from setLogical is already part of these coordinates.
    cairo_path_t* p = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    applyClip();
    cairo_identity_matrix(cr_);
    cairo_append_path(cr_, p);
    cairo_path_destroy(p);
    setOperatorForRop2();
    if (fill) {
      Brush b = dc_.brush;
      ropColor(b.color);
      if (setBrushSource(b)) {
        cairo_set_fill_rule(cr_,
                            dc_.polyFill == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        // The path is kept because the outline below needs it too.
        cairo_fill_preserve(cr_);
      }
    }
    if (stroke && dc_.pen.visible())
      strokeCurrent();
    // The current path is not part of what cairo_save and cairo_restore handle; it has to be
    // cleared separately or it would leak into the next shape.
    cairo_new_path(cr_);
    cairo_restore(cr_);
  }
  // Strokes under the identity matrix that paint has set, so the width is in destination units and
  // stays even around the shape when both axes scale differently.
  void strokeCurrent() {
    const Pen& p = dc_.pen;
    double w = penWidth();
    TColor c = p.color;
    ropColor(c);
    setColor(c);
    cairo_set_line_width(cr_, w);
    std::uint32_t cap = p.style & PS_ENDCAP_MASK, join = p.style & PS_JOIN_MASK;
    cairo_set_line_cap(cr_, cap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                            : cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, join == PS_JOIN_MITER   ? CAIRO_LINE_JOIN_MITER
                             : join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr_, dc_.miterLimit);
    std::vector<double> dash;
    // The built-in patterns count in pen widths of at least one unit: PS_DASH with a width of 2
    // becomes 36 on and 12 off.
    double unit = std::max(1.0, w);
    switch (p.style & PS_STYLE_MASK) {
    case PS_DASH:
      dash = {18, 6};
      break;
    case PS_DOT:
      dash = {3, 3};
      break;
    case PS_DASHDOT:
      dash = {9, 6, 3, 6};
      break;
    case PS_DASHDOTDOT:
      dash = {9, 3, 3, 3, 3, 3};
      break;
    case PS_USERSTYLE:
      // User dashes are logical lengths, divided by unit here because the loop below multiplies by
      // it again: 10 units at scale 2 with a width of 4 give 20 / 4 = 5, then 20. The floor of 0.1
      // matters since cairo rejects a dash list of zeros.
      for (auto e : p.dashes)
        dash.push_back(std::max(0.1, e * logicalScale() / unit));
      break;
    default:
      break;
    }
    for (double& d : dash)
      d *= unit;
    if (!dash.empty()) {
      if ((p.style & PS_STYLE_MASK) != PS_USERSTYLE || p.dashes.size() % 2 == 0)
        cairo_set_dash(cr_, dash.data(), static_cast<int>(dash.size()), 0);
      // Round or square caps reach half a pen width past each dash, which would shrink a dot's gap
      // of 3 widths to 2.
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    }
    cairo_stroke_preserve(cr_);
  }

  // --- geometry in logical coordinates ---
  // cairo's fixed-point geometry holds about 8 million pixels; curves far beyond it crash its
  // stroker, and no such curve is a real drawing.
  bool curveFits(double cx, double cy, double rx, double ry) const {
    double x1 = cx - rx, y1 = cy - ry, x2 = cx + rx, y2 = cy + ry;
    cairo_user_to_device(cr_, &x1, &y1);
    cairo_user_to_device(cr_, &x2, &y2);
    // 4194304, half of the range named above. A NaN fails the comparisons and counts as not
    // fitting.
    constexpr double kLimit = 1 << 22;
    return std::fabs(x1) < kLimit && std::fabs(y1) < kLimit && std::fabs(x2) < kLimit &&
           std::fabs(y2) < kLimit;
  }
  // Adds a unit circle seen through a translated and scaled matrix. Points are transformed as they
  // are added, so restoring the matrix afterwards does not distort the path. A box with swapped
  // edges works; one without width or height adds nothing.
  void ellipsePath(double l, double t, double r, double b) {
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    if (rx <= 0 || ry <= 0 || !curveFits(cx, cy, rx, ry))
      return;
    cairo_save(cr_);
    cairo_translate(cr_, cx, cy);
    cairo_scale(cr_, rx, ry);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * kPi);
    cairo_close_path(cr_);
    cairo_restore(cr_);
  }
  // Arc of the ellipse in box from the radial through start to the one through end; returns the
  // end point of the arc. kind 0 arc, 1 chord, 2 pie.
  void arcPath(const TRect& box, TPoint start, TPoint end, int kind, bool connectFromCurrent = false) {
    double l = box.left, t = box.top, r = box.right, b = box.bottom;
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    if (rx <= 0 || ry <= 0 || !curveFits(cx, cy, rx, ry))
      return;
    // Dividing by the radii moves the points into the unit circle's space, where the arc is drawn.
    // start and end need not lie on the ellipse; only their direction from the centre counts.
    double a1 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
    double a2 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
    // Counter-clockwise on the screen is decreasing angles in y-down logical space.
    bool ccwOnScreen = dc_.arcDir != AD_CLOCKWISE;
    // cairo's angles grow from +x towards +y, clockwise on a y-down screen. Counter-clockwise
    // therefore needs decreasing angles, and a flipped mapping reverses that once more.
    bool negative = ccwOnScreen != flipped();
    cairo_save(cr_);
    cairo_translate(cr_, cx, cy);
    cairo_scale(cr_, rx, ry);
    if (kind == 2) {
      // A pie starts at the centre; cairo then joins it to the arc's start with a line, and
      // closing the path draws the second radius.
      cairo_move_to(cr_, 0, 0);
    } else if (!connectFromCurrent) {
      cairo_new_sub_path(cr_);
    }
    if (negative) {
      // Turns the end angle so the sweep has the wanted sign: decreasing from 0 to an end at 90
      // degrees makes the end -270, a three-quarter arc. Equal angles give the full ellipse.
      if (a2 >= a1)
        a2 -= 2 * kPi;
      cairo_arc_negative(cr_, 0, 0, 1, a1, a2);
    } else {
      if (a2 <= a1)
        a2 += 2 * kPi;
      cairo_arc(cr_, 0, 0, 1, a1, a2);
    }
    if (kind != 0)
      cairo_close_path(cr_);
    cairo_restore(cr_);
  }
  void roundRectPath(const TRect& box, int cw, int ch) {
    double l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    double t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
    // Halves the corner ellipse's size and limits it to half the box, so opposite corners cannot
    // overlap: a corner width of 20 gives a radius of 10, or 6 in a box 12 wide. std::fabs works
    // in double, which also handles the most negative int.
    double rx = std::min(std::fabs(cw) / 2.0, (r - l) / 2), ry = std::min(std::fabs(ch) / 2.0, (b - t) / 2);
    if (rx <= 0 || ry <= 0) {
      cairo_rectangle(cr_, l, t, r - l, b - t);
      return;
    }
    cairo_new_sub_path(cr_);
    // Adds a quarter ellipse from a0 on. The straight edges come from cairo, which links the
    // current point to each new arc's start.
    auto corner = [&](double cx, double cy, double a0) {
      cairo_save(cr_);
      cairo_translate(cr_, cx, cy);
      cairo_scale(cr_, rx, ry);
      cairo_arc(cr_, 0, 0, 1, a0, a0 + kPi / 2);
      cairo_restore(cr_);
    };
    corner(r - rx, t + ry, -kPi / 2);
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, kPi / 2);
    corner(l + rx, t + ry, kPi);
    cairo_close_path(cr_);
  }
  // With fromCurrent the figure starts at the current position and pts[0] is the end of its first
  // line; otherwise pts[0] is the start.
  void polyPath(const std::vector<TPoint>& pts, bool close, bool fromCurrent = false) {
    if (pts.empty())
      return;
    std::size_t i = 0;
    if (fromCurrent) {
      cairo_move_to(cr_, dc_.cp.x, dc_.cp.y);
    } else {
      cairo_move_to(cr_, pts[0].x, pts[0].y);
      i = 1;
    }
    for (; i < pts.size(); ++i)
      cairo_line_to(cr_, pts[i].x, pts[i].y);
    if (close)
      cairo_close_path(cr_);
  }
  void bezierPath(const std::vector<TPoint>& pts, bool fromCurrent) {
    // Each curve takes two control points and an end point. A plain Bezier record thus holds 1 +
    // 3k points, a "to" record 3k, and an incomplete last group is left out.
    std::size_t i = 0;
    if (fromCurrent)
      cairo_move_to(cr_, dc_.cp.x, dc_.cp.y);
    else if (!pts.empty()) {
      cairo_move_to(cr_, pts[0].x, pts[0].y);
      i = 1;
    }
    for (; i + 2 < pts.size(); i += 3)
      cairo_curve_to(cr_, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
  }
  // In a path bracket the figure continues from the current position.
  void moveIfNotInPath() {
    // Clears what an earlier record may have left on the path, except in a bracket, where the path
    // is the figure being collected.
    if (!inPath_)
      cairo_new_path(cr_);
  }

  // --- objects ---
  Object* object(std::uint32_t index) {
    if (index == 0 || index >= objects_.size())
      return nullptr;
    return &objects_[index];
  }
  void store(std::uint32_t index, Object o) {
    if (index == 0 || index >= kMaxObjects)
      return;
    // The header's handle count is just a starting size; a create record with a higher index grows
    // the table, and the slots between stay kind none.
    if (index >= objects_.size())
      objects_.resize(index + 1);
    objects_[index] = std::move(o);
  }
  void selectObject(std::uint32_t index) {
    // The high bit marks a stock object, which has no slot in the table; the remaining bits say
    // which one.
    if (index & STOCK_OBJECT) {
      switch (index & 0x7FFFFFFF) {
      case WHITE_BRUSH:
        dc_.brush = solidBrush(clWhite);
        break;
      case LTGRAY_BRUSH:
        dc_.brush = solidBrush(0xC0C0C0);
        break;
      case GRAY_BRUSH:
        dc_.brush = solidBrush(0x808080);
        break;
      case DKGRAY_BRUSH:
        dc_.brush = solidBrush(0x404040);
        break;
      case BLACK_BRUSH:
        dc_.brush = solidBrush(clBlack);
        break;
      case NULL_BRUSH:
        dc_.brush = nullBrush();
        break;
      case WHITE_PEN:
        dc_.pen = cosmeticPen(clWhite);
        break;
      case BLACK_PEN:
        dc_.pen = cosmeticPen(clBlack);
        break;
      case NULL_PEN:
        dc_.pen = nullPen();
        break;
      case DC_BRUSH:
        dc_.brush = Brush{};
        break;
      case DC_PEN:
        dc_.pen = Pen{};
        break;
      case OEM_FIXED_FONT:
      case ANSI_FIXED_FONT:
      case SYSTEM_FIXED_FONT:
        dc_.font = defaultFont(), dc_.font.PitchAndFamily = 1, dc_.font.FaceName = "Monospace";
        break;
      case ANSI_VAR_FONT:
      case SYSTEM_FONT:
      case DEVICE_DEFAULT_FONT:
      case DEFAULT_GUI_FONT:
        dc_.font = defaultFont();
        break;
      default:
        break;
      }
      return;
    }
    Object* o = object(index);
    if (!o)
      return;
    // Copies the object into the DC. Palettes and empty slots select nothing, so the previous
    // object stays in use.
    switch (o->kind) {
    case Object::pen:
      dc_.pen = o->p;
      break;
    case Object::brush:
      dc_.brush = o->b;
      break;
    case Object::font:
      dc_.font = o->f;
      break;
    default:
      break;
    }
  }

  // --- records ---
  void text(const TEmfRecord& r);
  void blit(const TEmfRecord& r);
  void region(const TEmfRecord& r);
  void fillDeviceRect(double l, double t, double w, double h, std::uint32_t rop);
  void fillPathWithRop(std::uint32_t rop);
};

// Fills a rectangle given in device units, not logical ones, with the DC's brush. Callers that
// need another brush swap dc_.brush first and put it back afterwards.
void Player::fillDeviceRect(double l, double t, double w, double h, std::uint32_t rop) {
  cairo_save(cr_);
  applyClip();
  cairo_set_matrix(cr_, &devToDest_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, l, t, w, h);
  cairo_identity_matrix(cr_);
  fillPathWithRop(rop);
  cairo_restore(cr_);
}

// Fills the current path as a pattern raster operation does; the path is consumed.
void Player::fillPathWithRop(std::uint32_t rop) {
  // Expects the clip to be applied and the caller to be inside cairo_save, because source and
  // operator are changed and not reset here.
  bool draw = true;
  switch (rop) {
  case BLACKNESS:
    setColor(clBlack);
    break;
  case WHITENESS:
    setColor(clWhite);
    break;
  case DSTINVERT:
    // White under DIFFERENCE turns each channel v into 255 - v; the brush plays no part.
    setColor(clWhite);
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    break;
  case PATINVERT:
    draw = setBrushSource(dc_.brush);
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    break;
  case 0x00AA0029:
    draw = false;
    break; // leaves the destination as it is
  default:
    // PATCOPY, and also codes without a case of their own, are drawn as a plain brush fill.
    draw = setBrushSource(dc_.brush);
    break;
  }
  if (draw)
    cairo_fill(cr_);
  cairo_new_path(cr_);
}

void Player::blit(const TEmfRecord& r) {
  auto b = ParseEmfBlt(r);
  if (!b)
    return;
  if (b->Info.empty()) {
    // A pattern or colour fill recorded as a blit.
    if (!setLogical(false))
      return;
    cairo_save(cr_);
    applyClip();
    // applyClip left the identity matrix, so the logical one has to be set again before the
    // rectangle is added.
    cairo_matrix_t m = logicalMatrix();
    cairo_set_matrix(cr_, &m);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, b->XDest, b->YDest, b->CxDest, b->CyDest);
    cairo_identity_matrix(cr_);
    fillPathWithRop(b->Rop);
    cairo_restore(cr_);
    return;
  }
  TBitmap bmp;
  bool bottomUp = false;
  try {
    bmp = DecodeDIB(b->Info, b->Bits);
    // The sign of the height tells the row order. A 12-byte core header has a 16-bit height at
    // byte 6, longer headers a 32-bit one at byte 8: 100 means bottom-up, -100 top-down.
    bottomUp =
        b->Info.size() >= 12 &&
        (b->Info[0] == 12 ? static_cast<std::int16_t>(b->Info[6] | b->Info[7] << 8) > 0
                          : static_cast<std::int32_t>(b->Info[8] | b->Info[9] << 8 | b->Info[10] << 16 |
                                                      static_cast<std::uint32_t>(b->Info[11]) << 24) > 0);
  } catch (const EGfxError&) {
    return; // a damaged bitmap is skipped, the rest of the page still plays
  }
  bool alpha = false;
  // For an alpha blend the Rop field carries the blend function instead of a raster code: bit 0 of
  // its top byte announces per-pixel alpha, and the byte below holds the constant alpha used
  // further down.
  if (r.Type == EMR_ALPHABLEND && ((b->Rop >> 24) & 1) && bmp.PixelFormat() == TPixelFormat::pf32bit) {
    // Per-pixel alpha: the DIB's fourth byte, premultiplied as cairo expects.
    std::size_t stride = static_cast<std::size_t>(bmp.Width()) * 4;
    for (int y = 0; y < bmp.Height(); ++y) {
      int row = bottomUp ? bmp.Height() - 1 - y : y;
      std::size_t off = static_cast<std::size_t>(row) * stride;
      // The bits may be shorter than the header promises; the loop ends before reading past them.
      if (off + stride > b->Bits.size())
        break;
      auto* dst = reinterpret_cast<std::uint32_t*>(bmp.ScanLine(y));
      for (int x = 0; x < bmp.Width(); ++x)
        dst[x] = (dst[x] & 0xFFFFFF) | static_cast<std::uint32_t>(b->Bits[off + x * 4 + 3]) << 24;
    }
    bmp.SetHasAlpha(true);
    alpha = true;
  }
  cairo_surface_t* s = CreateCairoSurface(bmp);
  if (r.Type == EMR_TRANSPARENTBLT) {
    // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or
    // it may work with stale data.
    cairo_surface_flush(s);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    TColor key = static_cast<TColor>(b->Rop & 0xFFFFFF);
    // The key has red in its lowest byte, cairo's pixels have it in the third. Pure red, 0x0000FF,
    // becomes 0xFFFF0000. Only exact matches turn transparent.
    std::uint32_t k = 0xFF000000u | static_cast<std::uint32_t>(GetRValue(key)) << 16 |
                      static_cast<std::uint32_t>(GetGValue(key)) << 8 | GetBValue(key);
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x)
        if (data[y * stride + x] == k)
          data[y * stride + x] = 0;
    cairo_surface_mark_dirty(s);
  }
  double cxs = b->CxSrc, cys = b->CySrc;
  // A zero source extent means the whole bitmap, and also keeps the scale below from dividing by
  // zero.
  if (cxs == 0 || cys == 0)
    cxs = bmp.Width(), cys = bmp.Height();
  // Counted from the top of the bitmap. For a bottom-up DIB of 100 rows, YSrc 10 with 20 rows
  // becomes 100 - 10 - 20 = 70.
  double srcTop = b->YSrc;
  // Rows of a bottom-up DIB are counted from its bottom edge.
  if ((r.Type == EMR_STRETCHDIBITS || r.Type == EMR_SETDIBITSTODEVICE) && bottomUp)
    srcTop = bmp.Height() - srcTop - cys;
  if (r.Type == EMR_SETDIBITSTODEVICE && bottomUp)
    srcTop += b->StartScan;
  cairo_matrix_t m = logicalMatrix();
  if (usable(m) && b->CxDest != 0 && b->CyDest != 0) {
    cairo_save(cr_);
    applyClip();
    cairo_set_matrix(cr_, &m);
    cairo_translate(cr_, b->XDest, b->YDest);
    // From here one unit is one source pixel: 50 pixels drawn onto 200 logical units make each
    // pixel 4 units wide.
    cairo_scale(cr_, b->CxDest / cxs, b->CyDest / cys);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, 0, 0, std::fabs(cxs), std::fabs(cys));
    cairo_set_source_surface(cr_, s, -b->XSrc, -srcTop);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    // Smoothing at the bitmap's border reads past its edge; PAD repeats the edge pixels, so the
    // border does not fade into transparency.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    // In these two record types Rop holds a blend function or a colour key, which must not be
    // mistaken for a raster code.
    switch (r.Type == EMR_ALPHABLEND || r.Type == EMR_TRANSPARENTBLT ? SRCCOPY : b->Rop) {
    case SRCAND:
      cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY);
      break;
    case SRCPAINT:
      cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN);
      break;
    case SRCINVERT:
      cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
      break;
    default:
      cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
      break;
    }
    // The painting below covers the whole clip, and PAD would fill it with edge pixels, so the
    // clip is first narrowed to the target rectangle.
    cairo_clip(cr_);
    if (r.Type == EMR_ALPHABLEND)
      cairo_paint_with_alpha(cr_, ((b->Rop >> 16) & 0xFF) / 255.0);
    else
      cairo_paint(cr_);
    (void)alpha;
    cairo_restore(cr_);
  }
  cairo_surface_destroy(s);
}

// Handles region records, whose rectangles go to the clip list or to fillDeviceRect without
// passing through the logical mapping.
void Player::region(const TEmfRecord& r) {
  auto rg = ParseEmfRegion(r);
  if (!rg)
    return;
  if (r.Type == EMR_EXTSELECTCLIPRGN) {
    // RGN_COPY without a region removes the clip; other modes without one do nothing.
    if (!rg->Region) {
      if (rg->Mode == RGN_COPY)
        dc_.clip.reset();
      return;
    }
    RectList rects;
    // Empty and inverted rectangles are dropped, as the clip functions expect r > l and b > t. If
    // none remains, RGN_COPY yields an empty clip that hides all drawing.
    for (const TRect& x : rg->Region->Rects)
      if (x.right > x.left && x.bottom > x.top)
        rects.push_back({double(x.left), double(x.top), double(x.right), double(x.bottom)});
    combineClip(rects, rg->Mode);
    return;
  }
  if (!rg->Region)
    return;
  // fillDeviceRect reads the DC's brush, so the record's own brush takes its place for the loop
  // and the selected one returns at the end.
  Brush keep = dc_.brush;
  if (r.Type == EMR_FILLRGN || r.Type == EMR_FRAMERGN) {
    Object* o = object(rg->Brush);
    if (!o || o->kind != Object::brush)
      return;
    dc_.brush = o->b;
  }
  for (const TRect& x : rg->Region->Rects) {
    if (r.Type == EMR_FRAMERGN) {
      // Frames a rectangle with four strips at least one unit thick: 100 by 50 with a frame of 2
      // by 3 gets two strips of 100 by 3 and two of 2 by 50.
      double fw = std::max(1, rg->FrameSize.cx), fh = std::max(1, rg->FrameSize.cy);
      double w = static_cast<double>(x.right) - x.left, h = static_cast<double>(x.bottom) - x.top;
      fillDeviceRect(x.left, x.top, w, fh, PATCOPY);
      fillDeviceRect(x.left, x.bottom - fh, w, fh, PATCOPY);
      fillDeviceRect(x.left, x.top, fw, h, PATCOPY);
      fillDeviceRect(x.right - fw, x.top, fw, h, PATCOPY);
    } else {
      fillDeviceRect(x.left, x.top, static_cast<double>(x.right) - x.left,
                     static_cast<double>(x.bottom) - x.top, r.Type == EMR_INVERTRGN ? DSTINVERT : PATCOPY);
    }
  }
  dc_.brush = keep;
}

// Draws a string in this order: advances, origin from the alignment, backgrounds, glyphs, then
// underline and strikeout. All positions are logical and run along the baseline direction, so
// escapement and y-up mappings share one path.
void Player::text(const TEmfRecord& r) {
  auto t = ParseEmfText(r);
  if (!t || t->Chars.empty()) {
    // A record without characters can still ask for its opaque rectangle, which is a common way to
    // draw a solid fill.
    if (t && (t->Options & ETO_OPAQUE) && setLogical(false)) {
      cairo_save(cr_);
      applyClip();
      cairo_matrix_t m = logicalMatrix();
      cairo_set_matrix(cr_, &m);
      rectPath(cr_, t->Rect);
      cairo_identity_matrix(cr_);
      setColor(dc_.bkColor);
      cairo_fill(cr_);
      cairo_restore(cr_);
    }
    return;
  }
  cairo_matrix_t m = logicalMatrix();
  if (!usable(m))
    return;
  TFontFacePtr face;
  try {
    face = GetFontFace(dc_.font, ppi_);
  } catch (const EGfxError&) {
    return;
  }
  const TFontMetrics& tm = face->Metrics();
  std::size_t n = t->Chars.size();
  bool glyphIndex = t->Options & ETO_GLYPH_INDEX;
  std::u32string chars;
  if (r.Type == EMR_EXTTEXTOUTA ||
      (r.Type == EMR_SMALLTEXTOUT && (t->Options & ETO_SMALL_CHARS) && !face->IsSymbol())) {
    std::string bytes;
    for (char16_t c : t->Chars)
      bytes.push_back(static_cast<char>(c & 0xFF));
    chars = face->IsSymbol() ? std::u32string(t->Chars.begin(), t->Chars.end()) : DecodeText(bytes);
  } else {
    chars.assign(t->Chars.begin(), t->Chars.end());
  }
  // With ETO_PDY the spacing list alternates horizontal and vertical steps: three characters need
  // six entries, and character 1 reads entries 2 and 3.
  std::size_t per = (t->Options & ETO_PDY) ? 2 : 1;
  std::vector<double> adv(n), advY(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (t->Dx.size() >= n * per) {
      adv[i] = t->Dx[i * per];
      if (per == 2)
        advY[i] = t->Dx[i * per + 1];
    } else {
      // Used when the record has too few spacings. CharWidthW takes a character, so glyph indices
      // get the average width instead.
      adv[i] = glyphIndex ? tm.AveCharWidth : face->CharWidthW(chars[i]);
    }
  }
  // The string's length along the baseline. Alignment, the current position, the background band
  // and the underline use it.
  double total = 0;
  for (double a : adv)
    total += a;

  double angle = dc_.font.Escapement / 10.0 * kPi / 180.0;
  bool flip = flipped();
  // Escapement is in tenths of a degree, counter-clockwise on the screen. At 900 in a y-down space
  // the text runs along (0,-1), upwards, and its "down" side is (1,0). A flipped mapping negates
  // the y parts.
  double dirX = std::cos(angle), dirY = flip ? std::sin(angle) : -std::sin(angle);
  double downX = std::sin(angle), downY = flip ? -std::cos(angle) : std::cos(angle);
  TPoint ref = (dc_.textAlign & TA_UPDATECP) ? dc_.cp : t->Reference;
  double ox = ref.x, oy = ref.y;
  std::uint32_t al = dc_.textAlign;
  // TA_CENTER contains the TA_RIGHT bit and TA_BASELINE contains TA_BOTTOM, so the wider masks
  // must be tested first and in full.
  if ((al & TA_CENTER) == TA_CENTER)
    ox -= dirX * total / 2, oy -= dirY * total / 2;
  else if (al & TA_RIGHT)
    ox -= dirX * total, oy -= dirY * total;
  if ((al & TA_BASELINE) == TA_BASELINE) {
  } else if (al & TA_BOTTOM)
    ox -= downX * tm.Descent, oy -= downY * tm.Descent;
  else
    ox += downX * tm.Ascent, oy += downY * tm.Ascent;
  if (al & TA_UPDATECP) {
    double step = (al & TA_RIGHT) && (al & TA_CENTER) != TA_CENTER ? -total : total;
    dc_.cp.x = static_cast<int>(std::lround(std::clamp(dc_.cp.x + dirX * step, -1e9, 1e9)));
    dc_.cp.y = static_cast<int>(std::lround(std::clamp(dc_.cp.y + dirY * step, -1e9, 1e9)));
  }

  cairo_save(cr_);
  if (!inPath_)
    applyClip();
  cairo_set_matrix(cr_, &m);
  if ((t->Options & ETO_OPAQUE) && !inPath_) {
    rectPath(cr_, t->Rect);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    setColor(dc_.bkColor);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  if (t->Options & ETO_CLIPPED) {
    rectPath(cr_, t->Rect);
    cairo_clip(cr_);
  }
  // Adds a slanted rectangle, because rotated text needs a band that follows its baseline; shared
  // by the background, the underline and the strikeout.
  auto cellPath = [&](double from, double to) {
    // A band along the baseline direction between two offsets below it.
    double x0 = ox + downX * from, y0 = oy + downY * from;
    double x1 = ox + downX * to, y1 = oy + downY * to;
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x0 + dirX * total, y0 + dirY * total);
    cairo_line_to(cr_, x1 + dirX * total, y1 + dirY * total);
    cairo_line_to(cr_, x1, y1);
    cairo_close_path(cr_);
  };
  // The opaque rectangle above has already painted the background when the record asked for it;
  // otherwise the opaque mode fills just the text's own band.
  if (dc_.bkMode == OPAQUE && !(t->Options & ETO_OPAQUE) && !inPath_) {
    cellPath(-tm.Ascent, tm.Descent);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    setColor(dc_.bkColor);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  double sx = 1;
  // A font width stretches the glyphs sideways only: a requested 12 against an average of 8 gives
  // 1.5. Zero keeps the natural proportions.
  if (dc_.font.Width > 0 && tm.AveCharWidth > 0)
    sx = static_cast<double>(dc_.font.Width) / tm.AveCharWidth;
  double size = face->EmHeight();
  cairo_matrix_t fm;
  // Glyph x runs along the baseline and glyph y along the text's down side, so letters turn with
  // the escapement and stand upright in y-up mappings too.
  cairo_matrix_init(&fm, dirX * size * sx, dirY * size * sx, downX * size, downY * size, 0, 0);
  cairo_set_font_matrix(cr_, &fm);
  std::vector<cairo_glyph_t> glyphs(n);
  double px = ox, py = oy;
  for (std::size_t i = 0; i < n; ++i) {
    glyphs[i].x = px;
    glyphs[i].y = py;
    // A vertical step moves against the down direction, so a positive one raises the following
    // glyphs.
    px += dirX * adv[i] + downX * -advY[i];
    py += dirY * adv[i] + downY * -advY[i];
  }
  // Characters the face lacks are drawn with their fallback faces, the PDF's runs; the second
  // unit of a surrogate pair draws nothing.
  std::vector<TFaceRun> runs;
  std::u32string whole;
  if (glyphIndex) {
    // Glyph indices belong to this one face, so no fallback face can stand in.
    runs.push_back({face, 0, n});
  } else {
    whole.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      char32_t c = chars[i];
      // Joins a surrogate pair: D83D and DE00 give 0x1F600. The second unit becomes 0 rather than
      // being removed, so that whole keeps one entry per advance and its indices still match
      // glyphs.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      else if (c >= 0xDC00 && c < 0xE000 && i > 0 && chars[i - 1] >= 0xD800 && chars[i - 1] < 0xDC00)
        c = 0;
      whole.push_back(c);
    }
    runs = SplitByFace(face, whole);
  }
  if (!inPath_)
    setColor(dc_.textColor);
  const bool masks = !inPath_ && CanDrawGlyphMasks(cr_);
  for (const TFaceRun& run : runs) {
    cairo_set_font_face(cr_, run.face->CairoFace());
    std::vector<cairo_glyph_t> drawn;
    drawn.reserve(run.end - run.begin);
    for (std::size_t i = run.begin; i < run.end; ++i) {
      cairo_glyph_t g = glyphs[i];
      if (glyphIndex) {
        g.index = t->Chars[i];
      } else if (whole[i] == 0) {
        continue;
      } else {
        g.index = run.face->GlyphIndex(whole[i]); // a combining mark where its base ends, as in the PDF
      }
      drawn.push_back(g);
    }
    if (masks) {
      ShowGlyphsFromMasks(cr_, *run.face, drawn);
      continue;
    }
    // Held for cairo's own glyph calls of this run only; runs drawn from masks have already moved
    // on to the next one.
    std::lock_guard glyphTurn(GlyphDrawLock());
    if (inPath_)
      cairo_glyph_path(cr_, drawn.data(), static_cast<int>(drawn.size()));
    else
      cairo_show_glyphs(cr_, drawn.data(), static_cast<int>(drawn.size()));
  }
  if (!inPath_) {
    const TOutlineMetrics* om = face->OutlineMetrics();
    // pos is the line's centre, measured downwards from the baseline, while the outline metrics
    // count upwards; hence the negated positions. An underscore position of -2 with a size of 2
    // gives a band from 2 to 4 below.
    auto line = [&](double pos, double thick) {
      thick = std::max(1.0, thick);
      cellPath(pos - thick / 2, pos + thick / 2);
      cairo_fill(cr_);
    };
    if (dc_.font.Underline)
      line(om ? -om->UnderscorePosition + om->UnderscoreSize / 2.0 : tm.Descent / 2.0,
           om ? om->UnderscoreSize : 1);
    if (dc_.font.StrikeOut)
      line(om ? -om->StrikeoutPosition + om->StrikeoutSize / 2.0 : -tm.Ascent / 3.0,
           om ? om->StrikeoutSize : 1);
  }
  cairo_restore(cr_);
}

// Executes one record. The first 8 bytes of a record are its type and size, so parameters start at
// offset 8.
void Player::play(const TEmfRecord& r) {
  switch (r.Type) {
  // --- state ---
  case EMR_SETMAPMODE:
    dc_.map.SetMapMode(r.U32(8));
    break;
  case EMR_SETWINDOWEXTEX:
    dc_.map.SetWindowExt(r.I32(8), r.I32(12));
    break;
  case EMR_SETVIEWPORTEXTEX:
    dc_.map.SetViewportExt(r.I32(8), r.I32(12));
    break;
  case EMR_SETWINDOWORGEX:
    dc_.map.WindowOrg = r.PointL(8);
    break;
  case EMR_SETVIEWPORTORGEX:
    dc_.map.ViewportOrg = r.PointL(8);
    break;
  case EMR_SCALEVIEWPORTEXTEX:
  case EMR_SCALEWINDOWEXTEX: {
    // Multiplies in 64 bits before dividing, so 100 scaled by 3/2 is 150 and large extents do not
    // overflow. Zero denominators and results of zero or outside int leave the extent alone, and
    // the setters ignore the change unless the map mode leaves extents free.
    std::int32_t xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
    if (xd == 0 || yd == 0)
      break;
    TSize e = r.Type == EMR_SCALEWINDOWEXTEX ? dc_.map.WindowExt : dc_.map.ViewportExt;
    long long cx = static_cast<long long>(e.cx) * xn / xd, cy = static_cast<long long>(e.cy) * yn / yd;
    if (cx == 0 || cy == 0 || std::llabs(cx) > INT32_MAX || std::llabs(cy) > INT32_MAX)
      break;
    if (r.Type == EMR_SCALEWINDOWEXTEX)
      dc_.map.SetWindowExt(static_cast<int>(cx), static_cast<int>(cy));
    else
      dc_.map.SetViewportExt(static_cast<int>(cx), static_cast<int>(cy));
    break;
  }
  case EMR_SETWORLDTRANSFORM:
    dc_.map.World = r.XForm(8);
    break;
  case EMR_MODIFYWORLDTRANSFORM: {
    TXForm x = r.XForm(8);
    // The mode follows the six floats of the transform. The side of the multiplication matters,
    // since swapping a rotation and a shift gives a different result.
    switch (r.U32(32)) {
    case MWT_IDENTITY:
      dc_.map.World = TXForm{};
      break;
    case MWT_LEFTMULTIPLY:
      dc_.map.World = Multiply(x, dc_.map.World);
      break;
    case MWT_RIGHTMULTIPLY:
      dc_.map.World = Multiply(dc_.map.World, x);
      break;
    case MWT_SET:
      dc_.map.World = x;
      break;
    default:
      break;
    }
    break;
  }
  case EMR_SETBKMODE:
    dc_.bkMode = r.U32(8);
    break;
  case EMR_SETPOLYFILLMODE:
    dc_.polyFill = r.U32(8);
    break;
  case EMR_SETROP2:
    dc_.rop2 = r.U32(8);
    break;
  case EMR_SETSTRETCHBLTMODE:
    dc_.stretchMode = r.U32(8);
    break;
  case EMR_SETTEXTALIGN:
    dc_.textAlign = r.U32(8);
    break;
  case EMR_SETTEXTCOLOR:
    dc_.textColor = static_cast<TColor>(r.U32(8) & 0xFFFFFF);
    break;
  case EMR_SETBKCOLOR:
    dc_.bkColor = static_cast<TColor>(r.U32(8) & 0xFFFFFF);
    break;
  case EMR_SETARCDIRECTION:
    dc_.arcDir = r.U32(8);
    break;
  case EMR_SETMITERLIMIT: {
    float f = r.F32(8);
    // A NaN fails both comparisons and gets the default as well.
    dc_.miterLimit = f >= 1 && f < 1000 ? f : 10;
    break;
  }
  case EMR_MOVETOEX:
    dc_.cp = r.PointL(8);
    // In a bracket a move starts a new subpath at once; outside, the position is just remembered
    // for the next record that draws from it.
    if (inPath_ && setLogical(true))
      cairo_move_to(cr_, dc_.cp.x, dc_.cp.y);
    break;
  case EMR_SAVEDC:
    if (saved_.size() < kMaxSavedStates)
      saved_.push_back(dc_);
    break;
  case EMR_RESTOREDC: {
    std::int32_t rel = r.I32(8);
    long long n = static_cast<long long>(saved_.size());
    // Negative numbers count back from the newest state, positive ones from the oldest, starting
    // at 1. With three saved states, -1 picks index 2 and 1 picks index 0; 0 is refused.
    long long target = rel < 0 ? n + rel : static_cast<long long>(rel) - 1;
    if (target < 0 || target >= n)
      break;
    dc_ = saved_[static_cast<std::size_t>(target)];
    // Drops the restored state and those saved after it; it must follow the copy above.
    saved_.resize(static_cast<std::size_t>(target));
    break;
  }

  // --- objects ---
  case EMR_CREATEPEN:
  case EMR_EXTCREATEPEN:
    if (auto p = ParseEmfPen(r)) {
      Object o;
      o.kind = Object::pen;
      o.p.style = p->Style;
      o.p.width = std::max(0, p->Width);
      o.p.color = p->Color;
      o.p.dashes = p->DashEntries;
      // An extended pen with a null brush draws nothing, so it becomes a null pen for visible() to
      // catch.
      if (r.Type == EMR_EXTCREATEPEN && p->BrushStyle == BS_NULL)
        o.p.style = PS_NULL;
      store(p->Index, std::move(o));
    }
    break;
  case EMR_CREATEBRUSHINDIRECT:
  case EMR_CREATEMONOBRUSH:
  case EMR_CREATEDIBPATTERNBRUSHPT:
    if (auto b = ParseEmfBrush(r)) {
      Object o;
      o.kind = Object::brush;
      // Pattern styles are stored as solid, which lets setBrushSource reach the pattern. If the
      // bitmap cannot be decoded, the brush stays usable with its plain colour.
      o.b.style = b->Style == BS_HATCHED || b->Style == BS_NULL ? b->Style : BS_SOLID;
      o.b.color = b->Color;
      o.b.hatch = b->Hatch;
      if (!b->Info.empty()) {
        try {
          TBitmap pat = DecodeDIB(b->Info, b->Bits);
          // A monochrome pattern takes the text and background colours of the moment it is
          // created; later colour changes do not reach it.
          if (r.Type == EMR_CREATEMONOBRUSH)
            pat.MonoPalette = {dc_.textColor, dc_.bkColor};
          cairo_surface_t* s = CreateCairoSurface(pat);
          o.b.pattern = wrap(cairo_pattern_create_for_surface(s));
          cairo_surface_destroy(s);
          cairo_pattern_set_extend(o.b.pattern.get(), CAIRO_EXTEND_REPEAT);
        } catch (const EGfxError&) {
        }
      }
      store(b->Index, std::move(o));
    }
    break;
  case EMR_EXTCREATEFONTINDIRECTW:
    if (auto f = ParseEmfFont(r)) {
      Object o;
      o.kind = Object::font;
      o.f = f->Font;
      store(f->Index, std::move(o));
    }
    break;
  case EMR_CREATEPALETTE: {
    Object o;
    // Nothing is read from the palette, but its slot must be taken so that the handle no longer
    // finds an older object.
    o.kind = Object::palette;
    store(r.U32(8), std::move(o));
  } break;
  case EMR_SELECTOBJECT:
    selectObject(r.U32(8));
    break;
  case EMR_DELETEOBJECT:
    // Empties the slot without shrinking the table. A deleted object that is still selected keeps
    // working, since the DC has its own copy.
    if (Object* o = object(r.U32(8)))
      *o = Object{};
    break;

  // --- clipping ---
  case EMR_INTERSECTCLIPRECT:
  case EMR_EXCLUDECLIPRECT: {
    // Converted to device units right away, so later changes to the mapping do not move the clip.
    ClipRect c = logicalToDeviceRect(r.RectL(8));
    combineClip({c}, r.Type == EMR_INTERSECTCLIPRECT ? RGN_AND : RGN_DIFF);
    break;
  }
  case EMR_OFFSETCLIPRGN:
    if (dc_.clip) {
      double sx = dc_.map.ScaleX(), sy = dc_.map.ScaleY();
      double dx = r.I32(8) * sx, dy = r.I32(12) * sy;
      for (auto& c : *dc_.clip)
        c.l += dx, c.r += dx, c.t += dy, c.b += dy;
    }
    break;
  case EMR_EXTSELECTCLIPRGN:
  case EMR_FILLRGN:
  case EMR_FRAMERGN:
  case EMR_INVERTRGN:
  case EMR_PAINTRGN:
    region(r);
    break;

  // --- paths ---
  case EMR_BEGINPATH:
    inPath_ = true;
    path_.reset();
    cairo_new_path(cr_);
    break;
  case EMR_ENDPATH:
    if (inPath_) {
      // cairo_copy_path returns coordinates in the current user space, so the identity matrix
      // makes them destination units. Mapping changes between here and the fill no longer affect
      // the path.
      cairo_identity_matrix(cr_);
      path_ = wrap(cairo_copy_path(cr_));
      cairo_new_path(cr_);
      inPath_ = false;
    }
    break;
  case EMR_ABORTPATH:
    inPath_ = false;
    path_.reset();
    cairo_new_path(cr_);
    break;
  case EMR_CLOSEFIGURE:
    if (inPath_)
      cairo_close_path(cr_);
    break;
  case EMR_FILLPATH:
  case EMR_STROKEPATH:
  case EMR_STROKEANDFILLPATH:
    if (path_ && !inPath_) {
      cairo_identity_matrix(cr_);
      cairo_new_path(cr_);
      cairo_append_path(cr_, path_.get());
      // The inPath_ test above matters here, since paint would return without drawing in a
      // bracket. The path is used up by one such record.
      paint(r.Type != EMR_STROKEPATH, r.Type != EMR_FILLPATH);
      path_.reset();
    }
    break;
  case EMR_SELECTCLIPPATH:
    if (path_ && !inPath_) {
      // Replacing the clip means the rectangle list must go as well, because applyClip intersects
      // it with the clip path.
      if (r.U32(8) == RGN_COPY)
        dc_.clip.reset();
      dc_.clipPath = path_;
      path_.reset();
    }
    break;

  // --- shapes ---
  case EMR_LINETO: {
    TPoint p = r.PointL(8);
    if (setLogical(true)) {
      if (!inPath_) {
        cairo_new_path(cr_);
        cairo_move_to(cr_, dc_.cp.x, dc_.cp.y);
      } else if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, dc_.cp.x, dc_.cp.y);
      }
      cairo_line_to(cr_, p.x, p.y);
      paint(false, true);
    }
    // The position moves on even if the mapping was unusable, so later lines still start in the
    // right place.
    dc_.cp = p;
    break;
  }
  case EMR_RECTANGLE:
  case EMR_ELLIPSE: {
    TRect b = r.RectL(8);
    if (!setLogical(true))
      break;
    moveIfNotInPath();
    if (r.Type == EMR_RECTANGLE)
      rectPath(cr_, b);
    else
      ellipsePath(b.left, b.top, b.right, b.bottom);
    paint(true, true);
    break;
  }
  case EMR_ROUNDRECT:
    if (setLogical(true)) {
      moveIfNotInPath();
      roundRectPath(r.RectL(8), r.I32(24), r.I32(28));
      paint(true, true);
    }
    break;
  case EMR_ARC:
  case EMR_CHORD:
  case EMR_PIE:
  case EMR_ARCTO:
    if (setLogical(true)) {
      moveIfNotInPath();
      bool to = r.Type == EMR_ARCTO;
      if (to)
        cairo_move_to(cr_, dc_.cp.x, dc_.cp.y);
      arcPath(r.RectL(8), r.PointL(24), r.PointL(32),
              r.Type == EMR_PIE     ? 2
              : r.Type == EMR_CHORD ? 1
                                    : 0,
              to);
      if (to && cairo_has_current_point(cr_)) {
        double x, y;
        // Read while the logical matrix is still set, which returns logical units, and before
        // paint clears the path.
        cairo_get_current_point(cr_, &x, &y);
        dc_.cp = {static_cast<int>(std::lround(std::clamp(x, -1e9, 1e9))),
                  static_cast<int>(std::lround(std::clamp(y, -1e9, 1e9)))};
      }
      paint(r.Type != EMR_ARC && r.Type != EMR_ARCTO, true);
    }
    break;
  case EMR_ANGLEARC:
    if (setLogical(true)) {
      TPoint c = r.PointL(8);
      double rad = r.U32(16), a0 = r.F32(20) * kPi / 180, sweep = r.F32(24) * kPi / 180;
      // Limits the radius and the number of turns a record can ask for; beyond them the record is
      // skipped and the position stays.
      if (rad > 1e7 || std::fabs(sweep) > 1e4)
        break;
      moveIfNotInPath();
      cairo_move_to(cr_, dc_.cp.x, dc_.cp.y);
      // Angles count counter-clockwise on the screen: negative in y-down space.
      double s = flipped() ? 1 : -1;
      if (sweep >= 0)
        s < 0 ? cairo_arc_negative(cr_, c.x, c.y, rad, -a0, -(a0 + sweep))
              : cairo_arc(cr_, c.x, c.y, rad, a0, a0 + sweep);
      else
        s < 0 ? cairo_arc(cr_, c.x, c.y, rad, -a0, -(a0 + sweep))
              : cairo_arc_negative(cr_, c.x, c.y, rad, a0, a0 + sweep);
      // The end point follows from the same angles. From 0 by 90 degrees in a y-down space, s is
      // -1 and the arc ends at (c.x, c.y - rad), above the centre.
      double ex = c.x + rad * std::cos(a0 + sweep), ey = c.y + s * rad * std::sin(a0 + sweep);
      dc_.cp = {static_cast<int>(std::lround(std::clamp(ex, -1e9, 1e9))),
                static_cast<int>(std::lround(std::clamp(ey, -1e9, 1e9)))};
      paint(false, true);
    }
    break;
  case EMR_POLYGON:
  case EMR_POLYGON16:
  case EMR_POLYLINE:
  case EMR_POLYLINE16:
  case EMR_POLYLINETO:
  case EMR_POLYLINETO16:
  case EMR_POLYBEZIER:
  case EMR_POLYBEZIER16:
  case EMR_POLYBEZIERTO:
  case EMR_POLYBEZIERTO16: {
    auto p = ParseEmfPoly(r);
    if (!p || p->Points.empty() || !setLogical(true))
      break;
    bool to = r.Type == EMR_POLYLINETO || r.Type == EMR_POLYLINETO16 || r.Type == EMR_POLYBEZIERTO ||
              r.Type == EMR_POLYBEZIERTO16;
    bool bezier = r.Type == EMR_POLYBEZIER || r.Type == EMR_POLYBEZIER16 || r.Type == EMR_POLYBEZIERTO ||
                  r.Type == EMR_POLYBEZIERTO16;
    bool polygon = r.Type == EMR_POLYGON || r.Type == EMR_POLYGON16;
    moveIfNotInPath();
    // The figure already has a current point in the bracket; a move here would break it into two
    // subpaths, so the points are added directly.
    if (inPath_ && to && cairo_has_current_point(cr_)) {
      // continue the figure
      if (bezier)
        for (std::size_t i = 0; i + 2 < p->Points.size(); i += 3)
          cairo_curve_to(cr_, p->Points[i].x, p->Points[i].y, p->Points[i + 1].x, p->Points[i + 1].y,
                         p->Points[i + 2].x, p->Points[i + 2].y);
      else
        for (const TPoint& q : p->Points)
          cairo_line_to(cr_, q.x, q.y);
    } else if (bezier) {
      bezierPath(p->Points, to);
    } else {
      polyPath(p->Points, polygon, to);
    }
    // Only the "to" variants start from and update the current position.
    if (to)
      dc_.cp = p->Points.back();
    paint(polygon, true);
    break;
  }
  case EMR_POLYPOLYLINE:
  case EMR_POLYPOLYLINE16:
  case EMR_POLYPOLYGON:
  case EMR_POLYPOLYGON16: {
    auto p = ParseEmfPolyPoly(r);
    if (!p || !setLogical(true))
      break;
    bool polygon = r.Type == EMR_POLYPOLYGON || r.Type == EMR_POLYPOLYGON16;
    moveIfNotInPath();
    std::size_t at = 0;
    for (std::uint32_t c : p->Counts) {
      // Counts splits Points into consecutive figures, so their sum must not exceed the number of
      // points. All figures share one path and one fill, which lets an inner polygon cut a hole
      // into an outer one under the even-odd rule.
      std::vector<TPoint> fig(p->Points.begin() + static_cast<long>(at),
                              p->Points.begin() + static_cast<long>(at + c));
      polyPath(fig, polygon);
      at += c;
    }
    paint(polygon, true);
    break;
  }
  case EMR_POLYDRAW:
  case EMR_POLYDRAW16: {
    auto p = ParseEmfPolyDraw(r);
    if (!p || !setLogical(true))
      break;
    moveIfNotInPath();
    cairo_move_to(cr_, dc_.cp.x, dc_.cp.y);
    for (std::size_t i = 0; i < p->Points.size(); ++i) {
      // The close flag is combined with the point's kind, so it is masked off before comparing.
      std::uint8_t k = p->Kinds[i] & ~PT_CLOSEFIGURE;
      const TPoint& q = p->Points[i];
      if (k == PT_MOVETO)
        cairo_move_to(cr_, q.x, q.y);
      else if (k == PT_BEZIERTO && i + 2 < p->Points.size()) {
        cairo_curve_to(cr_, q.x, q.y, p->Points[i + 1].x, p->Points[i + 1].y, p->Points[i + 2].x,
                       p->Points[i + 2].y);
        // A curve uses three points, and the loop's own step adds the third. The close flag is
        // then read from the last of them: a curve starting at 4 checks entry 6.
        i += 2;
      } else
        cairo_line_to(cr_, q.x, q.y);
      if (p->Kinds[std::min(i, p->Kinds.size() - 1)] & PT_CLOSEFIGURE)
        cairo_close_path(cr_);
    }
    if (!p->Points.empty())
      dc_.cp = p->Points.back();
    paint(false, true);
    break;
  }
  case EMR_SETPIXELV:
    if (setLogical(false)) {
      TPoint q = r.PointL(8);
      TPointD d = dc_.map.ToDevice(q.x, q.y);
      Brush keep = dc_.brush;
      dc_.brush = solidBrush(static_cast<TColor>(r.U32(16) & 0xFFFFFF));
      // Rounds down to a whole device pixel and fills that cell: (12.7, 3.2) covers 12 to 13
      // across and 3 to 4 down.
      fillDeviceRect(std::floor(d.x), std::floor(d.y), 1, 1, PATCOPY);
      dc_.brush = keep;
    }
    break;

  // --- text and bitmaps ---
  case EMR_EXTTEXTOUTA:
  case EMR_EXTTEXTOUTW:
  case EMR_SMALLTEXTOUT:
    text(r);
    break;
  case EMR_BITBLT:
  case EMR_STRETCHBLT:
  case EMR_MASKBLT:
  case EMR_STRETCHDIBITS:
  case EMR_SETDIBITSTODEVICE:
  case EMR_ALPHABLEND:
  case EMR_TRANSPARENTBLT:
    blit(r);
    break;
  default:
    break;
  }
}

} // namespace

TEmfEnumResult PlayEmf(std::span<const std::uint8_t> bytes, cairo_t* cr, const TRectD& dest) {
  // Empty until a header has been parsed, and records before that are ignored. Another header
  // record would start over with fresh state.
  std::optional<Player> player;
  cairo_save(cr);
  TEmfEnumResult res = EnumerateEmf(bytes, [&](const TEmfRecord& r) {
    if (r.Type == EMR_HEADER) {
      if (auto h = ParseEmfHeader(r))
        player.emplace(cr, *h, dest);
      return;
    }
    if (player)
      player->play(r);
  });
  // Restoring the context does not remove its current path, so a bracket left open by the metafile
  // is cleared here.
  cairo_new_path(cr);
  cairo_restore(cr);
  return res;
}

TEmfEnumResult PlayEmf(const TMetafile& mf, cairo_t* cr, const TRectD& dest) {
  return PlayEmf(mf.Bytes(), cr, dest);
}

TEmfEnumResult PlayEmf(const TMetafile& mf, TBitmap& target, const TRect& dest) {
  TBitmapCairoView view(target);
  TEmfEnumResult res =
      PlayEmf(mf, view.Context(),
              TRectD{double(dest.left), double(dest.top), double(dest.right), double(dest.bottom)});
  return res; // the view writes the pixels back once, as it goes
}

TBitmap RenderEmf(const TMetafile& mf, int width, int height, TPixelFormat format, TColor background) {
  // Played straight into 32-bit pixels cairo draws on in place; other formats take one copy after.
  TBitmap bmp(width, height, TPixelFormat::pf32bit, background);
  // The frame is stretched to the full width and height; its proportions are kept only if the
  // caller's size matches them.
  PlayEmf(mf, bmp, TRect{0, 0, width, height});
  bmp.SetPixelFormat(format);
  return bmp;
}

} // namespace qb
