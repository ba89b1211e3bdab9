/*
 * Turns the records of a metafile into the document engine's items: text, shapes, pictures, paths
 * and clips. ProcessMetafile enumerates the records in file order and hands each one to
 * State::Record, which updates an emulated drawing state, builds an item from that state, or does
 * both. Pens, brushes and fonts wait in an object table until a select record copies one into the
 * current state, so skipping or reordering records changes what later ones draw. Coordinates are
 * converted to output positions before an item is handed over. Finished text goes straight to the
 * engine's text target list and other items go through AddItem, while pixels are stored in the
 * engine and referred to by index. Playback scale and page mode have to be set before
 * ProcessMetafile runs.
 */
#include "docengine/gtMetafileProcessor.h"

#include "docengine/gtCstDocEngInternals.h"
#include "platform/base/CodePage.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace qb {

namespace {

// Sizes scaled from a file's numbers can be anything, NaN included.
int ClampToInt(double v) {
  // clamp passes NaN through, because every comparison with it is false, and casting NaN to int is
  // undefined, so it is caught first and becomes 0.
  return std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// Object indices beyond this are ignored: no real metafile needs more, and a hostile one must
// not make us allocate without bound.
constexpr std::uint32_t kMaxObjects = 1u << 16;

// Bits of State::align. Left and top have no bit, so 0 means left, top and no use of the current
// position.
enum TAlign : std::uint8_t { alUpdateCP = 1, alRight = 2, alCenter = 4, alBottom = 8, alBaseline = 16 };

// The defaulted comparison covers all three fields, and SelectFontEntry relies on it: two fonts
// that differ only in escapement or pixel height are separate cache entries.
struct TgtFont {
  TFont Font;
  int Escapement = 0;  // tenths of a degree
  int PixelHeight = 0; // LOGFONT height after scaling (negative: em height)
  friend bool operator==(const TgtFont&, const TgtFont&) = default;
};

// One slot of the object table. Kind tells SelectObject which of the three members to copy; a
// default-constructed slot has kind 4 and selects nothing.
struct TgtGDIOBJ {
  std::uint8_t Kind = 4; // 0 pen, 1 brush, 2 font, 3 palette, 4 empty slot
  TPen Pen;
  TBrush Brush;
  TgtFont Font;
};

// What EMR_SAVEDC pushes and EMR_RESTOREDC copies back. A field added here must be handled in both
// cases of Record.
struct TgtMetaState {
  TgtFont Font;
  TBrush Brush;
  TPen Pen;
  std::uint8_t BkMode = OPAQUE;
  std::uint32_t MapMode = 0;
  TXForm XForm;
  TPoint VpOrg, VpExt{1, 1}, WinOrg, WinExt{1, 1};
  double HScale = 1, VScale = 1;
};

// Remembers the answer per face name for the life of the process, shared by all processors. The
// lock is held during the lookup too, so two threads never examine the same face twice.
bool SymbolFontCached(const std::string& face) {
  static std::mutex m;
  static std::unordered_map<std::string, bool> cache;
  std::lock_guard<std::mutex> lock(m);
  auto it = cache.find(face);
  if (it != cache.end())
    return it->second;
  const bool sym = IsSymbolFont(face);
  cache.emplace(face, sym);
  return sym;
}

// Unknown hatch numbers share the result of the diagonal cross.
TBrushStyle HatchStyle(std::uint32_t hatch) {
  switch (hatch) {
  case HS_HORIZONTAL:
    return TBrushStyle::bsHorizontal;
  case HS_VERTICAL:
    return TBrushStyle::bsVertical;
  case HS_FDIAGONAL:
    return TBrushStyle::bsFDiagonal;
  case HS_BDIAGONAL:
    return TBrushStyle::bsBDiagonal;
  case HS_CROSS:
    return TBrushStyle::bsCross;
  default:
    return TBrushStyle::bsDiagCross;
  }
}

// Draws src over dst (same size, or stretched by nearest pixel) with a raster operation.
void BlitInto(TBitmap& dst, const TBitmap& src, std::uint32_t rop) {
  const int w = dst.Width(), h = dst.Height();
  if (w <= 0 || h <= 0 || src.Empty())
    return;
  for (int y = 0; y < h; ++y) {
    // Nearest source row, with the product taken in 64 bits so large bitmaps cannot overflow.
    // Stretching 2 rows to 4 reads rows 0, 0, 1, 1; since y is below h, the result stays below the
    // source height.
    const int sy = static_cast<int>(static_cast<long long>(y) * src.Height() / h);
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(static_cast<long long>(x) * src.Width() / w);
      // Both pixels are cut to 24 bits, so the operations below work on colour alone.
      const std::uint32_t s = static_cast<std::uint32_t>(src.Pixel(sx, sy)) & 0xFFFFFF;
      const std::uint32_t d = static_cast<std::uint32_t>(dst.Pixel(x, y)) & 0xFFFFFF;
      std::uint32_t r = s;
      // The top byte of the raster operation is ignored when matching. Codes not listed act as a
      // plain copy. For a mask and image pair, SRCAND with a white mask pixel keeps the
      // destination, and SRCPAINT with a black image pixel keeps it as well.
      switch (rop & 0x00FFFFFF) {
      case SRCAND & 0x00FFFFFF:
        r = d & s;
        break;
      case SRCPAINT & 0x00FFFFFF:
        r = d | s;
        break;
      case SRCINVERT & 0x00FFFFFF:
        r = d ^ s;
        break;
      case NOTSRCCOPY & 0x00FFFFFF:
        r = ~s & 0xFFFFFF;
        break;
      case SRCERASE & 0x00FFFFFF:
        r = s & (~d & 0xFFFFFF);
        break;
      default:
        r = s;
      }
      dst.SetPixel(x, y, static_cast<TColor>(r));
    }
  }
}

} // namespace

// The emulated device context plus the settings of the run. Window, viewport and current position
// are held in the metafile's own units and mapped only when an item is built; pen widths and font
// heights are scaled once, when the object is created.
struct TgtMetafileProcessor::State {
  TgtCustomDocumentEngine& engine;
  double xOff = 0, yOff = 0;
  double playX = 1, playY = 1;
  bool textOn = false, imagesOn = false, shapesOn = false;
  // Fetched once in the constructor, so the engine must keep using the same list while this
  // processor lives. When null, text items are dropped.
  TgtItemList* textTarget = nullptr;
  bool pageMode = true;
  int mfWidth = 0, mfHeight = 0;
  int ppi = 96;
  double rx = 1, ry = 1; // ScreenPPI / InputXRes, ScreenPPI / InputYRes

  std::uint32_t rop2 = 0, stretchMode = 0, icmMode = 0, fillMode = 0;
  TColor bkColor = 0xFFFFFF, textColor = 0;
  std::uint8_t bkMode = OPAQUE;
  std::uint32_t mapMode = 0;
  float miterLimit = 10.0f;
  TgtFont font;
  TBrush brush;
  TPen pen;
  int palette[2] = {0, 0};
  std::uint8_t align = 0; // left, top, no-update-CP
  // At 1, Text keeps the full 16-bit characters of a wide record. At -1 it keeps only the low
  // byte, which brings a symbol font's 0xF0B7 down to 0xB7.
  int symbolMarker = -1;
  // Current position in logical units; it goes through Map each time it is used.
  TPoint cp;
  // Width of the text written since cp was last set. It is already in output units, so it is added
  // after mapping and must return to 0 whenever cp is set.
  double cpAdvance = 0;
  TXForm xf;
  TPoint vpOrg, vpExt{1, 1}, winOrg, winExt{1, 1};
  double hScale = 1, vScale = 1;
  std::vector<TgtGDIOBJ> objects;
  std::vector<TgtMetaState> saved;
  bool cropActive = false;
  // Rectangle in output units that Picture compares pictures with. An empty one (right not beyond
  // left, or bottom not beyond top) counts as no cropping.
  TRectD crop;
  std::size_t records = 0;
  // Points at an item already handed to the engine, so it is valid only while the engine keeps
  // that item.
  TgtImageItem* dibItem = nullptr; // picture that set-DIB-bits bands add to
  TFontFacePtr face;               // of the current font

  explicit State(TgtCustomDocumentEngine& e) : engine(e) {}

  // Window and viewport count only in these two modes; in the others Map applies just the world
  // transform, the playback scale and the offset.
  bool Scaled() const { return mapMode == MM_ISOTROPIC || mapMode == MM_ANISOTROPIC; }

  TPointD Map(double x, double y) const {
    // The order matters: world transform, then window to viewport, then playback scale and offset.
    // With an identity transform, x = 300, winOrg.x = 100, hScale = 0.5, rx = 1 and vpOrg.x = 10
    // give 110; playX = 2 and xOff = 5 then give 225.
    const double xp = x * xf.eM11 + y * xf.eM21 + xf.eDx;
    const double yp = x * xf.eM12 + y * xf.eM22 + xf.eDy;
    double X = xp, Y = yp;
    if (Scaled()) {
      X = (xp - winOrg.x) * hScale * rx + vpOrg.x;
      Y = (yp - winOrg.y) * vScale * ry + vpOrg.y;
    }
    return {X * playX + xOff, Y * playY + yOff};
  }
  TPointD Map(const TPoint& p) const { return Map(p.x, p.y); }
  // An extent: scaled like a point but not moved.
  TPointD MapExtent(double cx, double cy) const {
    // Subtracting the mapped origin cancels every offset. The sign survives, so a mirrored axis
    // yields a negative extent.
    TPointD a = Map(0, 0), b = Map(cx, cy);
    return {b.x - a.x, b.y - a.y};
  }
  // Device values of the record (bounds, regions): only the offsets apply.
  TPointD Device(double x, double y) const { return {x * playX + xOff, y * playY + yOff}; }

  void RecomputeScales() {
    if (!Scaled())
      return;
    // A viewport extent of 500 over a window extent of 1000 gives 0.5. A zero window extent falls
    // back to 1 instead of dividing by zero.
    hScale = winExt.x ? static_cast<double>(vpExt.x) / winExt.x : 1.0;
    vScale = winExt.y ? static_cast<double>(vpExt.y) / winExt.y : 1.0;
  }

  // Scales a length, used for pen widths, by the horizontal axis. With winExt.x = 1920, vpExt.x =
  // 960 and rx = 1, a width of 10 is divided by 2 and becomes 5 before the world and playback
  // scales apply. The checks for zero prevent both divisions by zero.
  double ScaleLikeX(double v) const {
    if (Scaled()) {
      const double vx = std::round(vpExt.x / rx);
      if (winExt.x != 0 && vx != 0)
        v = std::round(v / (winExt.x / vx) * rx);
    }
    return std::round(v * xf.eM11 * playX);
  }

  // Highlighted text selects a new font object for every run, mostly one of a few fonts: their
  // faces are kept by font.
  struct KnownFont {
    TgtFont font;
    TFontFacePtr face;
    bool symbol; // a symbol font by its name
  };
  std::vector<KnownFont> known;
  // Index into known of the entry used last, tried before searching. The vector can reallocate or
  // be cleared, so an index is kept rather than a pointer.
  std::size_t lastKnown = 0;
  bool symbolName = false; // of the current font
  // Makes f the current font. All font changes have to come through here, since font, face and
  // symbolName must describe the same font: Text measures with face while the item carries font.
  void SelectFontEntry(const TgtFont& f) {
    font = f;
    // The size check comes first because known is empty on the first call.
    if (lastKnown >= known.size() || !(known[lastKnown].font == f)) {
      auto hit = std::find_if(known.begin(), known.end(), [&](const KnownFont& k) { return k.font == f; });
      if (hit == known.end()) {
        constexpr std::size_t kKnown = 32;
        // The list is emptied as a whole when it reaches 32 entries, which bounds both memory and
        // the linear search; fonts still in use are simply looked up again.
        if (known.size() >= kKnown)
          known.clear();
        known.push_back(
            {f, GetFontFace(f.Font, f.PixelHeight ? f.PixelHeight : 0), SymbolFontCached(f.Font.Name)});
        hit = known.end() - 1;
      }
      lastKnown = static_cast<std::size_t>(hit - known.begin());
    }
    face = known[lastKnown].face;
    symbolName = known[lastKnown].symbol;
  }

  // Starts a shape with the pen and brush in force at this record. Open figures such as lines and
  // arcs pass false, so that writers do not fill them.
  std::unique_ptr<TgtShapeItem> Shape(std::uint8_t kind, bool withBrush = true) const {
    auto s = std::make_unique<TgtShapeItem>();
    s->ShapeKind = kind;
    s->Pen = pen;
    s->HasBrush = withBrush;
    s->Brush = brush;
    return s;
  }
  // Ownership passes to the engine; a caller that still needs the item must take a raw pointer
  // first, as Picture does.
  void Add(std::unique_ptr<TgtDocumentItem> item) { engine.AddItem(std::move(item)); }
  void AddPoints(std::unique_ptr<TgtShapeItem> s) {
    if (!s->Points.empty())
      Add(std::move(s));
  }

  void Record(const TEmfRecord& r);
  void Text(const TEmfRecord& r);
  void FontRecord(const TEmfRecord& r);
  void SelectObject(std::uint32_t index);
  void StoreObject(std::uint32_t index, TgtGDIOBJ obj);
  void Blit(const TEmfRecord& r);
  void Fill(const TEmfRecord& r, const TEmfBlt& b);
  void Picture(const TEmfRecord& r, const TEmfBlt& b);
  void Region(const TEmfRecord& r);
  void Poly(const TEmfRecord& r);
};

TgtMetafileProcessor::TgtMetafileProcessor(TgtCustomDocumentEngine& engine)
    : s_(std::make_unique<State>(engine)) {
  State& s = *s_;
  const std::uint32_t caps = engine.Capabilities();
  const TgtItemsToRender items = engine.ItemsToRender();
  // A kind of item is produced only if the caller asked for it and the writer can express it.
  s.textOn = (items & irText) && (caps & ecText);
  s.imagesOn = (items & irImage) && (caps & ecImage);
  s.shapesOn = (items & irShape) && (caps & ecShape);
  s.textTarget = engine.TextTargetList();
  s.ppi = ScreenPPI();
  // Converts units of the input resolution to screen pixels: 96 / 600 gives 0.16. The input
  // resolutions must not be zero.
  s.rx = static_cast<double>(s.ppi) / engine.InputXRes();
  s.ry = static_cast<double>(s.ppi) / engine.InputYRes();
  // Text uses face without a null check, so a font has to be selected before the first record,
  // even if the metafile never selects one.
  s.SelectFontEntry(TgtFont{});
}

// Defined here because unique_ptr can destroy State only where its type is complete.
TgtMetafileProcessor::~TgtMetafileProcessor() = default;

void TgtMetafileProcessor::SetPageMode(bool on) {
  // With page mode off, text is placed at its own reference point even when the alignment asks for
  // the current position.
  s_->pageMode = on;
}
void TgtMetafileProcessor::SetPlaybackScale(double sx, double sy) {
  // Font heights and pen widths take in this scale when their records are read, so a later change
  // would not reach objects already created.
  s_->playX = sx;
  s_->playY = sy;
}

// Returns an empty string on success, the enumeration's error if it broke off, or else the message
// of the first record that was skipped. The drawing state is not reset here: a second call on the
// same processor continues with the objects, font and modes of the first.
std::string TgtMetafileProcessor::ProcessMetafile(const TMetafile& metafile, double xOffset, double yOffset) {
  State& s = *s_;
  s.xOff = xOffset;
  s.yOff = yOffset;
  s.mfWidth = metafile.Width();
  s.mfHeight = metafile.Height();
  std::string skipped;
  const TEmfEnumResult res = metafile.Enumerate([&](const TEmfRecord& r) {
    ++s.records;
    try {
      s.Record(r);
    } catch (const std::exception& e) {
      // A record that cannot be converted (a picture too large, a broken bitmap) is skipped;
      // the rest of the page still comes through.
      if (skipped.empty())
        skipped = std::string(EmfRecordName(r.Type)) + ": " + e.what();
    }
  });
  // An incomplete enumeration outranks a skipped record, since it means the rest of the page is
  // absent.
  if (!res.Complete)
    return res.Error;
  return skipped;
}

// --- records ------------------------------------------------------------------------------------

void TgtMetafileProcessor::State::Record(const TEmfRecord& r) {
  switch (r.Type) {
  case EMR_POLYBEZIER:
  case EMR_POLYGON:
  case EMR_POLYBEZIERTO:
  case EMR_POLYBEZIER16:
  case EMR_POLYGON16:
  case EMR_POLYLINE16:
  case EMR_POLYBEZIERTO16:
  case EMR_POLYLINETO16:
  case EMR_POLYPOLYLINE:
  case EMR_POLYPOLYLINE16:
  case EMR_POLYPOLYGON:
  case EMR_POLYPOLYGON16:
  case EMR_POLYDRAW16:
    Poly(r);
    break;
  case EMR_SETWINDOWEXTEX:
    // A record's parameters start at byte 8, after its type and size.
    winExt = {r.I32(8), r.I32(12)};
    RecomputeScales();
    break;
  case EMR_SETVIEWPORTEXTEX:
    vpExt = {r.I32(8), r.I32(12)};
    RecomputeScales();
    break;
  case EMR_SETWINDOWORGEX:
    winOrg = {r.I32(8), r.I32(12)};
    break;
  case EMR_SETVIEWPORTORGEX:
    vpOrg = {r.I32(8), r.I32(12)};
    break;
  case EMR_EOF:
    // The end marker becomes an item too, so it appears in the engine's sequence after everything
    // drawn before it.
    Add(std::make_unique<TgtEOFItem>());
    cropActive = false;
    break;
  case EMR_SETMAPMODE:
    mapMode = r.U32(8);
    // The scales are set by hand, because RecomputeScales returns early in this mode and would
    // leave the old factors in place.
    if (mapMode == MM_TEXT) {
      vpOrg = winOrg = {0, 0};
      vpExt = winExt = {1, 1};
      hScale = vScale = 1.0;
    }
    break;
  case EMR_SETBKMODE:
    bkMode = static_cast<std::uint8_t>(r.U32(8));
    break;
  case EMR_SETPOLYFILLMODE:
    fillMode = r.U32(8);
    break;
  case EMR_SETROP2:
    rop2 = r.U32(8);
    break;
  case EMR_SETSTRETCHBLTMODE:
    stretchMode = r.U32(8);
    break;
  case EMR_SETBKCOLOR:
    bkColor = static_cast<TColor>(r.U32(8) & 0xFFFFFF);
    break;
  case EMR_SETTEXTCOLOR:
    textColor = static_cast<TColor>(r.U32(8) & 0xFFFFFF);
    break;
  case EMR_SETMITERLIMIT:
    miterLimit = static_cast<float>(r.U32(8));
    break;
  case EMR_SETICMMODE:
    icmMode = r.U32(8);
    break;
  case EMR_SETTEXTALIGN: {
    const std::uint32_t f = r.U32(8);
    align = 0;
    // The flags overlap: TA_BASELINE (24) contains TA_BOTTOM (8), and TA_CENTER (6) contains
    // TA_RIGHT (2). The wider value must therefore be compared in full before the narrower bit is
    // tested. 30 gives baseline and centre, 10 gives bottom and right.
    if ((f & TA_BASELINE) == TA_BASELINE)
      align |= alBaseline;
    else if (f & TA_BOTTOM)
      align |= alBottom;
    if ((f & TA_CENTER) == TA_CENTER)
      align |= alCenter;
    else if (f & TA_RIGHT)
      align |= alRight;
    if (f & TA_UPDATECP)
      align |= alUpdateCP;
    break;
  }
  case EMR_MOVETOEX:
    cp = r.PointL(8);
    cpAdvance = 0;
    break;
  case EMR_INTERSECTCLIPRECT: {
    const TRect rc = r.RectL(8);
    const TPointD a = Map(rc.left, rc.top), b = Map(rc.right, rc.bottom);
    cropActive = true;
    crop = {a.x, a.y, b.x, b.y};
    break;
  }
  case EMR_SCALEVIEWPORTEXTEX:
  case EMR_SCALEWINDOWEXTEX: {
    // Each axis is multiplied before it is divided, in 64 bits: 1000 scaled by 3 / 4 gives 750
    // without losing the fraction early. A zero denominator leaves its axis alone.
    const int xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
    TPoint& ext = r.Type == EMR_SCALEVIEWPORTEXTEX ? vpExt : winExt;
    if (xd)
      ext.x = static_cast<int>(static_cast<long long>(ext.x) * xn / xd);
    if (yd)
      ext.y = static_cast<int>(static_cast<long long>(ext.y) * yn / yd);
    RecomputeScales();
    break;
  }
  case EMR_SAVEDC: {
    TgtMetaState st;
    st.Font = font;
    st.Brush = brush;
    st.Pen = pen;
    st.BkMode = bkMode;
    st.MapMode = mapMode;
    st.XForm = xf;
    st.VpOrg = vpOrg;
    st.VpExt = vpExt;
    st.WinOrg = winOrg;
    st.WinExt = winExt;
    st.HScale = hScale;
    st.VScale = vScale;
    saved.push_back(st);
    break;
  }
  case EMR_RESTOREDC: {
    const int rel = r.I32(8);
    // A negative number counts back from the newest state, a positive one from the oldest: with
    // three saved, -1 gives index 2 and 1 gives index 0. A number that fits no entry restores
    // nothing.
    const long long at = rel < 0 ? static_cast<long long>(saved.size()) + rel : rel - 1;
    if (at >= 0 && at < static_cast<long long>(saved.size())) {
      const TgtMetaState st = saved[static_cast<std::size_t>(at)];
      // Goes through SelectFontEntry rather than a plain assignment, so that the face and the
      // symbol flag follow the font.
      SelectFontEntry(st.Font);
      symbolMarker = symbolName ? -1 : 1;
      brush = st.Brush;
      pen = st.Pen;
      bkMode = st.BkMode;
      mapMode = st.MapMode;
      xf = st.XForm;
      vpOrg = st.VpOrg;
      vpExt = st.VpExt;
      winOrg = st.WinOrg;
      winExt = st.WinExt;
      hScale = st.HScale;
      vScale = st.VScale;
      saved.erase(saved.begin() + at);
    }
    // Clipping is not among the saved values, so the crop is cleared and the writer is told to
    // reset, even when the index matched no saved state.
    crop = {};
    auto clip = std::make_unique<TgtClipItem>();
    clip->Reset = true;
    clip->Pen = pen;
    clip->Brush = brush;
    Add(std::move(clip));
    break;
  }
  case EMR_SETWORLDTRANSFORM:
    xf = r.XForm(8);
    break;
  case EMR_MODIFYWORLDTRANSFORM: {
    const TXForm m = r.XForm(8);
    // The mode follows the six floats of the matrix, 8 + 24 = 32. Map treats points as row
    // vectors, so the left factor acts first: a left multiply applies the record's matrix before
    // the current one, a right multiply after it.
    switch (r.U32(32)) {
    case MWT_IDENTITY:
      xf = TXForm{};
      break;
    case MWT_LEFTMULTIPLY:
      xf = Multiply(m, xf);
      break;
    case MWT_RIGHTMULTIPLY:
      xf = Multiply(xf, m);
      break;
    default:
      xf = m;
    }
    break;
  }
  case EMR_SELECTOBJECT:
    SelectObject(r.U32(8));
    break;
  case EMR_CREATEPEN:
  case EMR_EXTCREATEPEN:
    if (auto p = ParseEmfPen(r)) {
      TgtGDIOBJ o;
      o.Kind = 0;
      o.Pen.Color = p->Color & 0xFFFFFF;
      const std::uint32_t style = p->Style & PS_STYLE_MASK;
      // The cast relies on TPenStyle being numbered like the PS_ constants up to PS_INSIDEFRAME;
      // styles beyond it become solid.
      o.Pen.Style = style <= PS_INSIDEFRAME ? static_cast<TPenStyle>(style) : TPenStyle::psSolid;
      // Scaled with the transform in force now, not the one at selection. The outer max keeps thin
      // pens visible: a width of 1 at a quarter scale rounds to 0 and is raised to 1.
      o.Pen.Width = std::max(1, ClampToInt(ScaleLikeX(std::max(1, p->Width))));
      StoreObject(p->Index, o);
    }
    break;
  case EMR_CREATEBRUSHINDIRECT:
  case EMR_CREATEMONOBRUSH:
  case EMR_CREATEDIBPATTERNBRUSHPT:
    if (auto b = ParseEmfBrush(r)) {
      TgtGDIOBJ o;
      o.Kind = 1;
      o.Brush.Color = b->Color & 0xFFFFFF;
      if (r.Type == EMR_CREATEBRUSHINDIRECT) {
        o.Brush.Style = b->Style == BS_NULL      ? TBrushStyle::bsClear
                        : b->Style == BS_HATCHED ? HatchStyle(b->Hatch)
                                                 : TBrushStyle::bsSolid;
      } else {
        // Leaves the whole case, so without pattern data the slot keeps what it held.
        if (b->Info.empty() || b->Bits.empty())
          break;
        // A pattern brush: the items carry its first pixel's colour.
        try {
          const TBitmap pat = DecodeDIB(b->Info, b->Bits);
          // A monochrome brush takes the text colour current at creation. If decoding throws, the
          // colour set from the record stays and the brush is still stored.
          o.Brush.Color = r.Type == EMR_CREATEMONOBRUSH ? textColor : pat.Pixel(0, 0);
        } catch (const std::exception&) {
        }
        o.Brush.Style = TBrushStyle::bsSolid;
      }
      StoreObject(b->Index, o);
    }
    break;
  case EMR_DELETEOBJECT: {
    const std::uint32_t i = r.U32(8);
    // The slot is emptied, not removed, so the other indices keep their meaning. The current pen,
    // brush and font are copies and outlive the deletion.
    if (i >= 1 && i <= objects.size())
      objects[i - 1] = TgtGDIOBJ{};
    break;
  }
  case EMR_ELLIPSE:
  case EMR_RECTANGLE:
    if (shapesOn) {
      const TRect rc = r.RectL(8);
      auto s = Shape(r.Type == EMR_ELLIPSE ? skEllipse : skRectangle);
      s->Points = {Map(rc.left, rc.top), Map(rc.right, rc.bottom)};
      Add(std::move(s));
    }
    break;
  case EMR_ROUNDRECT:
    if (shapesOn) {
      const TRect rc = r.RectL(8);
      const TSize corner = r.SizeL(24);
      auto s = Shape(skRoundRect);
      // The third point is the corner's size, not a position, so it does not go through Map, which
      // would add the offset.
      s->Points = {Map(rc.left, rc.top), Map(rc.right, rc.bottom), {corner.cx * hScale, corner.cy * vScale}};
      Add(std::move(s));
    }
    break;
  case EMR_ARC:
  case EMR_CHORD:
  case EMR_PIE:
    if (shapesOn) {
      const TRect rc = r.RectL(8);
      const std::uint8_t kind = r.Type == EMR_ARC ? skArc : r.Type == EMR_CHORD ? skChord : skPie;
      auto s = Shape(kind, kind != skArc);
      // Two corners of the bounding box, then the start and end points of the arc. Writers receive
      // them in this fixed order.
      s->Points = {Map(rc.left, rc.top), Map(rc.right, rc.bottom), Map(r.PointL(24)), Map(r.PointL(32))};
      Add(std::move(s));
    }
    break;
  case EMR_SELECTPALETTE:
    palette[0] = static_cast<int>(r.U32(8));
    break;
  case EMR_CREATEPALETTE:
    palette[1] = static_cast<int>(r.U32(8));
    break;
  case EMR_LINETO: {
    const TPoint p = r.PointL(8);
    if (shapesOn) {
      auto s = Shape(skLine, false);
      s->Points = {Map(cp), Map(p)};
      Add(std::move(s));
    }
    // The position moves even when shapes are off, since later lines and text may start from it.
    cp = p;
    cpAdvance = 0;
    break;
  }
  case EMR_BEGINPATH:
  case EMR_ENDPATH:
  case EMR_CLOSEFIGURE:
  case EMR_FILLPATH:
  case EMR_STROKEANDFILLPATH:
  case EMR_STROKEPATH:
  case EMR_SELECTCLIPPATH:
  case EMR_ABORTPATH: {
    auto p = std::make_unique<TgtPathItem>();
    switch (r.Type) {
    case EMR_BEGINPATH:
      p->Operation = poBeginPath;
      break;
    case EMR_ENDPATH:
      p->Operation = poEndPath;
      break;
    case EMR_CLOSEFIGURE:
      p->Operation = poCloseFigure;
      break;
    case EMR_FILLPATH:
      p->Operation = poFillPath;
      break;
    case EMR_STROKEANDFILLPATH:
      p->Operation = poStrokeAndFillPath;
      break;
    case EMR_STROKEPATH:
      p->Operation = poStrokePath;
      break;
    case EMR_SELECTCLIPPATH:
      p->Operation = poSelectClipPath;
      break;
    default:
      p->Operation = poAbortPath;
    }
    if (r.Type == EMR_FILLPATH || r.Type == EMR_STROKEANDFILLPATH)
      p->FillModeAlternate = fillMode == ALTERNATE;
    // Pen and brush are attached only to the operations that paint; the other path items just mark
    // structure or clipping.
    if (r.Type == EMR_FILLPATH || r.Type == EMR_STROKEANDFILLPATH || r.Type == EMR_STROKEPATH) {
      p->Pen = pen;
      p->Brush = brush;
    }
    if (r.Type == EMR_SELECTCLIPPATH)
      p->RegionMode = static_cast<int>(r.U32(8));
    Add(std::move(p));
    break;
  }
  case EMR_FILLRGN:
  case EMR_EXTSELECTCLIPRGN:
    Region(r);
    break;
  case EMR_BITBLT:
  case EMR_STRETCHBLT:
  case EMR_MASKBLT:
  case EMR_SETDIBITSTODEVICE:
  case EMR_STRETCHDIBITS:
    Blit(r);
    break;
  case EMR_EXTCREATEFONTINDIRECTW:
    // With text off no font is stored, and selecting an index whose slot is empty then changes
    // nothing.
    if (textOn)
      FontRecord(r);
    break;
  case EMR_EXTTEXTOUTA:
  case EMR_EXTTEXTOUTW:
    if (textOn)
      Text(r);
    break;
  default:
    break; // header, comments and the records the items do not express
  }
}

// --- objects ------------------------------------------------------------------------------------

void TgtMetafileProcessor::State::StoreObject(std::uint32_t index, TgtGDIOBJ obj) {
  // Index 0 stands for the metafile itself and is not an object. Reusing an index replaces what
  // the slot held.
  if (index == 0 || index > kMaxObjects)
    return;
  // Indices above the table grow it with empty slots, so index n always names entry n - 1.
  if (index > objects.size())
    objects.resize(index);
  objects[index - 1] = std::move(obj);
}

void TgtMetafileProcessor::State::SelectObject(std::uint32_t index) {
  // Stock objects are marked by the top bit and never come from the table, so they need no create
  // record.
  if (index & STOCK_OBJECT) {
    switch (index & ~STOCK_OBJECT) {
    case WHITE_BRUSH:
      brush = TBrush{};
      break;
    case LTGRAY_BRUSH:
      brush = TBrush{0xC0C0C0, TBrushStyle::bsSolid};
      break;
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
      brush = TBrush{0x808080, TBrushStyle::bsSolid};
      break;
    case BLACK_BRUSH:
      brush = TBrush{0, TBrushStyle::bsSolid};
      break;
    case NULL_BRUSH:
      // Only the style changes; the colour remains and is still read where a fill takes
      // brush.Color directly.
      brush.Style = TBrushStyle::bsClear;
      break;
    case WHITE_PEN:
      pen.Color = 0xFFFFFF;
      break;
    case BLACK_PEN:
      pen.Color = 0;
      break;
    case NULL_PEN:
      pen.Style = TPenStyle::psClear;
      break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
      SelectFontEntry(TgtFont{});
      break;
    case DEFAULT_PALETTE:
      palette[0] = palette[1] = 0;
      break;
    case DC_BRUSH:
      brush = TBrush{};
      break;
    case DC_PEN:
      pen = TPen{};
      break;
    default:
      break;
    }
    return;
  }
  if (index == 0 || index > objects.size())
    return;
  const TgtGDIOBJ& o = objects[index - 1];
  switch (o.Kind) {
  case 0:
    pen = o.Pen;
    break;
  case 1:
    brush = o.Brush;
    break;
  case 2:
    SelectFontEntry(o.Font);
    // The marker has to follow each font taken from the table, or Text would cut normal characters
    // to one byte or leave symbol codes whole.
    symbolMarker = symbolName ? -1 : 1;
    break;
  default:
    break;
  }
}

void TgtMetafileProcessor::State::FontRecord(const TEmfRecord& r) {
  auto f = ParseEmfFont(r);
  if (!f)
    return;
  const TLogFont& lf = f->Font;
  TgtGDIOBJ o;
  o.Kind = 2;
  TFont& font = o.Font.Font;
  // 32 characters is the length of a LOGFONT face name.
  font.Name = lf.FaceName.substr(0, 32);
  // The default character set depends on the system, so it is resolved here to that of the text
  // code page.
  font.Charset = lf.CharSet == DEFAULT_CHARSET ? CharsetOfCodePage(TextCodePage()) : lf.CharSet;
  switch (lf.PitchAndFamily & 3) {
  case 1:
    font.Pitch = TFontPitch::fpFixed;
    break;
  case 2:
    font.Pitch = TFontPitch::fpVariable;
    break;
  default:
    font.Pitch = TFontPitch::fpDefault;
  }
  font.Style = 0;
  if (lf.Italic)
    font.Style |= fsItalic;
  if (lf.Underline)
    font.Style |= fsUnderline;
  if (lf.StrikeOut)
    font.Style |= fsStrikeOut;
  if (lf.Weight == FW_BOLD)
    font.Style |= fsBold;
  double h = lf.Height;
  // With Height = -200, winExt.x = 2000, vpExt.x = 1000 and rx = 1 the ratio is 2 and h becomes
  // -100. At playY = 1 and 96 PPI, PixelHeight is -100 and Size is 100 * 72 / 96 = 75 points. The
  // sign is kept only in PixelHeight, where it tells em height from cell height.
  if (Scaled()) {
    const double vx = std::round(vpExt.x / rx);
    if (winExt.x != 0 && vx != 0)
      h = std::round(h / (winExt.x / vx) * rx);
  } else {
    h = std::round(h * xf.eM22);
  }
  h = std::round(h * playY);
  o.Font.PixelHeight = ClampToInt(h);
  font.Size = static_cast<int>(std::lround(std::fabs(h) * 72.0 / ppi));
  o.Font.Escapement = lf.Escapement;
  font.Orientation = lf.Escapement;
  StoreObject(f->Index, o);
}

// --- text ---------------------------------------------------------------------------------------

void TgtMetafileProcessor::State::Text(const TEmfRecord& r) {
  auto t = ParseEmfText(r);
  if (!t || t->Chars.empty())
    return;
  const bool wide = r.Type == EMR_EXTTEXTOUTW;
  // With ETO_PDY the advances come in pairs of x and y, so character 3 finds its x advance at
  // entry 6.
  const bool pdy = t->Options & ETO_PDY;
  auto item = std::make_unique<TgtTextItem>();
  item->FromMetafile = true;
  std::wstring text;
  std::string bytes;
  // Sized once and written in place: a line's record holds a character and an advance per column.
  const std::size_t n = t->Chars.size();
  std::vector<double>& widths = item->CharWidths;
  widths.resize(n);
  if (wide)
    text.resize(n);
  else
    bytes.resize(n);
  const double widthScale = xf.eM11 * (Scaled() ? vScale : 1.0) * playX;
  const wchar_t mask = symbolMarker == 1 ? static_cast<wchar_t>(0xFFFF) : static_cast<wchar_t>(0xFF);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = t->Chars[i];
    const std::size_t dxAt = pdy ? 2 * i : i;
    if (u == 0)
      continue; // dropped with its advance, so widths stay one per character
    if (wide)
      text[kept] = static_cast<wchar_t>(u) & mask;
    else
      bytes[kept] = static_cast<char>(u & 0xFF);
    // A record with too few advances gives 0 for the remaining characters rather than reading past
    // the end.
    widths[kept++] = dxAt < t->Dx.size() ? t->Dx[dxAt] * widthScale : 0.0;
  }
  widths.resize(kept);
  if (wide)
    text.resize(kept);
  else
    bytes.resize(kept);
  if (!wide) {
    const std::u32string dec = AnsiToUtf32(bytes);
    text.assign(dec.begin(), dec.end());
    // Decoding can return fewer characters than bytes, for instance with double-byte code pages,
    // so the widths are cut or padded to one per character.
    if (text.size() != item->CharWidths.size())
      item->CharWidths.resize(text.size(), 0.0);
  }
  if (text.empty())
    return;

  const bool updateCP = (align & alUpdateCP) && pageMode;
  // cp is logical and must be mapped, whereas cpAdvance is already in output units and is added
  // afterwards.
  TPointD anchor = updateCP ? Map(cp) : Map(t->Reference);
  if (updateCP)
    anchor.x += cpAdvance;
  if (t->Options & ETO_CLIPPED) {
    const TPointD a = Map(t->Rect.left, t->Rect.top), b = Map(t->Rect.right, t->Rect.bottom);
    item->Clip = true;
    item->ClipRect = {a.x, a.y, b.x, b.y};
  }
  item->Font = font.Font;
  item->Angle = static_cast<int>(std::lround(font.Escapement / 10.0));
  // The remainder of a negative number is negative in C++, hence the added 360: an escapement of
  // -900 gives -90 and then 270.
  item->Angle = ((item->Angle % 360) + 360) % 360;

  double w = -1, h = -1;
  // Measures at most once and only on demand, as left-aligned top or baseline text placed by its
  // own reference point needs no extent. A negative w means not yet measured.
  auto measure = [&] {
    if (w >= 0)
      return;
    const TSize sz = TextExtentW(*face, std::u32string(text.begin(), text.end()));
    w = sz.cx;
    h = face->Metrics().Height;
  };
  if (updateCP) {
    measure();
    // The anchor was fixed above, so this run still starts at the old position and only the next
    // one is shifted. Right-aligned text moves the position to the left.
    cpAdvance += (align & alRight) ? -w : w;
  }

  // The anchor moves to the text's top-left corner.
  const double S = item->Font.Size;
  // Descent in points as whole numbers: (pixels div PPI) x 72.
  const double d = static_cast<double>((face->Metrics().Descent / ppi) * 72);
  const double b = item->Angle * 3.1415926535897932385 / 180.0;
  double X = anchor.x, Y = anchor.y;
  const bool baseline = align & alBaseline, bottom = align & alBottom;
  const bool center = align & alCenter, right = align & alRight;
  // Moves the anchor back by dx along the text and up by dy across it, in the rotated frame. For
  // angle 0, rotate(10, 50) lowers Y by 10 and X by 50; for 90 degrees it raises Y by 50 and
  // lowers X by 10. Note that dy comes first.
  auto rotate = [&](double dy, double dx) {
    const double rr = std::hypot(dy, dx);
    const double bb = b - std::atan2(dy, dx);
    Y += rr * std::sin(bb);
    X -= rr * std::cos(bb);
  };
  if (!center && !right) {
    // No width is needed for left-aligned text; only the distance above the reference line is
    // taken off, turned by the angle.
    if (baseline) {
      Y -= (S - d) * std::cos(b);
      X -= (S - d) * std::sin(b);
    } else if (bottom) {
      measure();
      Y -= h * std::cos(b);
      X -= h * std::sin(b);
    }
  } else {
    measure();
    const double span = center ? w / 2 : w;
    if (baseline)
      rotate(S - d, span);
    else if (bottom)
      rotate(h, span);
    else {
      // Top-aligned text shifts only along its own direction; at angle 0 that leaves Y alone and
      // lowers X by the span.
      Y += span * std::sin(b);
      X -= span * std::cos(b);
    }
  }
  item->X = X;
  item->Y = Y;
  item->Font.Color = textColor;
  item->Brush.Color = bkColor;
  // Opaque background mode shows as a solid brush behind the text, transparent mode as a clear
  // one.
  item->Brush.Style = bkMode == TRANSPARENT ? TBrushStyle::bsClear : TBrushStyle::bsSolid;
  item->Lines.assign(1, std::move(text));
  if (textTarget)
    textTarget->push_back(std::move(item));
}

// --- regions ------------------------------------------------------------------------------------

void TgtMetafileProcessor::State::Region(const TEmfRecord& r) {
  auto rg = ParseEmfRegion(r);
  if (!rg)
    return;
  // Region rectangles are in device units, so neither the world transform nor the window mapping
  // may be applied to them.
  auto rounded = [&](const TRect& rc) {
    const TPointD a = Device(rc.left, rc.top), b = Device(rc.right, rc.bottom);
    return TRect{static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y)),
                 static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y))};
  };
  if (r.Type == EMR_FILLRGN) {
    if (!shapesOn)
      return;
    // The brush is named by the record and need not be the selected one.
    const std::uint32_t bi = rg->Brush;
    if (bi == 0 || bi > objects.size())
      return;
    // The bounding box is painted as one rectangle, whatever smaller rectangles the region
    // consists of.
    const TRect bounds = rg->Region ? rg->Region->Bounds : rg->Bounds;
    auto s = Shape(skRectangle);
    s->Pen.Width = 0;
    s->Brush = objects[bi - 1].Brush;
    s->Points = {Device(bounds.left, bounds.top), Device(bounds.right, bounds.bottom)};
    Add(std::move(s));
    return;
  }
  auto clip = std::make_unique<TgtClipItem>();
  clip->Pen = pen;
  clip->Brush = brush;
  clip->CombineMode = static_cast<int>(rg->Mode);
  // A missing or empty region lifts the clipping, both for the writer and for the cropping of
  // later pictures.
  if (!rg->Region || rg->Region->Rects.empty()) {
    crop = {};
    cropActive = false;
    clip->Reset = true;
  } else if (rg->Region->Rects.size() == 1) {
    cropActive = true;
    clip->Rects.push_back(rounded(rg->Region->Bounds));
    // The crop takes the rounded values, so that it matches the clip item exactly.
    const TRect& c = clip->Rects.front();
    crop = {static_cast<double>(c.left), static_cast<double>(c.top), static_cast<double>(c.right),
            static_cast<double>(c.bottom)};
  } else {
    clip->Rects.push_back(rounded(rg->Region->Bounds));
    for (std::size_t i = 1; i < rg->Region->Rects.size(); ++i)
      clip->Rects.push_back(rounded(rg->Region->Rects[i]));
  }
  Add(std::move(clip));
}

// --- poly records -------------------------------------------------------------------------------

void TgtMetafileProcessor::State::Poly(const TEmfRecord& r) {
  // These records have layouts of their own; the remaining types leave this switch and share
  // ParseEmfPoly.
  switch (r.Type) {
  case EMR_POLYPOLYLINE:
  case EMR_POLYPOLYLINE16:
  case EMR_POLYPOLYGON:
  case EMR_POLYPOLYGON16: {
    if (!shapesOn)
      return;
    auto pp = ParseEmfPolyPoly(r);
    if (!pp || pp->Points.empty())
      return;
    if (r.Type == EMR_POLYPOLYLINE || r.Type == EMR_POLYPOLYLINE16) {
      auto ps = std::make_unique<TgtPolyShapeItem>();
      ps->FillModeAlternate = fillMode == ALTERNATE;
      std::size_t at = 0;
      for (std::uint32_t c : pp->Counts) {
        auto s = Shape(skPolyline);
        // Checked against both the count and the points present, so counts that promise too much
        // cannot run past the end. Counts of 3 and 2 take points 0 to 2 and 3 to 4.
        for (std::uint32_t k = 0; k < c && at < pp->Points.size(); ++k)
          s->Points.push_back(Map(pp->Points[at++]));
        if (!s->Points.empty())
          ps->Shapes.push_back(std::move(s));
      }
      if (!ps->Shapes.empty())
        Add(std::move(ps));
    } else {
      auto pg = std::make_unique<TgtPolyPolygonItem>();
      pg->Pen = pen;
      pg->Brush = brush;
      pg->FillModeAlternate = fillMode == ALTERNATE;
      pg->PolygonCount = static_cast<int>(pp->Counts.size());
      // The list starts with the total number of points, followed by one count per polygon:
      // polygons of 4 and 3 points give 7, 4, 3 with PolygonCount 2. Readers must skip the first
      // entry.
      pg->Counts.push_back(static_cast<int>(pp->Points.size()));
      for (std::uint32_t c : pp->Counts)
        pg->Counts.push_back(static_cast<int>(c));
      for (const TPoint& p : pp->Points)
        pg->Points.push_back(Map(p));
      Add(std::move(pg));
    }
    return;
  }
  case EMR_POLYDRAW16: {
    auto pd = ParseEmfPolyDraw(r);
    if (!pd || pd->Points.empty())
      return;
    auto item = std::make_unique<TgtPolyDrawItem>();
    for (const TPoint& p : pd->Points)
      item->Points.push_back(Map(p));
    item->Kinds = pd->Kinds;
    Add(std::move(item));
    return;
  }
  default:
    break;
  }
  auto poly = ParseEmfPoly(r);
  if (!poly || poly->Points.empty())
    return;
  switch (r.Type) {
  case EMR_POLYBEZIER:
  case EMR_POLYBEZIER16: {
    auto s = Shape(skPolyBezier, false);
    for (const TPoint& p : poly->Points)
      s->Points.push_back(Map(p));
    AddPoints(std::move(s));
    break;
  }
  case EMR_POLYBEZIERTO:
  case EMR_POLYBEZIERTO16: {
    auto s = Shape(skPolyBezier, false);
    // The curve continues from the current position, which the record itself does not contain.
    s->Points.push_back(Map(cp));
    for (const TPoint& p : poly->Points)
      s->Points.push_back(Map(p));
    // Kept unmapped, as cp is in logical units; storing the mapped point would apply the transform
    // twice.
    cp = poly->Points.back();
    cpAdvance = 0;
    AddPoints(std::move(s));
    break;
  }
  case EMR_POLYGON:
  case EMR_POLYGON16:
  case EMR_POLYLINE16:
  case EMR_POLYLINETO16: {
    if (!shapesOn)
      return;
    const bool polygon = r.Type == EMR_POLYGON || r.Type == EMR_POLYGON16;
    auto s = Shape(polygon ? skPolygon : skPolyline, polygon);
    for (const TPoint& p : poly->Points)
      s->Points.push_back(Map(p));
    AddPoints(std::move(s));
    break;
  }
  default:
    break;
  }
}

// --- blits --------------------------------------------------------------------------------------

void TgtMetafileProcessor::State::Blit(const TEmfRecord& r) {
  auto b = ParseEmfBlt(r);
  if (!b)
    return;
  // Without a source bitmap the operation just paints an area, so it becomes a rectangle or line.
  if (b->Info.empty() || b->Bits.empty())
    Fill(r, *b);
  else if (r.Type == EMR_BITBLT || imagesOn)
    Picture(r, *b);
}

void TgtMetafileProcessor::State::Fill(const TEmfRecord& r, const TEmfBlt& b) {
  const bool deviceBounds = r.Type == EMR_BITBLT || r.Type == EMR_STRETCHBLT;
  auto boundsRect = [&]() -> TRectD {
    const TRect& rc = b.Bounds;
    if (deviceBounds)
      return {double(rc.left), double(rc.top), double(rc.right), double(rc.bottom)};
    const TPointD p1 = Map(rc.left, rc.top), p2 = Map(rc.right, rc.bottom);
    // The offset is taken off again because it is added to every variant of the rectangle further
    // down.
    return {p1.x - xOff, p1.y - yOff, p2.x - xOff, p2.y - yOff};
  };
  TRectD rc;
  // Once text has been collected the record's bounds are used; before that, EMR_BITBLT uses its
  // own destination rectangle.
  if (textOn && textTarget && !textTarget->empty()) {
    rc = boundsRect();
  } else if (shapesOn) {
    rc = r.Type == EMR_BITBLT ? TRectD{double(b.XDest), double(b.YDest), double(b.XDest) + b.CxDest,
                                       double(b.YDest) + b.CyDest}
                              : boundsRect();
  } else {
    return;
  }
  // The text branch above can be taken with shapes off, so this has to be tested again.
  if (!shapesOn)
    return;
  const TPointD a{rc.left * rx * playX + xOff, rc.top * ry * playY + yOff};
  const TPointD z{rc.right * rx * playX + xOff, rc.bottom * ry * playY + yOff};
  // A rectangle without width or height would show nothing filled, so it becomes a line in the
  // brush colour: 10, 20 to 200, 20 gives a horizontal rule.
  if (rc.right != rc.left && rc.bottom != rc.top) {
    auto s = Shape(skRectangle);
    if (bkMode == OPAQUE) {
      s->Pen.Color = bkColor;
      s->Pen.Style = TPenStyle::psSolid;
    } else {
      s->Brush.Color = brush.Color;
      s->Pen.Style = TPenStyle::psClear;
    }
    // Gives the outline the colour of the fill, overriding the background colour set for opaque
    // mode.
    if (rop2 == R2_COPYPEN)
      s->Pen.Color = s->Brush.Color;
    s->Points = {a, z};
    Add(std::move(s));
  } else {
    auto s = Shape(skLine, false);
    s->Pen.Color = brush.Color;
    s->Points = {a, z};
    Add(std::move(s));
  }
}

void TgtMetafileProcessor::State::Picture(const TEmfRecord& r, const TEmfBlt& b) {
  TBitmap bmp;
  try {
    bmp = DecodeDIB(b.Info, b.Bits);
  } catch (const std::exception&) {
    return; // a bitmap that cannot be read draws nothing
  }
  const bool setDib = r.Type == EMR_SETDIBITSTODEVICE;
  if (setDib && b.StartScan != 0 && dibItem) {
    // A later band of a banded picture: its scan lines continue the current bitmap.
    TgtGraphic* g = engine.MutableImage(dibItem->ImageIndex);
    if (!g || !g->Bitmap)
      return;
    TBitmap& dst = *g->Bitmap;
    const int top = static_cast<int>(b.StartScan);
    const int newH = std::max(dst.Height(), top + bmp.Height());
    // Caps the height at 32768 rows, so that a scan line number from the file cannot force a huge
    // allocation.
    if (newH > 1 << 15)
      return;
    if (newH != dst.Height()) {
      TBitmap grown(std::max(dst.Width(), bmp.Width()), newH);
      for (int y = 0; y < dst.Height(); ++y)
        for (int x = 0; x < dst.Width(); ++x)
          grown.SetPixel(x, y, dst.Pixel(x, y));
      dst = std::move(grown);
    }
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x)
        dst.SetPixel(x, top + y, bmp.Pixel(x, y));
    // The stored graphic and the item both carry a size, and both must follow the bitmap.
    g->Width = dst.Width();
    g->Height = dst.Height();
    dibItem->Height = dst.Height();
    dibItem->Bounds.bottom = dibItem->Y + dibItem->Height;
    return;
  }

  auto item = std::make_unique<TgtImageItem>();
  // Starts from the engine's settings; Cropped and Stretch are then adjusted for this picture.
  item->ImageSettings.Assign(engine.ImageSettings());
  TPointD pos, size;
  if (setDib) {
    const TPointD a = Map(b.Bounds.left, b.Bounds.top), z = Map(b.Bounds.right, b.Bounds.bottom);
    pos = a;
    size = {z.x - a.x, z.y - a.y};
  } else {
    pos = Map(b.XDest, b.YDest);
    // EMR_BITBLT takes its position from the destination but its size, made positive, from the
    // bounds. The other types here use the mapped destination extents, which can be negative.
    if (r.Type == EMR_BITBLT) {
      const TPointD a = Map(b.Bounds.left, b.Bounds.top), z = Map(b.Bounds.right, b.Bounds.bottom);
      size = {std::fabs(z.x - a.x), std::fabs(z.y - a.y)};
    } else {
      size = MapExtent(b.CxDest, b.CyDest);
    }
  }
  item->X = pos.x;
  item->Y = pos.y;
  item->Width = size.x;
  item->Height = size.y;

  // Cropping markers for the writers' picture preparation.
  const TRectD device{b.Bounds.left + xOff, b.Bounds.top + yOff, b.Bounds.right + xOff,
                      b.Bounds.bottom + yOff};
  if (r.Type == EMR_BITBLT && cropActive)
    crop = device;
  if ((r.Type == EMR_STRETCHBLT || r.Type == EMR_MASKBLT) &&
      (crop.right > crop.left && crop.bottom > crop.top))
    crop = device;
  if (r.Type == EMR_STRETCHDIBITS) {
    const bool whole = b.XSrc == 0 && b.YSrc == 0 && b.CxSrc == bmp.Width() && b.CySrc == bmp.Height();
    // The sums are formed in 64 bits, because the source rectangle comes from the file and could
    // overflow an int. A rectangle reaching outside the bitmap is not cut out, and the whole
    // bitmap is used.
    const bool inside = b.XSrc >= 0 && b.YSrc >= 0 && b.CxSrc > 0 && b.CySrc > 0 &&
                        b.XSrc + static_cast<long long>(b.CxSrc) <= bmp.Width() &&
                        b.YSrc + static_cast<long long>(b.CySrc) <= bmp.Height();
    if (!whole && inside) {
      // Only the source rectangle was drawn: the picture keeps just that part.
      item->ImageSettings.Cropped = true;
      TBitmap part(b.CxSrc, b.CySrc);
      // Source y counts from the top of the (top-down) bitmap.
      for (int y = 0; y < b.CySrc; ++y)
        for (int x = 0; x < b.CxSrc; ++x)
          part.SetPixel(x, y, bmp.Pixel(b.XSrc + x, b.YSrc + y));
      bmp = std::move(part);
    }
    // Compared in whole units, so a target width of 99.6 for 100 source columns does not count as
    // stretched.
    item->ImageSettings.Stretch =
        std::lround(std::fabs(size.x)) != b.CxSrc || std::lround(std::fabs(size.y)) != b.CySrc;
  } else if (!(crop.right > crop.left && crop.bottom > crop.top)) {
    const TPointD dest = MapExtent(b.CxDest, b.CyDest);
    item->ImageSettings.Stretch = r.Type != EMR_BITBLT && (dest.x != item->Width || dest.y != item->Height);
  } else {
    item->ImageSettings.Cropped = crop.left != item->X || crop.top != item->Y;
    if (item->Bounds.left == crop.left && item->Bounds.top == crop.top) {
      item->X = crop.left;
      item->Y = crop.top;
    }
    // The crop is used up by this picture and must not affect the next one.
    crop = {};
  }
  // Set after X and Y have their final values.
  item->Bounds = {item->X, item->Y, item->X + item->Width, item->Y + item->Height};
  const std::uint32_t rop = r.Type == EMR_SETDIBITSTODEVICE || r.Type == EMR_STRETCHDIBITS ? b.Rop : b.Rop;

  // Merge a mask and image pair drawn to the same place into one picture.
  TgtItemList* primary = engine.PrimaryList();
  if (primary && !primary->empty()) {
    // Only the item drawn immediately before can be the partner. Exact comparison of the
    // coordinates works because equal record values pass through the same mapping. If the stored
    // image has no bitmap to draw on, the picture is added as its own item.
    if (auto* last = dynamic_cast<TgtImageItem*>(primary->back().get());
        last && !dynamic_cast<TgtImageStream*>(last) && last->X == item->X && last->Y == item->Y &&
        last->Width == item->Width && last->Height == item->Height) {
      if (TgtGraphic* g = engine.MutableImage(last->ImageIndex); g && g->Bitmap) {
        // The earlier bitmap keeps its size and the new one is stretched onto it.
        BlitInto(*g->Bitmap, bmp, rop);
        return;
      }
    }
  }
  TgtGraphic g;
  g.Kind = TgtGraphicKind::gkBitmap;
  g.Width = bmp.Width();
  g.Height = bmp.Height();
  // EMR_BITBLT pixels are stored as they are. Other types are drawn on white with their raster
  // operation: SRCAND leaves the source unchanged, since white AND s is s, while SRCPAINT gives
  // white.
  if (r.Type == EMR_BITBLT) {
    g.Bitmap = std::make_shared<TBitmap>(std::move(bmp));
  } else {
    auto canvas = std::make_shared<TBitmap>(g.Width, g.Height, TPixelFormat::pf24bit, clWhite);
    BlitInto(*canvas, bmp, rop);
    g.Bitmap = std::move(canvas);
  }
  item->ImageIndex = engine.AppendImage(std::move(g));
  // Taken before the move: the object stays at the same address when its ownership passes to the
  // engine, and later bands need to find it.
  TgtImageItem* raw = item.get();
  Add(std::move(item));
  if (setDib)
    dibItem = raw;
}

} // namespace qb
