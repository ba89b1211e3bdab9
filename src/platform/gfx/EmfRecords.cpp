// Reading EMF bytes: the checked enumeration, typed record views and the metafile value.
#include "platform/gfx/Emf.h"
#include "platform/gfx/GfxError.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace qb {

namespace {
// Counts inside records are bounded by the record itself, which is bounded by the data;
// these caps only keep a lying count from being multiplied into an overflow.
constexpr std::uint32_t kMaxCount = 1u << 28;
} // namespace

// Returns a name by using the record type as an index, so the empty strings at 0, 69, 107 and 117
// are placeholders that keep the later names in step. Removing one would shift the names after it:
// without the gap at 69, type 70 would no longer give EMR_GDICOMMENT.
const char* EmfRecordName(std::uint32_t type) {
  static const char* const names[] = {"",
                                      "EMR_HEADER",
                                      "EMR_POLYBEZIER",
                                      "EMR_POLYGON",
                                      "EMR_POLYLINE",
                                      "EMR_POLYBEZIERTO",
                                      "EMR_POLYLINETO",
                                      "EMR_POLYPOLYLINE",
                                      "EMR_POLYPOLYGON",
                                      "EMR_SETWINDOWEXTEX",
                                      "EMR_SETWINDOWORGEX",
                                      "EMR_SETVIEWPORTEXTEX",
                                      "EMR_SETVIEWPORTORGEX",
                                      "EMR_SETBRUSHORGEX",
                                      "EMR_EOF",
                                      "EMR_SETPIXELV",
                                      "EMR_SETMAPPERFLAGS",
                                      "EMR_SETMAPMODE",
                                      "EMR_SETBKMODE",
                                      "EMR_SETPOLYFILLMODE",
                                      "EMR_SETROP2",
                                      "EMR_SETSTRETCHBLTMODE",
                                      "EMR_SETTEXTALIGN",
                                      "EMR_SETCOLORADJUSTMENT",
                                      "EMR_SETTEXTCOLOR",
                                      "EMR_SETBKCOLOR",
                                      "EMR_OFFSETCLIPRGN",
                                      "EMR_MOVETOEX",
                                      "EMR_SETMETARGN",
                                      "EMR_EXCLUDECLIPRECT",
                                      "EMR_INTERSECTCLIPRECT",
                                      "EMR_SCALEVIEWPORTEXTEX",
                                      "EMR_SCALEWINDOWEXTEX",
                                      "EMR_SAVEDC",
                                      "EMR_RESTOREDC",
                                      "EMR_SETWORLDTRANSFORM",
                                      "EMR_MODIFYWORLDTRANSFORM",
                                      "EMR_SELECTOBJECT",
                                      "EMR_CREATEPEN",
                                      "EMR_CREATEBRUSHINDIRECT",
                                      "EMR_DELETEOBJECT",
                                      "EMR_ANGLEARC",
                                      "EMR_ELLIPSE",
                                      "EMR_RECTANGLE",
                                      "EMR_ROUNDRECT",
                                      "EMR_ARC",
                                      "EMR_CHORD",
                                      "EMR_PIE",
                                      "EMR_SELECTPALETTE",
                                      "EMR_CREATEPALETTE",
                                      "EMR_SETPALETTEENTRIES",
                                      "EMR_RESIZEPALETTE",
                                      "EMR_REALIZEPALETTE",
                                      "EMR_EXTFLOODFILL",
                                      "EMR_LINETO",
                                      "EMR_ARCTO",
                                      "EMR_POLYDRAW",
                                      "EMR_SETARCDIRECTION",
                                      "EMR_SETMITERLIMIT",
                                      "EMR_BEGINPATH",
                                      "EMR_ENDPATH",
                                      "EMR_CLOSEFIGURE",
                                      "EMR_FILLPATH",
                                      "EMR_STROKEANDFILLPATH",
                                      "EMR_STROKEPATH",
                                      "EMR_FLATTENPATH",
                                      "EMR_WIDENPATH",
                                      "EMR_SELECTCLIPPATH",
                                      "EMR_ABORTPATH",
                                      "",
                                      "EMR_GDICOMMENT",
                                      "EMR_FILLRGN",
                                      "EMR_FRAMERGN",
                                      "EMR_INVERTRGN",
                                      "EMR_PAINTRGN",
                                      "EMR_EXTSELECTCLIPRGN",
                                      "EMR_BITBLT",
                                      "EMR_STRETCHBLT",
                                      "EMR_MASKBLT",
                                      "EMR_PLGBLT",
                                      "EMR_SETDIBITSTODEVICE",
                                      "EMR_STRETCHDIBITS",
                                      "EMR_EXTCREATEFONTINDIRECTW",
                                      "EMR_EXTTEXTOUTA",
                                      "EMR_EXTTEXTOUTW",
                                      "EMR_POLYBEZIER16",
                                      "EMR_POLYGON16",
                                      "EMR_POLYLINE16",
                                      "EMR_POLYBEZIERTO16",
                                      "EMR_POLYLINETO16",
                                      "EMR_POLYPOLYLINE16",
                                      "EMR_POLYPOLYGON16",
                                      "EMR_POLYDRAW16",
                                      "EMR_CREATEMONOBRUSH",
                                      "EMR_CREATEDIBPATTERNBRUSHPT",
                                      "EMR_EXTCREATEPEN",
                                      "EMR_POLYTEXTOUTA",
                                      "EMR_POLYTEXTOUTW",
                                      "EMR_SETICMMODE",
                                      "EMR_CREATECOLORSPACE",
                                      "EMR_SETCOLORSPACE",
                                      "EMR_DELETECOLORSPACE",
                                      "EMR_GLSRECORD",
                                      "EMR_GLSBOUNDEDRECORD",
                                      "EMR_PIXELFORMAT",
                                      "EMR_DRAWESCAPE",
                                      "EMR_EXTESCAPE",
                                      "",
                                      "EMR_SMALLTEXTOUT",
                                      "EMR_FORCEUFIMAPPING",
                                      "EMR_NAMEDESCAPE",
                                      "EMR_COLORCORRECTPALETTE",
                                      "EMR_SETICMPROFILEA",
                                      "EMR_SETICMPROFILEW",
                                      "EMR_ALPHABLEND",
                                      "EMR_SETLAYOUT",
                                      "EMR_TRANSPARENTBLT",
                                      "",
                                      "EMR_GRADIENTFILL",
                                      "EMR_SETLINKEDUFIS",
                                      "EMR_SETTEXTJUSTIFICATION",
                                      "EMR_COLORMATCHTOTARGETW",
                                      "EMR_CREATECOLORSPACEW"};
  // A type past the table, such as 123, also gives an empty string, so the result is never null.
  return type < std::size(names) ? names[type] : "";
}

// Combines two transforms for row vectors: the result applies a first and b second, and swapping
// them changes it. If a moves by 10 in x and b scales by 2, eDx is 10 * 2 = 20; the other way
// round it stays 10.
TXForm Multiply(const TXForm& a, const TXForm& b) {
  TXForm r;
  r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
  r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
  r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
  r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
  r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
  r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
  return r;
}

// --- TEmfRecord --------------------------------------------------------------------------------

std::uint8_t TEmfRecord::U8(std::size_t off) const {
  // A byte that Has rejects reads as 0, and the wider readers follow the same rule. A parser that
  // must tell a missing field from a zero one has to call Has first.
  return Has(off, 1) ? Bytes[off] : 0;
}
std::uint16_t TEmfRecord::U16(std::size_t off) const {
  // Low byte first: 34 12 in the data becomes 0x1234.
  return Has(off, 2) ? static_cast<std::uint16_t>(Bytes[off] | Bytes[off + 1] << 8) : 0;
}
std::uint32_t TEmfRecord::U32(std::size_t off) const {
  if (!Has(off, 4))
    return 0;
  // The upper bytes are widened to unsigned before the shift; a plain byte promotes to int, and
  // 0x80 << 24 would not fit there.
  return Bytes[off] | static_cast<std::uint32_t>(Bytes[off + 1]) << 8 |
         static_cast<std::uint32_t>(Bytes[off + 2]) << 16 | static_cast<std::uint32_t>(Bytes[off + 3]) << 24;
}
float TEmfRecord::F32(std::size_t off) const {
  std::uint32_t v = U32(off);
  float f;
  // Copies the bit pattern, since a cast would convert the integer's value and a pointer cast
  // would break the aliasing rules.
  std::memcpy(&f, &v, 4);
  return std::isfinite(f) ? f : 0.0f; // a NaN from a damaged file must not poison the transforms
}
TPoint TEmfRecord::PointL(std::size_t off) const {
  return {I32(off), I32(off + 4)};
}
// The 16-bit form takes 4 bytes where PointL takes 8; both give the same TPoint, so later code
// need not know which one the record held.
TPoint TEmfRecord::PointS(std::size_t off) const {
  return {I16(off), I16(off + 2)};
}
TSize TEmfRecord::SizeL(std::size_t off) const {
  return {I32(off), I32(off + 4)};
}
TRect TEmfRecord::RectL(std::size_t off) const {
  return {I32(off), I32(off + 4), I32(off + 8), I32(off + 12)};
}
// Six floats in a row, 24 bytes in all. Each passes through F32, so one damaged element becomes 0
// without affecting the other five.
TXForm TEmfRecord::XForm(std::size_t off) const {
  return {F32(off), F32(off + 4), F32(off + 8), F32(off + 12), F32(off + 16), F32(off + 20)};
}
std::span<const std::uint8_t> TEmfRecord::Slice(std::size_t off, std::size_t len) const {
  // The result is a view into the metafile's bytes and must not outlive them. An empty span can
  // mean a bad range or a length of zero; callers that care about the difference compare the size
  // with what they asked for.
  if (!Has(off, len))
    return {};
  return Bytes.subspan(off, len);
}

// --- enumeration --------------------------------------------------------------------------------

TEmfEnumResult EnumerateEmf(std::span<const std::uint8_t> bytes,
                            const std::function<void(const TEmfRecord&)>& callback) {
  // Failures are reported in res.Error, not thrown. Records are handed out as they are reached, so
  // a callback may have seen many of them before a later one turns out to be damaged; Complete is
  // set to true only once the end-of-file record has been delivered.
  TEmfEnumResult res;
  // This reader does no range check. The size tests before its uses provide it: 88 bytes for the
  // header fields, 8 bytes for a record's type and size.
  auto le32 = [&](std::size_t off) {
    return bytes[off] | static_cast<std::uint32_t>(bytes[off + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[off + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[off + 3]) << 24;
  };
  if (bytes.size() < 88) {
    res.Error =
        "not an enhanced metafile: " + std::to_string(bytes.size()) + " bytes is shorter than a header";
    return res;
  }
  // The first record must be a header by type and also carry the signature at offset 40, since a
  // leading 1 alone is common in other data.
  if (le32(0) != EMR_HEADER || le32(40) != ENHMETA_SIGNATURE) {
    res.Error = "not an enhanced metafile: no EMF header";
    return res;
  }
  std::size_t limit = bytes.size();
  std::uint32_t stated = le32(48);
  // The size stated in the header may shorten the walk but never lengthen it. With 500 bytes of
  // data, a stated 400 stops at 400 and ignores the tail, while a stated 600, or a value below 88,
  // leaves the limit at 500.
  if (stated >= 88 && stated < limit)
    limit = stated;
  std::size_t off = 0;
  for (std::size_t index = 0;; ++index) {
    // Landing exactly on the limit means the records were well formed but none was EMR_EOF, which
    // gets its own message instead of the one for a truncated record.
    if (off == limit) {
      res.Error = "the metafile ends without an end-of-file record";
      return res;
    }
    // off never passes limit, because each size is checked against the remainder before it is
    // added, so this subtraction cannot wrap.
    if (limit - off < 8) {
      res.Error = "record " + std::to_string(index) + " at offset " + std::to_string(off) + " is truncated";
      return res;
    }
    TEmfRecord r;
    r.Type = le32(off);
    r.Size = le32(off + 4);
    r.Offset = off;
    r.Index = index;
    // Built only for a message: a page holds tens of thousands of records.
    auto where = [&] {
      return "record " + std::to_string(index) + " (type " + std::to_string(r.Type) + ") at offset " +
             std::to_string(off);
    };
    // The lower bound also keeps the loop moving: a size of 0 would leave off where it is forever.
    if (r.Size < 8 || r.Size % 4 != 0) {
      res.Error = where() + " has an invalid size " + std::to_string(r.Size);
      return res;
    }
    // Compared with the bytes that remain, not as off + Size against limit, so a huge size cannot
    // wrap the sum.
    if (r.Size > limit - off) {
      res.Error = where() + ": its size " + std::to_string(r.Size) + " runs past the end of the data (" +
                  std::to_string(limit) + " bytes)";
      return res;
    }
    // The type of record 0 was checked before the loop; here its own size must also cover the 88
    // bytes of header fields.
    if (index == 0 && r.Size < 88) {
      res.Error = where() + ": the header record is too short";
      return res;
    }
    if (index > 0 && r.Type == EMR_HEADER) {
      res.Error = where() + ": a second header";
      return res;
    }
    // The view is cut to this record, so the range checks made through it stop at the record's end
    // and not at the end of the file.
    r.Bytes = bytes.subspan(off, r.Size);
    // The end-of-file record is passed on and counted like the others, because the test for it
    // comes afterwards. Data behind it is not looked at.
    callback(r);
    ++res.Records;
    off += r.Size;
    if (r.Type == EMR_EOF) {
      res.Complete = true;
      return res;
    }
  }
}

// --- typed views -----------------------------------------------------------------------------------

std::optional<TEmfHeader> ParseEmfHeader(const TEmfRecord& r) {
  // Accepts a header by its type and first 88 bytes. The signature is not tested here;
  // EnumerateEmf and the TMetafile constructor do that themselves.
  if (r.Type != EMR_HEADER || !r.Has(0, 88))
    return std::nullopt;
  TEmfHeader h;
  h.Bounds = r.RectL(8);
  h.Frame = r.RectL(24);
  h.Version = r.U32(44);
  h.Bytes = r.U32(48);
  h.Records = r.U32(52);
  // The handle count is 16 bits wide; the two bytes after it are skipped.
  h.Handles = r.U16(56);
  std::uint32_t nDesc = r.U32(60), offDesc = r.U32(64);
  h.PalEntries = r.U32(68);
  h.Device = r.SizeL(72);
  h.Millimeters = r.SizeL(80);
  // The micrometre size occupies bytes 100 to 107 of a longer header. In a short header the
  // description may start there instead: with offDesc 88 those bytes are text, so the field is
  // left alone.
  if (r.Size >= 108 && (offDesc == 0 || offDesc >= 108))
    h.Micrometers = r.SizeL(100);
  // nDesc counts 16-bit units, hence the doubling. A description that does not fit is dropped
  // without rejecting the header, and zero units inside it are kept as part of the string.
  if (nDesc && nDesc < kMaxCount && r.Has(offDesc, static_cast<std::size_t>(nDesc) * 2))
    for (std::uint32_t i = 0; i < nDesc; ++i)
      h.Description.push_back(static_cast<char16_t>(r.U16(offDesc + i * 2)));
  return h;
}

namespace {
// Relies on the 16-bit point records having consecutive type numbers, from 85 to 92 in the name
// table above.
bool is16(std::uint32_t t) {
  return t >= EMR_POLYBEZIER16 && t <= EMR_POLYDRAW16;
}

// Appends n points to out, or returns false before touching it. Ten points need 40 bytes when
// small and 80 otherwise.
bool readPoints(const TEmfRecord& r, std::size_t off, std::uint32_t n, bool small, std::vector<TPoint>& out) {
  std::size_t each = small ? 4 : 8;
  if (n > kMaxCount || !r.Has(off, static_cast<std::size_t>(n) * each))
    return false;
  // Reserving comes after the range check, so a false count cannot ask for more memory than the
  // record's own size justifies.
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i)
    out.push_back(small ? r.PointS(off + i * each) : r.PointL(off + i * each));
  return true;
}
} // namespace

// Reads the records made of bounds, a count at 24 and points from 28. The type is not checked,
// only used to choose the point size, so the caller must pass a record of this layout. A count of
// 3 needs 52 bytes with 32-bit points and 40 with 16-bit ones.
std::optional<TEmfPoly> ParseEmfPoly(const TEmfRecord& r) {
  if (!r.Has(0, 28))
    return std::nullopt;
  TEmfPoly p;
  p.Bounds = r.RectL(8);
  if (!readPoints(r, 28, r.U32(24), is16(r.Type), p.Points))
    return std::nullopt;
  return p;
}

// Reads several polygons or polylines: the number of parts at 24, the total of points at 28, one
// count per part from 32, then the points of all parts in one array. With 2 parts of 3 and 4
// points, the total is 7 and the points start at 32 + 2 * 4 = 40. As with ParseEmfPoly, the caller
// is responsible for the type.
std::optional<TEmfPolyPoly> ParseEmfPolyPoly(const TEmfRecord& r) {
  if (!r.Has(0, 32))
    return std::nullopt;
  TEmfPolyPoly p;
  p.Bounds = r.RectL(8);
  std::uint32_t polys = r.U32(24), total = r.U32(28);
  if (polys > kMaxCount || !r.Has(32, static_cast<std::size_t>(polys) * 4))
    return std::nullopt;
  // Summed in 64 bits, since counts of 0xFFFFFFFF and 2 would wrap to 1 in 32 bits and could then
  // match a false total.
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < polys; ++i) {
    p.Counts.push_back(r.U32(32 + i * 4));
    sum += p.Counts.back();
  }
  // Once this holds, code that steps through Points by the entries of Counts ends exactly at the
  // end of Points.
  if (sum != total)
    return std::nullopt;
  if (!readPoints(r, 32 + static_cast<std::size_t>(polys) * 4, total, is16(r.Type), p.Points))
    return std::nullopt;
  return p;
}

// Like ParseEmfPoly, but with one kind byte per point behind the point array. The kinds are copied
// as they stand, without checking their values.
std::optional<TEmfPolyDraw> ParseEmfPolyDraw(const TEmfRecord& r) {
  if (!r.Has(0, 28))
    return std::nullopt;
  TEmfPolyDraw p;
  p.Bounds = r.RectL(8);
  std::uint32_t n = r.U32(24);
  bool small = r.Type == EMR_POLYDRAW16;
  if (!readPoints(r, 28, n, small, p.Points))
    return std::nullopt;
  // Three 16-bit points end at 28 + 3 * 4 = 40, so their kinds are bytes 40 to 42.
  std::size_t kinds = 28 + static_cast<std::size_t>(n) * (small ? 4 : 8);
  auto s = r.Slice(kinds, n);
  // Comparing sizes instead of testing for empty lets a record with no points through, where an
  // empty slice is the right answer.
  if (s.size() != n)
    return std::nullopt;
  p.Kinds.assign(s.begin(), s.end());
  return p;
}

namespace {
std::string utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i skips the low half, which would otherwise be seen again as a lone
      // surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate without its partner has no valid UTF-8 form, so the replacement character
      // stands in for it.
      c = 0xFFFD;
    }
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else if (c < 0x800) {
      // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Four bytes, reached only through a joined pair: U+1F600 becomes F0 9F 98 80.
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}
} // namespace

// Reads the object index at 8 and the logical font from 12. The 104 bytes required end with the 32
// units of the face name (40 + 64), so the reads below stay in range.
std::optional<TEmfFont> ParseEmfFont(const TEmfRecord& r) {
  if (r.Type != EMR_EXTCREATEFONTINDIRECTW || !r.Has(0, 104))
    return std::nullopt;
  TEmfFont f;
  f.Index = r.U32(8);
  TLogFont& lf = f.Font;
  // Height must stay signed: GDI takes a negative value as character height and a positive one as
  // cell height.
  lf.Height = r.I32(12);
  lf.Width = r.I32(16);
  lf.Escapement = r.I32(20);
  lf.Orientation = r.I32(24);
  lf.Weight = r.I32(28);
  lf.Italic = r.U8(32) != 0;
  lf.Underline = r.U8(33) != 0;
  lf.StrikeOut = r.U8(34) != 0;
  lf.CharSet = r.U8(35);
  lf.OutPrecision = r.U8(36);
  lf.ClipPrecision = r.U8(37);
  lf.Quality = r.U8(38);
  lf.PitchAndFamily = r.U8(39);
  std::u16string name;
  bool ascii = true;
  for (int i = 0; i < 32; ++i) {
    char16_t c = static_cast<char16_t>(r.U16(40 + i * 2));
    // The name ends at the first zero, and what follows in the field is ignored. A name that fills
    // all 32 units has no terminator, and the loop bound ends it.
    if (!c)
      break;
    name.push_back(c);
    ascii = ascii && c < 0x80;
  }
  // Every run of highlighted text brings a font record, and face names are mostly ASCII.
  if (ascii)
    lf.FaceName.assign(name.begin(), name.end());
  else
    lf.FaceName = utf16ToUtf8(name);
  return f;
}

// Handles both pen records. The plain one has no brush style, hatch or dashes, so those fields
// keep the defaults of TEmfPen.
std::optional<TEmfPen> ParseEmfPen(const TEmfRecord& r) {
  TEmfPen p;
  if (r.Type == EMR_CREATEPEN) {
    if (!r.Has(0, 28))
      return std::nullopt;
    p.Index = r.U32(8);
    p.Style = r.U32(12);
    // The width is stored as a point; its x at 16 is the pen width and the y at 20 is not read.
    p.Width = r.I32(16);
    // The top byte of a stored colour is not part of its red, green and blue, so it is masked off
    // here and in the other parsers.
    p.Color = static_cast<TColor>(r.U32(24) & 0xFFFFFF);
    return p;
  }
  if (r.Type != EMR_EXTCREATEPEN || !r.Has(0, 52))
    return std::nullopt;
  p.Index = r.U32(8);
  p.Style = r.U32(28);
  p.Width = r.I32(32);
  p.BrushStyle = r.U32(36);
  p.Color = static_cast<TColor>(r.U32(40) & 0xFFFFFF);
  p.Hatch = r.U32(44);
  std::uint32_t n = r.U32(48);
  // At most 16 dash entries are taken, and the list must lie inside the record. Setting n to 0
  // keeps the pen with its style, width and colour.
  if (n > 16 || !r.Has(52, static_cast<std::size_t>(n) * 4))
    n = 0; // bad dash lists draw solid
  for (std::uint32_t i = 0; i < n; ++i)
    p.DashEntries.push_back(r.U32(52 + i * 4));
  return p;
}

// Handles solid and hatched brushes from one record type and bitmap patterns from two others,
// which end up with the same style.
std::optional<TEmfBrush> ParseEmfBrush(const TEmfRecord& r) {
  TEmfBrush b;
  if (r.Type == EMR_CREATEBRUSHINDIRECT) {
    if (!r.Has(0, 24))
      return std::nullopt;
    b.Index = r.U32(8);
    b.Style = r.U32(12);
    b.Color = static_cast<TColor>(r.U32(16) & 0xFFFFFF);
    b.Hatch = r.U32(20);
    return b;
  }
  if ((r.Type != EMR_CREATEMONOBRUSH && r.Type != EMR_CREATEDIBPATTERNBRUSHPT) || !r.Has(0, 32))
    return std::nullopt;
  b.Index = r.U32(8);
  b.Usage = r.U32(12);
  // These records hold no style field, so one is set here, and drawing code can choose by Style
  // without looking at the record type.
  b.Style = BS_DIBPATTERNPT;
  // The record stores an offset and a size for the bitmap header and again for the pixels. The
  // offsets count from the start of the record.
  b.Info = r.Slice(r.U32(16), r.U32(20));
  b.Bits = r.Slice(r.U32(24), r.U32(28));
  // A pattern brush is nothing without its bitmap, so a part that is empty or out of range rejects
  // the record.
  if (b.Info.empty() || b.Bits.empty())
    return std::nullopt;
  return b;
}

// Reads two layouts into one value. The small one has no bounds and no spacing array, so Bounds
// and Dx keep their defaults there; the larger one finds its string and spacing through offsets.
std::optional<TEmfText> ParseEmfText(const TEmfRecord& r) {
  TEmfText t;
  if (r.Type == EMR_SMALLTEXTOUT) {
    if (!r.Has(0, 36))
      return std::nullopt;
    t.Reference = r.PointL(8);
    std::uint32_t n = r.U32(16);
    t.Options = r.U32(20);
    t.GraphicsMode = r.U32(24);
    t.ExScale = r.F32(28);
    t.EyScale = r.F32(32);
    std::size_t off = 36;
    // The rectangle is present unless the flag says otherwise, and it moves the characters: they
    // start at 36 without it and at 52 with it.
    if (!(t.Options & ETO_NO_RECT)) {
      if (!r.Has(36, 16))
        return std::nullopt;
      t.Rect = r.RectL(36);
      off += 16;
    }
    // With this flag each character takes one byte, and its upper half is taken as zero.
    bool small = t.Options & ETO_SMALL_CHARS;
    if (n > kMaxCount || !r.Has(off, static_cast<std::size_t>(n) * (small ? 1 : 2)))
      return std::nullopt;
    for (std::uint32_t i = 0; i < n; ++i)
      t.Chars.push_back(small ? static_cast<char16_t>(r.U8(off + i))
                              : static_cast<char16_t>(r.U16(off + i * 2)));
    return t;
  }
  if ((r.Type != EMR_EXTTEXTOUTA && r.Type != EMR_EXTTEXTOUTW) || !r.Has(0, 76))
    return std::nullopt;
  t.Bounds = r.RectL(8);
  t.GraphicsMode = r.U32(24);
  t.ExScale = r.F32(28);
  t.EyScale = r.F32(32);
  t.Reference = r.PointL(36);
  std::uint32_t n = r.U32(44), offString = r.U32(48);
  t.Options = r.U32(52);
  t.Rect = r.RectL(56);
  std::uint32_t offDx = r.U32(72);
  bool wide = r.Type == EMR_EXTTEXTOUTW;
  // The string must fit whole: 10 wide characters need 20 bytes from offString. Otherwise the
  // record is rejected, unlike a bad spacing array further down.
  if (n > kMaxCount || !r.Has(offString, static_cast<std::size_t>(n) * (wide ? 2 : 1)))
    return std::nullopt;
  // Both ranges are checked whole above, so they are decoded straight from the bytes.
  const std::uint8_t* chars = r.Bytes.data() + offString;
  t.Chars.resize(n);
  // The characters of EMR_EXTTEXTOUTA are widened byte by byte; no code page is applied here, so a
  // unit above 0x7F is still a raw byte of the font's character set.
  if (wide)
    for (std::uint32_t i = 0; i < n; ++i)
      t.Chars[i] = static_cast<char16_t>(chars[2 * i] | chars[2 * i + 1] << 8);
  else
    for (std::uint32_t i = 0; i < n; ++i)
      t.Chars[i] = static_cast<char16_t>(chars[i]);
  // The offset is rounded down to a multiple of 4: 90 becomes 88.
  std::size_t dxOff = offDx & ~3u;
  // With ETO_PDY the array holds an x and a y advance for each character, so 3 characters have 6
  // values in 24 bytes.
  std::size_t per = (t.Options & ETO_PDY) ? 2 : 1;
  // Spacing is optional. If the offset is zero or the array does not fit, Dx stays empty and the
  // text is still returned.
  if (offDx && r.Has(dxOff, static_cast<std::size_t>(n) * per * 4)) {
    const std::uint8_t* dx = r.Bytes.data() + dxOff;
    t.Dx.resize(static_cast<std::size_t>(n) * per);
    // The bytes are joined unsigned and then made signed, so negative advances survive.
    for (std::size_t i = 0; i < t.Dx.size(); ++i, dx += 4)
      t.Dx[i] = static_cast<std::int32_t>(dx[0] | static_cast<std::uint32_t>(dx[1]) << 8 |
                                          static_cast<std::uint32_t>(dx[2]) << 16 |
                                          static_cast<std::uint32_t>(dx[3]) << 24);
  }
  return t;
}

// Brings seven bitmap records to one form. Info and Bits stay empty for a fill without a source,
// and fields that a record type lacks are copied from the destination or source size or keep their
// defaults.
std::optional<TEmfBlt> ParseEmfBlt(const TEmfRecord& r) {
  TEmfBlt b;
  // The arguments are the positions of the four fields in the record, not their values. The result
  // is false only if both sizes are non-zero and one of the ranges does not fit.
  auto bitmap = [&](std::size_t offInfo, std::size_t cbInfo, std::size_t offBits, std::size_t cbBits) {
    std::uint32_t ci = r.U32(cbInfo), cb = r.U32(cbBits);
    if (ci == 0 || cb == 0)
      return true; // a fill without a bitmap
    b.Info = r.Slice(r.U32(offInfo), ci);
    b.Bits = r.Slice(r.U32(offBits), cb);
    return !b.Info.empty() && !b.Bits.empty();
  };
  switch (r.Type) {
  case EMR_BITBLT:
  case EMR_STRETCHBLT:
  case EMR_MASKBLT:
  case EMR_ALPHABLEND:
  case EMR_TRANSPARENTBLT: {
    // The first 100 bytes are common to these five types. EMR_MASKBLT adds 28 bytes for the mask,
    // and the other three add 8 for a source size.
    std::size_t need = r.Type == EMR_BITBLT ? 100 : r.Type == EMR_MASKBLT ? 128 : 108;
    if (!r.Has(0, need))
      return std::nullopt;
    b.Bounds = r.RectL(8);
    b.XDest = r.I32(24);
    b.YDest = r.I32(28);
    b.CxDest = r.I32(32);
    b.CyDest = r.I32(36);
    // For EMR_ALPHABLEND this field holds the blend function and for EMR_TRANSPARENTBLT the
    // transparent colour, so Rop must be read according to the record type.
    b.Rop = r.U32(40);
    b.XSrc = r.I32(44);
    b.YSrc = r.I32(48);
    b.XFormSrc = r.XForm(52);
    b.BkColorSrc = static_cast<TColor>(r.U32(76) & 0xFFFFFF);
    b.Usage = r.U32(80);
    if (!bitmap(84, 88, 92, 96))
      return std::nullopt;
    if (r.Type == EMR_BITBLT) {
      // The record has no source size because nothing is scaled; the source takes the size of the
      // destination, as it does for the masked copy.
      b.CxSrc = b.CxDest;
      b.CySrc = b.CyDest;
    } else if (r.Type == EMR_MASKBLT) {
      b.CxSrc = b.CxDest;
      b.CySrc = b.CyDest;
      b.XMask = r.I32(100);
      b.YMask = r.I32(104);
      // The mask may be absent. A mask whose range does not fit leaves an empty slice and does not
      // reject the record.
      if (r.U32(116) && r.U32(124)) {
        b.MaskInfo = r.Slice(r.U32(112), r.U32(116));
        b.MaskBits = r.Slice(r.U32(120), r.U32(124));
      }
    } else {
      b.CxSrc = r.I32(100);
      b.CySrc = r.I32(104);
    }
    return b;
  }
  case EMR_STRETCHDIBITS:
  case EMR_SETDIBITSTODEVICE: {
    bool stretch = r.Type == EMR_STRETCHDIBITS;
    // Both records share the layout up to 68, after which the fields at 68 and 72 mean different
    // things. The stretching one is a field longer.
    if (!r.Has(0, stretch ? 80 : 76))
      return std::nullopt;
    b.Bounds = r.RectL(8);
    b.XDest = r.I32(24);
    b.YDest = r.I32(28);
    b.XSrc = r.I32(32);
    b.YSrc = r.I32(36);
    b.CxSrc = r.I32(40);
    b.CySrc = r.I32(44);
    if (!bitmap(48, 52, 56, 60))
      return std::nullopt;
    b.Usage = r.U32(64);
    if (stretch) {
      b.Rop = r.U32(68);
      b.CxDest = r.I32(72);
      b.CyDest = r.I32(76);
    } else {
      // Here 68 and 72 are the first scan line and the number of lines, and no destination size is
      // stored: the bitmap is drawn at its source size.
      b.StartScan = r.U32(68);
      b.Scans = r.U32(72);
      b.CxDest = b.CxSrc;
      b.CyDest = b.CySrc;
    }
    return b;
  }
  default:
    return std::nullopt;
  }
}

// Reads the five region records. The switch handles what differs between them and leaves in cbOff
// and dataOff where the size and the region data are; the code after it is shared.
std::optional<TEmfRegionRecord> ParseEmfRegion(const TEmfRecord& r) {
  TEmfRegionRecord out;
  std::size_t cbOff, dataOff;
  switch (r.Type) {
  case EMR_EXTSELECTCLIPRGN:
    if (!r.Has(0, 16))
      return std::nullopt;
    // The clip record has a mode but no bounds, so its size field comes directly after the
    // record's type and size.
    cbOff = 8;
    dataOff = 16;
    out.Mode = r.U32(12);
    break;
  case EMR_FILLRGN:
    if (!r.Has(0, 32))
      return std::nullopt;
    out.Bounds = r.RectL(8);
    cbOff = 24;
    out.Brush = r.U32(28);
    dataOff = 32;
    break;
  case EMR_FRAMERGN:
    if (!r.Has(0, 40))
      return std::nullopt;
    out.Bounds = r.RectL(8);
    cbOff = 24;
    out.Brush = r.U32(28);
    out.FrameSize = r.SizeL(32);
    dataOff = 40;
    break;
  case EMR_INVERTRGN:
  case EMR_PAINTRGN:
    if (!r.Has(0, 28))
      return std::nullopt;
    out.Bounds = r.RectL(8);
    cbOff = 24;
    dataOff = 28;
    break;
  default:
    return std::nullopt;
  }
  std::uint32_t cb = r.U32(cbOff);
  // No region data is valid: the record is returned with Region unset, and the caller has to tell
  // that apart from a region with no rectangles.
  if (cb == 0)
    return out;
  // The region data opens with a 32-byte header, with the rectangle count at 8 and the bounds at
  // 16. This test also keeps cb - 32 below from wrapping.
  if (cb < 32 || !r.Has(dataOff, cb))
    return std::nullopt;
  std::uint32_t n = r.U32(dataOff + 8);
  // A size of 64 leaves 32 bytes after the header, room for 2 rectangles of 16 bytes; a count of 3
  // is rejected.
  if (n > kMaxCount || static_cast<std::uint64_t>(n) * 16 > cb - 32)
    return std::nullopt;
  TEmfRegion rg;
  rg.Bounds = r.RectL(dataOff + 16);
  for (std::uint32_t i = 0; i < n; ++i)
    rg.Rects.push_back(r.RectL(dataOff + 32 + i * 16));
  out.Region = std::move(rg);
  return out;
}

// --- TMetafile -----------------------------------------------------------------------------------

TMetafile::TMetafile(std::vector<std::uint8_t> bytes) {
  // Checks the header and takes over the bytes. The records behind it are not walked, so a
  // metafile that constructs may still yield an error from EnumerateEmf.
  std::optional<TEmfHeader> h;
  if (bytes.size() >= 88) {
    TEmfRecord r;
    // The view first spans the whole buffer so that the type and size can be read through it; it
    // is cut to the header record before parsing, which keeps the description inside that record.
    r.Bytes = std::span<const std::uint8_t>(bytes);
    r.Type = r.U32(0);
    r.Size = r.U32(4);
    if (r.Size >= 88 && r.Size <= bytes.size() && r.U32(40) == ENHMETA_SIGNATURE) {
      r.Bytes = r.Bytes.first(r.Size);
      h = ParseEmfHeader(r);
    }
  }
  if (!h)
    throw EGfxError("not an enhanced metafile");
  header_ = *h;
  // Moved last, because r looks into this buffer while the header is being parsed.
  bytes_ = std::move(bytes);
}

TMetafile TMetafile::LoadFromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw EGfxError("cannot open " + path.string());
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return TMetafile(std::move(bytes));
  } catch (const EGfxError& e) {
    // The constructor knows nothing of files, so the path is put in front of its message here.
    throw EGfxError(path.string() + ": " + e.what());
  }
}

// Without shownAs, writes a neighbouring .part file and renames it, so a failed write leaves an
// existing target as it was. With shownAs, writes straight to path and uses the other name in
// messages; the caller then owns any unfinished file.
void TMetafile::SaveToFile(const std::filesystem::path& path, const std::filesystem::path& shownAs) const {
  const std::string shown = (shownAs.empty() ? path : shownAs).string();
  std::filesystem::path tmp = path;
  if (shownAs.empty())
    tmp += ".part";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  if (!out)
    throw EGfxError("cannot create " + shown + ": " + std::strerror(errno));
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  // Closing flushes the buffer, so a full disk may show up only here; the stream is tested
  // afterwards for that reason.
  out.close();
  std::error_code ec;
  if (!out) {
    // Saved at once, because removing the temporary file may change errno.
    const int err = errno;
    if (tmp != path)
      std::filesystem::remove(tmp, ec);
    throw EGfxError("cannot write " + shown + ": " + std::strerror(err));
  }
  if (tmp == path)
    return;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    // The text is taken before remove reuses ec and overwrites the reason for the failed rename.
    const std::string why = ec.message();
    std::filesystem::remove(tmp, ec);
    throw EGfxError("cannot create " + shown + ": " + why);
  }
}

namespace {
// Converts a frame length in hundredths of a millimetre to device pixels. A frame of 21000 on a
// device of 1920 pixels and 480 mm gives 21000 * 1920 / 48000 = 840. A device size of zero or less
// gives 0, which also avoids the division by zero.
int framePixels(double frame, int device, int mm) {
  if (device <= 0 || mm <= 0)
    return 0;
  return static_cast<int>(std::lround(frame * device / (mm * 100.0)));
}
} // namespace

// One edge is made a double before subtracting, since the difference of two extreme 32-bit edges
// would overflow an int. A frame whose right edge lies left of its left edge gives a negative
// width.
int TMetafile::Width() const {
  return framePixels(double(header_.Frame.right) - header_.Frame.left, header_.Device.cx,
                     header_.Millimeters.cx);
}
int TMetafile::Height() const {
  return framePixels(double(header_.Frame.bottom) - header_.Frame.top, header_.Device.cy,
                     header_.Millimeters.cy);
}

} // namespace qb
