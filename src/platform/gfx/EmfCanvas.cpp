// The recording canvas: drawing calls become EMF records as the GDI recorder writes them.
#include "platform/gfx/Emf.h"
#include "platform/gfx/EmfMapping.h"
#include "platform/gfx/GfxError.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace qb {

namespace {

// Builds EMF records in one growing byte buffer, little-endian. A record is opened with begin,
// filled field by field and closed with end; start marks the open record, so a second begin before
// end would lose the first one's size. SelectFont also uses a bare Writer as scratch space,
// without begin or end.
struct Writer {
  std::vector<std::uint8_t> buf;
  std::uint32_t records = 0;
  std::size_t start = 0;

  void begin(std::uint32_t type) {
    start = buf.size();
    u32(type);
    // Size placeholder; end fills it in once the length is known.
    u32(0);
  }
  void end() {
    // EMF record sizes are multiples of four and the stored size includes the padding: a comment
    // with 5 data bytes takes 12 + 5 = 17 bytes and is padded to 20.
    while ((buf.size() - start) % 4)
      buf.push_back(0);
    std::uint32_t size = static_cast<std::uint32_t>(buf.size() - start);
    std::memcpy(&buf[start + 4], &size, 4);
    ++records;
  }
  void u8(std::uint8_t v) { buf.push_back(v); }
  void u16(std::uint16_t v) {
    buf.push_back(static_cast<std::uint8_t>(v));
    buf.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    buf.insert(buf.end(), b, b + 4);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  // A record's fixed fields in one growth of the buffer.
  void i32s(std::initializer_list<std::int32_t> values) {
    // Naming the span type picks the span overload; a braced list here would call this function
    // again.
    i32s(std::span<const int>(values.begin(), values.size()));
  }
  void f32(float f) {
    std::uint32_t v;
    // Copies the bit pattern of the float, since the record stores IEEE bits and not a converted
    // integer.
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void rect(const TRect& r) {
    i32(r.left);
    i32(r.top);
    i32(r.right);
    i32(r.bottom);
  }
  void bytes(std::span<const std::uint8_t> b) { buf.insert(buf.end(), b.begin(), b.end()); }
  // Little-endian 16-bit units and 32-bit values in one growth of the buffer: text records carry
  // one of each per character.
  void u16s(std::u16string_view units) {
    std::size_t at = buf.size();
    buf.resize(at + units.size() * 2);
    // The pointer stays valid because the resize above was the last growth before the loop writes
    // through it.
    std::uint8_t* p = buf.data() + at;
    for (char16_t c : units) {
      *p++ = static_cast<std::uint8_t>(c);
      *p++ = static_cast<std::uint8_t>(c >> 8);
    }
  }
  void i32s(std::span<const int> values) {
    std::size_t at = buf.size();
    buf.resize(at + values.size() * 4);
    std::uint8_t* p = buf.data() + at;
    for (int v : values) {
      auto u = static_cast<std::uint32_t>(v);
      for (int i = 0; i < 4; ++i)
        *p++ = static_cast<std::uint8_t>(u >> (i * 8));
    }
  }
  // Aligns within a record that is still open, for a field that must start on a four-byte boundary
  // before more data follows.
  void pad4() {
    while ((buf.size() - start) % 4)
      buf.push_back(0);
  }
  std::size_t pos() const { return buf.size() - start; }
  // recOff counts from the start of the open record, its 8 bytes of type and size included, and
  // the four bytes there must already have been written.
  void patch32(std::size_t recOff, std::uint32_t v) { std::memcpy(&buf[start + recOff], &v, 4); }
  // Writes a complete record of 8 + 4n bytes. It moves start, so it must not be called between
  // another record's begin and end.
  void simple(std::uint32_t type, std::initializer_list<std::int32_t> args) {
    begin(type);
    for (auto a : args)
      i32(a);
    end();
  }
};

std::u16string toUtf16(std::u32string_view s) {
  std::u16string out;
  for (char32_t c : s) {
    // Code points above the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600, whose top
    // bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The lead byte sets the sequence length and the first bits, then each following byte adds six: C3
// A9 starts as 3, shifts to 0xC0 and gains 0x29, giving U+00E9.
std::u16string utf8ToUtf16(const std::string& s) {
  std::u32string u;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size() + 0)
      n = 4, cp = c & 0x07;
    else if (c >= 0xE0)
      n = 3, cp = c & 0x0F;
    else if (c >= 0xC0)
      n = 2, cp = c & 0x1F;
    // A sequence cut off by the end of the string becomes one U+FFFD and consumes one byte, so the
    // loop below never reads past the end.
    if (i + n > s.size())
      n = 1, cp = 0xFFFD;
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    u.push_back(cp);
    i += n;
  }
  return toUtf16(u);
}

// One coordinate outside the signed 16-bit range is enough to send the whole record to its 32-bit
// form, because a record cannot mix the two.
bool fits16(std::span<const TPoint> pts) {
  return std::all_of(pts.begin(), pts.end(), [](const TPoint& p) {
    return p.x >= SHRT_MIN && p.x <= SHRT_MAX && p.y >= SHRT_MIN && p.y <= SHRT_MAX;
  });
}

std::uint32_t penStyleCode(TPenStyle s) {
  switch (s) {
  case TPenStyle::psDash:
    return PS_DASH;
  case TPenStyle::psDot:
    return PS_DOT;
  case TPenStyle::psDashDot:
    return PS_DASHDOT;
  case TPenStyle::psDashDotDot:
    return PS_DASHDOTDOT;
  case TPenStyle::psClear:
    return PS_NULL;
  case TPenStyle::psInsideFrame:
    return PS_INSIDEFRAME;
  default:
    return PS_SOLID;
  }
}

std::uint32_t colorRef(TColor c) {
  // The top byte of a COLORREF selects palette forms, so it is cleared to leave a plain RGB value.
  return static_cast<std::uint32_t>(ColorToRGB(c)) & 0xFFFFFF;
}

} // namespace

// Recording state behind the canvas: the output buffer, a mirror of the playback device context
// for computing bounds, and the bookkeeping that decides when an object handle may be deleted or
// reused.
struct TMetafileCanvas::Impl {
  Writer w;
  int width = 0, height = 0;
  // Follows the mapping records as they are written, so logical points can be turned into device
  // bounds during recording. A setter that changes one without the other would make the bounds
  // wrong.
  TEmfMapping map;
  std::uint32_t graphicsMode = GM_COMPATIBLE;
  std::uint32_t textAlign = 0;
  // Index 0 is never handed out, because handle 0 in an EMF handle table belongs to the metafile
  // itself.
  std::vector<bool> used; // object handles in use, by handle
  // High-water mark and not a live count: playback needs a table large enough for the highest
  // handle ever used. Close adds one for the reserved entry 0.
  std::uint32_t maxHandle = 0;
  std::uint32_t fontH = 0, penH = 0, brushH = 0; // 0: a stock object
  // False until a selection has been recorded, so the first one is written even when it equals the
  // canvas's initial value.
  bool fontSelected = false, penSelected = false, brushSelected = false;
  // Set while a bitmap brush is selected. brush_ then still describes an earlier brush and must
  // not be used to skip a selection.
  bool patternBrush = false;
  struct Saved {
    TLogFont font;
    TPen pen;
    TBrush brush;
    std::uint32_t fontH, penH, brushH;
    bool fontSelected, penSelected, brushSelected, patternBrush;
    TEmfMapping map;
    std::uint32_t graphicsMode;
  };
  std::vector<Saved> saved;
  std::vector<std::uint32_t> pendingDelete; // replaced while a saved state may still select them
  // Highlighted text switches between a few fonts run after run: each keeps the body of its
  // font record and its face.
  struct FontForm {
    TLogFont font;
    // Empty until SelectFont first builds it. It leaves out the handle, so the same bytes serve
    // again when the font is recreated under another number.
    std::vector<std::uint8_t> body; // the record after its handle
    TFontFacePtr face;
  };
  std::vector<FontForm> forms;
  std::size_t lastForm = 0;
  // Tries the last match first, then searches the list, and adds an entry if there is none. The
  // returned reference is good until the next formOf call, which may reallocate or clear the list.
  FontForm& formOf(const TLogFont& f) {
    if (lastForm < forms.size() && forms[lastForm].font == f)
      return forms[lastForm];
    for (std::size_t i = 0; i < forms.size(); ++i)
      if (forms[i].font == f)
        return forms[lastForm = i];
    constexpr std::size_t kForms = 32;
    // The 33rd distinct font empties the cache instead of evicting one entry. Nothing is lost but
    // time, since bodies and faces are rebuilt on demand.
    if (forms.size() >= kForms)
      forms.clear();
    forms.push_back({f, {}, nullptr});
    lastForm = forms.size() - 1;
    return forms.back();
  }
  // The face is loaded on first use and kept under the font alone, which works because callers
  // pass the canvas's fixed ppi.
  TFontFacePtr faceOf(const TLogFont& f, int ppi) {
    FontForm& form = formOf(f);
    if (!form.face)
      form.face = GetFontFace(f, ppi);
    return form.face;
  }
  bool haveBounds = false;
  // Left, top, right and bottom of the picture in device units, meaningful once haveBounds is set.
  // They stay fractional until Close rounds them outwards.
  double bl = 0, bt = 0, br = 0, bb = 0;
  TPoint cp;
  bool closed = false;

  // Returns the lowest free number: with 1 and 2 in use and 1 then released, the next call gives 1
  // again. Reuse keeps the handle table small.
  std::uint32_t newHandle() {
    std::uint32_t h = 1;
    while (h < used.size() && used[h])
      ++h;
    if (h >= used.size())
      used.resize(h + 1);
    used[h] = true;
    maxHandle = std::max(maxHandle, h);
    return h;
  }
  // Call this after the replacement has been selected, because an object that is still selected
  // must not be deleted. Handle 0 stands for a stock object and needs no record.
  void release(std::uint32_t h) {
    if (!h)
      return;
    // A saved state may select this object again on restore, so deletion waits. The handle stays
    // marked as used, which keeps newHandle from giving its number to another object meanwhile.
    if (!saved.empty()) {
      pendingDelete.push_back(h);
      return;
    }
    w.simple(EMR_DELETEOBJECT, {static_cast<std::int32_t>(h)});
    used[h] = false;
  }
  // Deletes postponed objects once no saved state remains. Those that are current again after a
  // restore are passed over and stay in the list.
  void flushPending() {
    if (!saved.empty())
      return;
    for (std::uint32_t h : pendingDelete)
      if (h != fontH && h != penH && h != brushH) {
        w.simple(EMR_DELETEOBJECT, {static_cast<std::int32_t>(h)});
        used[h] = false;
      }
    // A cleared used flag marks the handles just deleted, so exactly those leave the list.
    pendingDelete.erase(
        std::remove_if(pendingDelete.begin(), pendingDelete.end(), [&](std::uint32_t h) { return !used[h]; }),
        pendingDelete.end());
  }
  void select(std::uint32_t h) { w.simple(EMR_SELECTOBJECT, {static_cast<std::int32_t>(h)}); }

  void addDevicePoint(double x, double y) {
    // The first point sets all four edges; starting from the zero defaults would pull the origin
    // into every picture.
    if (!haveBounds) {
      bl = br = x;
      bt = bb = y;
      haveBounds = true;
      return;
    }
    bl = std::min(bl, x);
    br = std::max(br, x);
    bt = std::min(bt, y);
    bb = std::max(bb, y);
  }
  TRect boundsOf(std::initializer_list<TPoint> pts, int grow = 0) {
    return boundsOfSpan({pts.begin(), pts.size()}, grow);
  }
  // Device bounds of logical points (inclusive), also added to the picture's bounds.
  TRect boundsOfSpan(std::span<const TPoint> pts, int grow = 0) {
    // Right and bottom below left and top denote an empty rectangle, the EMF convention for no
    // bounds.
    double l = 0, t = 0, r = -1, b = -1;
    bool first = true;
    for (const TPoint& p : pts) {
      TPointD d = map.ToDevice(p.x, p.y);
      if (first) {
        l = r = d.x;
        t = b = d.y;
        first = false;
      }
      // Edges are compared after mapping, because a negative extent or a mirroring transform can
      // swap left with right or top with bottom.
      l = std::min(l, d.x);
      r = std::max(r, d.x);
      t = std::min(t, d.y);
      b = std::max(b, d.y);
    }
    // No points: return the empty rectangle and leave the picture's bounds as they were.
    if (first)
      return {0, 0, -1, -1};
    // The margin is added after mapping, so it counts in device units.
    l -= grow, t -= grow, r += grow, b += grow;
    addDevicePoint(l, t);
    addDevicePoint(r, b);
    // Clamping before the cast keeps huge mapped values within int. The result rounds outwards: a
    // box from 2.3 to 7.1 becomes 2 to 8.
    auto clampI = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9)); };
    return {clampI(l), clampI(t), clampI(std::ceil(r)), clampI(std::ceil(b))};
  }
};

TMetafileCanvas::TMetafileCanvas(int widthPx, int heightPx, int ppi)
    : d_(std::make_unique<Impl>()), ppi_(ppi > 0 ? ppi : ScreenPPI()) {
  if (widthPx <= 0 || heightPx <= 0)
    throw EGfxError("a metafile needs a positive size");
  d_->width = widthPx;
  d_->height = heightPx;
  // Pixels per millimetre, 96 / 25.4 or about 3.78 at 96 ppi, used for mapping modes based on
  // physical units.
  d_->map.DevicePxPerMmX = d_->map.DevicePxPerMmY = ppi_ / 25.4;
  // Sets the initial font without recording it; fontSelected stays false, so the first text output
  // writes the font record.
  font_ = LogFontOf(TFont{}, ppi_);
  // Header placeholder: 108 bytes, completed by Close().
  d_->w.begin(EMR_HEADER);
  // The 108 bytes include the 8 that begin wrote. end then counts the header as a record, so Close
  // must not count it again.
  d_->w.buf.resize(108, 0);
  d_->w.end();
}

TMetafileCanvas::~TMetafileCanvas() = default;

// --- objects ---------------------------------------------------------------------------------------

void TMetafileCanvas::SelectFont(const TFont& font) {
  SelectFont(LogFontOf(font, ppi_));
}

// Creates the new font, selects it, and only then releases the old one. The new handle is taken
// while the old is still marked as used, so the two always differ.
void TMetafileCanvas::SelectFont(const TLogFont& f) {
  if (d_->fontSelected && f == font_)
    return;
  Writer& w = d_->w;
  std::uint32_t h = d_->newHandle();
  w.begin(EMR_EXTCREATEFONTINDIRECTW);
  w.u32(h);
  auto& form = d_->formOf(f);
  if (form.body.empty()) {
    Writer b;
    b.i32(f.Height);
    b.i32(f.Width);
    b.i32(f.Escapement);
    b.i32(f.Orientation);
    b.i32(f.Weight);
    b.u8(f.Italic);
    b.u8(f.Underline);
    b.u8(f.StrikeOut);
    b.u8(f.CharSet);
    b.u8(f.OutPrecision);
    b.u8(f.ClipPrecision);
    b.u8(f.Quality);
    b.u8(f.PitchAndFamily);
    std::u16string name = utf8ToUtf16(f.FaceName);
    // Cuts a longer face name to 31 units or pads a shorter one with zeros; the zero written after
    // the loop completes the fixed 32-unit field.
    name.resize(31, u'\0');
    for (char16_t c : name)
      b.u16(c);
    b.u16(0);
    // The panose form of the extended record (full name, style, then the version fields and
    // PANOSE), the size GDI writes and readers expect.
    b.buf.resize(b.buf.size() + 128 + 64 + 24 + 10 + 2, 0);
    // The font fields take 92 bytes and the zeroed tail 228, so the body is 320 bytes and the
    // record 332 with type, size and handle. That is already a multiple of four.
    form.body = std::move(b.buf);
  }
  w.bytes(form.body);
  w.end();
  d_->select(h);
  std::uint32_t old = d_->fontH;
  d_->fontH = h;
  d_->fontSelected = true;
  // f may be font_ itself, as when text output records the initial font; the assignment is then a
  // self-assignment.
  font_ = f;
  d_->release(old);
}

void TMetafileCanvas::SelectPen(const TPen& pen) {
  if (d_->penSelected && pen == pen_)
    return;
  std::uint32_t old = d_->penH;
  if (pen.Style == TPenStyle::psClear) {
    // A clear pen uses the stock null pen, which needs no create record and is never deleted,
    // hence handle 0.
    d_->select(STOCK_OBJECT | NULL_PEN);
    d_->penH = 0;
  } else {
    std::uint32_t h = d_->newHandle();
    // Fields are handle, style, width as a point whose y part is unused, and colour. A negative
    // width is raised to 0, which GDI draws one pixel wide.
    d_->w.simple(EMR_CREATEPEN,
                 {static_cast<std::int32_t>(h), static_cast<std::int32_t>(penStyleCode(pen.Style)),
                  std::max(0, pen.Width), 0, static_cast<std::int32_t>(colorRef(pen.Color))});
    d_->select(h);
    d_->penH = h;
  }
  d_->penSelected = true;
  pen_ = pen;
  d_->release(old);
}

void TMetafileCanvas::SelectBrush(const TBrush& brush) {
  // The pattern flag is part of the test because brush_ does not change when a bitmap brush is
  // selected; asking for that same brush_ again must still write a record.
  if (d_->brushSelected && !d_->patternBrush && brush == brush_)
    return;
  std::uint32_t old = d_->brushH;
  if (brush.Style == TBrushStyle::bsClear) {
    d_->select(STOCK_OBJECT | NULL_BRUSH);
    d_->brushH = 0;
  } else {
    std::uint32_t style = BS_SOLID, hatch = 0;
    if (brush.Style != TBrushStyle::bsSolid) {
      style = BS_HATCHED;
      // The hatch code is the distance from bsHorizontal, which gives 0, the value of
      // HS_HORIZONTAL. The hatch styles must therefore stay consecutive and in the order of the
      // HS_ constants.
      hatch = static_cast<std::uint32_t>(brush.Style) - static_cast<std::uint32_t>(TBrushStyle::bsHorizontal);
    }
    std::uint32_t h = d_->newHandle();
    d_->w.simple(EMR_CREATEBRUSHINDIRECT,
                 {static_cast<std::int32_t>(h), static_cast<std::int32_t>(style),
                  static_cast<std::int32_t>(colorRef(brush.Color)), static_cast<std::int32_t>(hatch)});
    d_->select(h);
    d_->brushH = h;
  }
  d_->brushSelected = true;
  d_->patternBrush = false;
  brush_ = brush;
  d_->release(old);
}

void TMetafileCanvas::SelectPatternBrush(const TBitmap& pattern) {
  if (pattern.Empty())
    throw EGfxError("a pattern brush needs a bitmap");
  // Encoding comes before the handle is taken and the record is opened, so an exception from it
  // leaves no half-written record behind.
  TDibParts dib = EncodeDIB(pattern);
  Writer& w = d_->w;
  std::uint32_t h = d_->newHandle();
  w.begin(EMR_CREATEDIBPATTERNBRUSHPT);
  w.u32(h);
  w.u32(DIB_RGB_COLORS);
  // The fixed part is 32 bytes: type and size plus six 32-bit fields. The DIB header follows at
  // that offset and the pixels directly after it, so the order of the two bytes calls below must
  // match.
  w.u32(32);
  w.u32(static_cast<std::uint32_t>(dib.Info.size()));
  w.u32(static_cast<std::uint32_t>(32 + dib.Info.size()));
  w.u32(static_cast<std::uint32_t>(dib.Bits.size()));
  w.bytes(dib.Info);
  w.bytes(dib.Bits);
  w.end();
  d_->select(h);
  std::uint32_t old = d_->brushH;
  d_->brushH = h;
  d_->brushSelected = true;
  d_->patternBrush = true;
  d_->release(old);
}

// --- state -----------------------------------------------------------------------------------------

void TMetafileCanvas::SetTextColor(TColor c) {
  d_->w.simple(EMR_SETTEXTCOLOR, {static_cast<std::int32_t>(colorRef(c))});
}
void TMetafileCanvas::SetBkColor(TColor c) {
  d_->w.simple(EMR_SETBKCOLOR, {static_cast<std::int32_t>(colorRef(c))});
}
void TMetafileCanvas::SetBkMode(std::uint32_t mode) {
  d_->w.simple(EMR_SETBKMODE, {static_cast<std::int32_t>(mode)});
}
void TMetafileCanvas::SetTextAlign(std::uint32_t flags) {
  // Kept as well as recorded, because ExtTextOutW needs the alignment to place the text's bounds.
  d_->textAlign = flags;
  d_->w.simple(EMR_SETTEXTALIGN, {static_cast<std::int32_t>(flags)});
}
void TMetafileCanvas::SetPolyFillMode(std::uint32_t mode) {
  d_->w.simple(EMR_SETPOLYFILLMODE, {static_cast<std::int32_t>(mode)});
}
void TMetafileCanvas::SetROP2(std::uint32_t rop2) {
  d_->w.simple(EMR_SETROP2, {static_cast<std::int32_t>(rop2)});
}
void TMetafileCanvas::SetStretchBltMode(std::uint32_t mode) {
  d_->w.simple(EMR_SETSTRETCHBLTMODE, {static_cast<std::int32_t>(mode)});
}
void TMetafileCanvas::SetMapMode(std::uint32_t mode) {
  // The mapping setters update the mirror and write the record together, so later bounds use the
  // same mapping that playback will.
  d_->map.SetMapMode(mode);
  d_->w.simple(EMR_SETMAPMODE, {static_cast<std::int32_t>(mode)});
}
void TMetafileCanvas::SetWindowOrgEx(int x, int y) {
  d_->map.WindowOrg = {x, y};
  d_->w.simple(EMR_SETWINDOWORGEX, {x, y});
}
void TMetafileCanvas::SetWindowExtEx(int cx, int cy) {
  d_->map.SetWindowExt(cx, cy);
  d_->w.simple(EMR_SETWINDOWEXTEX, {cx, cy});
}
void TMetafileCanvas::SetViewportOrgEx(int x, int y) {
  d_->map.ViewportOrg = {x, y};
  d_->w.simple(EMR_SETVIEWPORTORGEX, {x, y});
}
void TMetafileCanvas::SetViewportExtEx(int cx, int cy) {
  d_->map.SetViewportExt(cx, cy);
  d_->w.simple(EMR_SETVIEWPORTEXTEX, {cx, cy});
}
void TMetafileCanvas::SetGraphicsMode(std::uint32_t mode) {
  // Writes no record of its own: the mode appears as a field of the text records. Anything other
  // than GM_ADVANCED counts as compatible.
  d_->graphicsMode = mode == GM_ADVANCED ? GM_ADVANCED : GM_COMPATIBLE;
}

void TMetafileCanvas::SetWorldTransform(const TXForm& xf) {
  d_->map.World = xf;
  Writer& w = d_->w;
  w.begin(EMR_SETWORLDTRANSFORM);
  for (float f : {xf.eM11, xf.eM12, xf.eM21, xf.eM22, xf.eDx, xf.eDy})
    w.f32(f);
  w.end();
}

void TMetafileCanvas::ModifyWorldTransform(const TXForm& xf, std::uint32_t mode) {
  // Matrix multiplication is not commutative, so the argument order must follow the mode: the new
  // transform is the left factor for MWT_LEFTMULTIPLY and the right one for MWT_RIGHTMULTIPLY.
  // Identity ignores xf in the mirror, though the record still carries its values.
  if (mode == MWT_IDENTITY)
    d_->map.World = TXForm{};
  else if (mode == MWT_LEFTMULTIPLY)
    d_->map.World = Multiply(xf, d_->map.World);
  else if (mode == MWT_RIGHTMULTIPLY)
    d_->map.World = Multiply(d_->map.World, xf);
  else
    d_->map.World = xf;
  Writer& w = d_->w;
  w.begin(EMR_MODIFYWORLDTRANSFORM);
  for (float f : {xf.eM11, xf.eM12, xf.eM21, xf.eM22, xf.eDx, xf.eDy})
    w.f32(f);
  w.u32(mode);
  w.end();
}

void TMetafileCanvas::SaveDC() {
  // The initialiser is positional, so its order must match the members of Saved.
  Impl& d = *d_;
  d.saved.push_back({font_, pen_, brush_, d.fontH, d.penH, d.brushH, d.fontSelected, d.penSelected,
                     d.brushSelected, d.patternBrush, d.map, d.graphicsMode});
  d.w.simple(EMR_SAVEDC, {});
}

void TMetafileCanvas::RestoreDC(int relative) {
  Impl& d = *d_;
  if (d.saved.empty())
    return;
  int n = static_cast<int>(d.saved.size());
  // Negative values count back from the newest state and positive ones are 1-based from the
  // oldest: with three saved, -1 gives index 2 and 1 gives index 0. Zero and out-of-range values
  // are ignored without a record.
  int target = relative < 0 ? n + relative : relative - 1;
  if (target < 0 || target >= n)
    return;
  // A reference into the list, so everything must be copied out of it before the resize below
  // removes that entry.
  const Impl::Saved& s = d.saved[static_cast<std::size_t>(target)];
  // Objects selected now and not restored stay alive until nothing can select them.
  for (std::uint32_t h : {d.fontH, d.penH, d.brushH})
    if (h)
      d.pendingDelete.push_back(h);
  font_ = s.font;
  pen_ = s.pen;
  brush_ = s.brush;
  d.fontH = s.fontH;
  d.penH = s.penH;
  d.brushH = s.brushH;
  d.fontSelected = s.fontSelected;
  d.penSelected = s.penSelected;
  d.brushSelected = s.brushSelected;
  d.patternBrush = s.patternBrush;
  d.map = s.map;
  d.graphicsMode = s.graphicsMode;
  // Drops the restored state together with those saved after it, as RestoreDC does in GDI.
  d.saved.resize(static_cast<std::size_t>(target));
  d.w.simple(EMR_RESTOREDC, {relative < 0 ? relative : relative});
  // A handle can enter the list more than once through nested saves; duplicates are removed so
  // that one object does not get two delete records.
  std::sort(d.pendingDelete.begin(), d.pendingDelete.end());
  d.pendingDelete.erase(std::unique(d.pendingDelete.begin(), d.pendingDelete.end()), d.pendingDelete.end());
  // Runs after the restore record, so on playback the replaced objects are no longer selected when
  // their delete records come.
  d.flushPending();
}

// --- drawing ---------------------------------------------------------------------------------------

void TMetafileCanvas::MoveTo(int x, int y) {
  d_->cp = {x, y};
  d_->w.simple(EMR_MOVETOEX, {x, y});
}

void TMetafileCanvas::LineTo(int x, int y) {
  // Bounds need the old position, so this must come before cp moves to the new end point.
  d_->boundsOf({d_->cp, TPoint{x, y}}, pen_.Width);
  d_->cp = {x, y};
  d_->w.simple(EMR_LINETO, {x, y});
}

namespace {
void boxRecord(TMetafileCanvas::Impl& d, std::uint32_t type, int x1, int y1, int x2, int y2, int grow) {
  d.boundsOf({TPoint{x1, y1}, TPoint{x2, y2}}, grow);
  d.w.simple(type, {x1, y1, x2, y2});
}
} // namespace

void TMetafileCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  boxRecord(*d_, EMR_RECTANGLE, x1, y1, x2, y2, pen_.Width);
}
void TMetafileCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  boxRecord(*d_, EMR_ELLIPSE, x1, y1, x2, y2, pen_.Width);
}

void TMetafileCanvas::RoundRect(int x1, int y1, int x2, int y2, int cornerW, int cornerH) {
  d_->boundsOf({TPoint{x1, y1}, TPoint{x2, y2}}, pen_.Width);
  d_->w.simple(EMR_ROUNDRECT, {x1, y1, x2, y2, cornerW, cornerH});
}

namespace {
// Bounds cover the whole ellipse box, which may be larger than the part drawn. The last two points
// merely set the directions where the arc starts and ends, so they are left out.
void arcRecord(TMetafileCanvas::Impl& d, std::uint32_t type, int grow, int x1, int y1, int x2, int y2, int x3,
               int y3, int x4, int y4) {
  d.boundsOf({TPoint{x1, y1}, TPoint{x2, y2}}, grow);
  d.w.simple(type, {x1, y1, x2, y2, x3, y3, x4, y4});
}

// Writes the compact form when every point fits: three points take 40 bytes with 16-bit
// coordinates and 52 with 32-bit ones. An empty list records nothing.
void polyRecord(TMetafileCanvas::Impl& d, std::uint32_t type32, std::uint32_t type16,
                std::span<const TPoint> pts, int grow) {
  if (pts.empty())
    return;
  TRect b = d.boundsOfSpan(pts, grow);
  bool small = fits16(pts);
  Writer& w = d.w;
  w.begin(small ? type16 : type32);
  w.rect(b);
  w.u32(static_cast<std::uint32_t>(pts.size()));
  for (const TPoint& p : pts) {
    if (small) {
      w.u16(static_cast<std::uint16_t>(p.x));
      w.u16(static_cast<std::uint16_t>(p.y));
    } else {
      w.i32(p.x);
      w.i32(p.y);
    }
  }
  w.end();
}
} // namespace

void TMetafileCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  arcRecord(*d_, EMR_ARC, pen_.Width, x1, y1, x2, y2, x3, y3, x4, y4);
}
void TMetafileCanvas::Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  arcRecord(*d_, EMR_CHORD, pen_.Width, x1, y1, x2, y2, x3, y3, x4, y4);
}
void TMetafileCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  arcRecord(*d_, EMR_PIE, pen_.Width, x1, y1, x2, y2, x3, y3, x4, y4);
}
void TMetafileCanvas::Polygon(std::span<const TPoint> pts) {
  polyRecord(*d_, EMR_POLYGON, EMR_POLYGON16, pts, pen_.Width);
}
void TMetafileCanvas::Polyline(std::span<const TPoint> pts) {
  polyRecord(*d_, EMR_POLYLINE, EMR_POLYLINE16, pts, pen_.Width);
}
void TMetafileCanvas::PolyBezier(std::span<const TPoint> pts) {
  // One start point, then two control points and an end point per segment, so 4, 7 or 10 points
  // are valid.
  if (pts.size() < 4 || (pts.size() - 1) % 3 != 0)
    throw EGfxError("a Bezier curve needs 1 + 3n points");
  polyRecord(*d_, EMR_POLYBEZIER, EMR_POLYBEZIER16, pts, pen_.Width);
}

void TMetafileCanvas::PolyPolygon(std::span<const TPoint> pts, std::span<const std::uint32_t> counts) {
  // Summed in 64 bits so that large 32-bit counts cannot wrap round to a matching total. Counts of
  // 3 and 4 need exactly 7 points.
  std::uint64_t total = 0;
  for (auto c : counts)
    total += c;
  if (total != pts.size())
    throw EGfxError("polygon point counts do not add up to the points given");
  if (pts.empty())
    return;
  TRect b = d_->boundsOfSpan(pts, pen_.Width);
  bool small = fits16(pts);
  Writer& w = d_->w;
  w.begin(small ? EMR_POLYPOLYGON16 : EMR_POLYPOLYGON);
  w.rect(b);
  w.u32(static_cast<std::uint32_t>(counts.size()));
  w.u32(static_cast<std::uint32_t>(pts.size()));
  for (auto c : counts)
    w.u32(c);
  for (const TPoint& p : pts) {
    if (small) {
      w.u16(static_cast<std::uint16_t>(p.x));
      w.u16(static_cast<std::uint16_t>(p.y));
    } else {
      w.i32(p.x);
      w.i32(p.y);
    }
  }
  w.end();
}

// Recorded as a pattern blit without a source bitmap, which paints with the selected brush and
// draws no outline. The pen therefore adds no margin to the bounds.
void TMetafileCanvas::FillRect(const TRect& r, const TBrush& brush) {
  // A copy, because SelectBrush overwrites brush_ before the earlier brush is selected again.
  TBrush previous = brush_;
  bool hadBrush = d_->brushSelected, hadPattern = d_->patternBrush;
  SelectBrush(brush);
  TRect b = d_->boundsOf({TPoint{r.left, r.top}, TPoint{r.right, r.bottom}});
  Writer& w = d_->w;
  w.begin(EMR_BITBLT);
  w.rect(b);
  w.i32(r.left);
  w.i32(r.top);
  w.i32(r.right - r.left);
  w.i32(r.bottom - r.top);
  w.u32(PATCOPY);
  w.i32(0);
  w.i32(0);
  // Identity source transform; with no bitmap it has no effect, but the record's fixed layout of
  // 100 bytes needs it.
  for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
    w.f32(f);
  for (int i = 0; i < 6; ++i)
    w.u32(0); // background, usage, no bitmap
  w.end();
  if (hadBrush && !hadPattern)
    SelectBrush(previous);
}

TSize TMetafileCanvas::TextExtent(std::string_view bytes) const {
  // Measures with font_ whether or not it has been recorded. The face cache can fill in this const
  // method because it lives behind the d_ pointer.
  auto face = d_->faceOf(font_, ppi_);
  return ::qb::TextExtent(*face, bytes);
}

void TMetafileCanvas::ExtTextOut(int x, int y, std::uint32_t options, const TRect* rect,
                                 std::string_view bytes, std::span<const int> advances) {
  if (!d_->fontSelected)
    SelectFont(font_);
  const TFontFacePtr face = d_->faceOf(font_, ppi_);
  std::u16string units;
  // Bytes in a symbol font are glyph codes and go through unchanged; for other fonts they are text
  // to be decoded to UTF-16.
  if (face->IsSymbol())
    for (unsigned char b : bytes)
      units.push_back(static_cast<char16_t>(b));
  else
    units = toUtf16(DecodeText(bytes));
  std::vector<int> own;
  if (advances.empty()) {
    // One width per byte, so without caller advances the check below passes only if decoding gave
    // one unit per byte.
    for (unsigned char b : bytes)
      own.push_back(face->CharWidth(b));
    advances = own;
  }
  if (advances.size() != units.size())
    throw EGfxError("text output needs one advance per character");
  ExtTextOutW(x, y, options, rect, units, advances);
}

void TMetafileCanvas::ExtTextOutW(int x, int y, std::uint32_t options, const TRect* rect,
                                  std::u16string_view text, std::span<const int> advances) {
  if (!d_->fontSelected)
    SelectFont(font_);
  const TFontFacePtr held = d_->faceOf(font_, ppi_);
  const TFontFace& face = *held;
  std::vector<int> own;
  if (advances.empty()) {
    // One advance per UTF-16 unit, so each half of a surrogate pair gets its own entry.
    for (char16_t c : text)
      own.push_back(face.CharWidthW(c));
    advances = own;
  }
  if (advances.size() != text.size())
    throw EGfxError("text output needs one advance per character");
  // A wide total keeps the sum of many int advances from overflowing.
  long long total = 0;
  for (int a : advances)
    total += a;
  int h = face.Metrics().Height, asc = face.Metrics().Ascent;
  std::uint32_t al = d_->textAlign;
  int left = x, top = y;
  // TA_CENTER contains the TA_RIGHT bit and TA_BASELINE contains the TA_BOTTOM bit, so the wider
  // value is compared in full and tested first. Text 30 wide at x = 100 starts at 85 when centred
  // and at 70 when right-aligned.
  if ((al & TA_CENTER) == TA_CENTER)
    left = static_cast<int>(x - total / 2);
  else if (al & TA_RIGHT)
    left = static_cast<int>(x - total);
  if ((al & TA_BASELINE) == TA_BASELINE)
    top = y - asc;
  else if (al & TA_BOTTOM)
    top = y - h;
  TRect b = d_->boundsOf(
      {TPoint{left, top},
       TPoint{static_cast<int>(std::clamp<long long>(left + total, INT_MIN, INT_MAX)), top + h}});
  // A background or clip rectangle widens the picture's bounds, while the record's own bounds stay
  // those of the text.
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED)))
    d_->boundsOf({TPoint{rect->left, rect->top}, TPoint{rect->right, rect->bottom}});

  Writer& w = d_->w;
  const TRect clip = rect ? *rect : TRect{0, 0, -1, -1};
  auto i32 = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  w.begin(EMR_EXTTEXTOUTW);
  // Bounds, graphics mode, two zero scales, reference, count, string offset, options, clip, and
  // offDx, patched below.
  w.i32s({b.left, b.top, b.right, b.bottom, i32(d_->graphicsMode), 0, 0, x, y,
          i32(static_cast<std::uint32_t>(text.size())), 76, i32(options), clip.left, clip.top, clip.right,
          clip.bottom, 0});
  w.u16s(text);
  // The advances must start on a four-byte boundary. Three characters end at 76 + 6 = 82, so
  // padding moves the array to 84, which is the offset patched in next.
  w.pad4();
  w.patch32(72, static_cast<std::uint32_t>(w.pos()));
  w.i32s(advances);
  w.end();
}

// --- paths, clipping, bitmaps ------------------------------------------------------------------------

void TMetafileCanvas::BeginPath() {
  d_->w.simple(EMR_BEGINPATH, {});
}
void TMetafileCanvas::EndPath() {
  d_->w.simple(EMR_ENDPATH, {});
}
void TMetafileCanvas::CloseFigure() {
  d_->w.simple(EMR_CLOSEFIGURE, {});
}
void TMetafileCanvas::FillPath() {
  // The empty rectangle stands for bounds that are not computed here; the points recorded while
  // the path was open have already widened the picture's bounds.
  d_->w.simple(EMR_FILLPATH, {0, 0, -1, -1});
}
void TMetafileCanvas::StrokePath() {
  d_->w.simple(EMR_STROKEPATH, {0, 0, -1, -1});
}
void TMetafileCanvas::StrokeAndFillPath() {
  d_->w.simple(EMR_STROKEANDFILLPATH, {0, 0, -1, -1});
}
void TMetafileCanvas::SelectClipPath(std::uint32_t mode) {
  d_->w.simple(EMR_SELECTCLIPPATH, {static_cast<std::int32_t>(mode)});
}
void TMetafileCanvas::IntersectClipRect(int x1, int y1, int x2, int y2) {
  d_->w.simple(EMR_INTERSECTCLIPRECT, {x1, y1, x2, y2});
}
void TMetafileCanvas::ExcludeClipRect(int x1, int y1, int x2, int y2) {
  d_->w.simple(EMR_EXCLUDECLIPRECT, {x1, y1, x2, y2});
}

void TMetafileCanvas::SelectClipRgn(std::span<const TRect> rects, std::uint32_t mode) {
  Writer& w = d_->w;
  w.begin(EMR_EXTSELECTCLIPRGN);
  // A region size of 0 with RGN_COPY removes the clipping altogether, whatever mode was passed.
  if (rects.empty()) {
    w.u32(0);
    w.u32(RGN_COPY);
    w.end();
    return;
  }
  TRect bound = rects[0];
  for (const TRect& r : rects) {
    bound.left = std::min(bound.left, r.left);
    bound.top = std::min(bound.top, r.top);
    bound.right = std::max(bound.right, r.right);
    bound.bottom = std::max(bound.bottom, r.bottom);
  }
  // Region data is a 32-byte header plus 16 bytes per rectangle, so two rectangles give 64. The
  // header's bounding box comes before the rectangles themselves.
  w.u32(static_cast<std::uint32_t>(32 + rects.size() * 16));
  w.u32(mode);
  w.u32(32);
  w.u32(1); // RDH_RECTANGLES
  w.u32(static_cast<std::uint32_t>(rects.size()));
  w.u32(static_cast<std::uint32_t>(rects.size() * 16));
  w.rect(bound);
  for (const TRect& r : rects)
    w.rect(r);
  w.end();
}

void TMetafileCanvas::StretchDIBits(const TRect& dest, const TBitmap& bitmap, std::uint32_t rop) {
  StretchDIBits(dest, TRect{0, 0, bitmap.Width(), bitmap.Height()}, bitmap, rop);
}

void TMetafileCanvas::StretchDIBits(const TRect& dest, const TRect& src, const TBitmap& bitmap,
                                    std::uint32_t rop) {
  if (bitmap.Empty())
    return;
  TDibParts dib = EncodeDIB(bitmap);
  TRect b = d_->boundsOf({TPoint{dest.left, dest.top}, TPoint{dest.right, dest.bottom}});
  Writer& w = d_->w;
  w.begin(EMR_STRETCHDIBITS);
  w.rect(b);
  w.i32(dest.left);
  w.i32(dest.top);
  w.i32(src.left);
  // Source rows count from the bottom of the DIB.
  w.i32(bitmap.Height() - src.bottom);
  w.i32(src.right - src.left);
  w.i32(src.bottom - src.top);
  // The fixed part is 80 bytes, so the DIB header starts there and the pixels right behind it.
  // Both offsets depend on the order of the two bytes calls below.
  w.u32(80);
  w.u32(static_cast<std::uint32_t>(dib.Info.size()));
  w.u32(static_cast<std::uint32_t>(80 + dib.Info.size()));
  w.u32(static_cast<std::uint32_t>(dib.Bits.size()));
  w.u32(DIB_RGB_COLORS);
  w.u32(rop);
  w.i32(dest.right - dest.left);
  w.i32(dest.bottom - dest.top);
  w.bytes(dib.Info);
  w.bytes(dib.Bits);
  w.end();
}

void TMetafileCanvas::Comment(std::span<const std::uint8_t> data) {
  Writer& w = d_->w;
  w.begin(EMR_GDICOMMENT);
  // The unpadded length, so a reader can tell the data from the zeros that end may add.
  w.u32(static_cast<std::uint32_t>(data.size()));
  w.bytes(data);
  w.end();
}

// Sets capacity for the whole buffer, including what is already written; it adds no data.
void TMetafileCanvas::Reserve(std::size_t bytes) {
  d_->w.buf.reserve(bytes);
}

// Ends the recording: appends the end record, fills in the header now that size, record count,
// handles and bounds are final, and moves the bytes into the result. It can run once per canvas.
TMetafile TMetafileCanvas::Close() {
  Impl& d = *d_;
  if (d.closed)
    throw EGfxError("the metafile canvas is already closed");
  d.closed = true;
  Writer& w = d.w;
  w.begin(EMR_EOF);
  // No palette entries, their nominal offset of 16, and the record's own size of 20 repeated at
  // its end, which lets a reader find it from the end of the file.
  w.u32(0);
  w.u32(16);
  w.u32(20);
  w.end();

  std::vector<std::uint8_t>& b = w.buf;
  // Offsets count from the start of the buffer, where the header placeholder lies.
  auto put = [&](std::size_t off, std::uint32_t v) { std::memcpy(&b[off], &v, 4); };
  TRect bounds = d.haveBounds ? TRect{static_cast<int>(std::floor(d.bl)), static_cast<int>(std::floor(d.bt)),
                                      static_cast<int>(std::ceil(d.br)), static_cast<int>(std::ceil(d.bb))}
                              : TRect{0, 0, -1, -1};
  put(0, EMR_HEADER);
  put(4, 108);
  put(8, static_cast<std::uint32_t>(bounds.left));
  put(12, static_cast<std::uint32_t>(bounds.top));
  put(16, static_cast<std::uint32_t>(bounds.right));
  put(20, static_cast<std::uint32_t>(bounds.bottom));
  // Frame in 0.01 mm of the page size; the reference device is 10 inches square at ppi.
  put(24, 0);
  put(28, 0);
  // A width of 960 pixels at 96 ppi gives 960 * 2540 / 96 = 25400, which is 254 mm.
  put(32, static_cast<std::uint32_t>(std::lround(d.width * 2540.0 / ppi_)));
  put(36, static_cast<std::uint32_t>(std::lround(d.height * 2540.0 / ppi_)));
  put(40, ENHMETA_SIGNATURE);
  put(44, 0x10000);
  put(48, static_cast<std::uint32_t>(b.size()));
  put(52, w.records);
  // The header field has 16 bits, so the count is capped. The two reserved bytes after it keep the
  // placeholder's zeros.
  std::uint16_t handles = static_cast<std::uint16_t>(std::min<std::uint32_t>(d.maxHandle + 1, 0xFFFF));
  std::memcpy(&b[56], &handles, 2);
  put(60, 0);
  put(64, 0);
  put(68, 0);
  // Ten inches at ppi pixels each, stated below as 254 mm and again as 254000 micrometres. The
  // three must agree, because readers derive the resolution from their ratio.
  put(72, static_cast<std::uint32_t>(ppi_ * 10));
  put(76, static_cast<std::uint32_t>(ppi_ * 10));
  put(80, 254);
  put(84, 254);
  put(88, 0);
  put(92, 0);
  put(96, 0);
  put(100, 254000);
  put(104, 254000);
  std::vector<std::uint8_t> bytes = std::move(b);
  // A moved-from vector has an unspecified state; clearing it leaves the canvas with an empty
  // buffer.
  b.clear();
  return TMetafile(std::move(bytes));
}

} // namespace qb
