#pragma once
// Enhanced metafiles in the published little-endian record layout: record types, a reader whose
// every size and offset is checked, typed views of the records the system uses, the metafile
// value, a GDI-like recording canvas and a player that draws records with cairo.
#include "platform/base/GdiObjects.h"
#include "platform/base/Geometry.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Fonts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace qb {

// Record types.
enum : std::uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETMAPPERFLAGS = 16,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22,
  EMR_SETCOLORADJUSTMENT = 23,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_OFFSETCLIPRGN = 26,
  EMR_MOVETOEX = 27,
  EMR_SETMETARGN = 28,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SCALEVIEWPORTEXTEX = 31,
  EMR_SCALEWINDOWEXTEX = 32,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49,
  EMR_SETPALETTEENTRIES = 50,
  EMR_RESIZEPALETTE = 51,
  EMR_REALIZEPALETTE = 52,
  EMR_EXTFLOODFILL = 53,
  EMR_LINETO = 54,
  EMR_ARCTO = 55,
  EMR_POLYDRAW = 56,
  EMR_SETARCDIRECTION = 57,
  EMR_SETMITERLIMIT = 58,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_FLATTENPATH = 65,
  EMR_WIDENPATH = 66,
  EMR_SELECTCLIPPATH = 67,
  EMR_ABORTPATH = 68,
  EMR_GDICOMMENT = 70,
  EMR_FILLRGN = 71,
  EMR_FRAMERGN = 72,
  EMR_INVERTRGN = 73,
  EMR_PAINTRGN = 74,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_MASKBLT = 78,
  EMR_PLGBLT = 79,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_POLYDRAW16 = 92,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_POLYTEXTOUTA = 96,
  EMR_POLYTEXTOUTW = 97,
  EMR_SETICMMODE = 98,
  EMR_CREATECOLORSPACE = 99,
  EMR_SETCOLORSPACE = 100,
  EMR_DELETECOLORSPACE = 101,
  EMR_GLSRECORD = 102,
  EMR_GLSBOUNDEDRECORD = 103,
  EMR_PIXELFORMAT = 104,
  EMR_DRAWESCAPE = 105,
  EMR_EXTESCAPE = 106,
  EMR_SMALLTEXTOUT = 108,
  EMR_FORCEUFIMAPPING = 109,
  EMR_NAMEDESCAPE = 110,
  EMR_COLORCORRECTPALETTE = 111,
  EMR_SETICMPROFILEA = 112,
  EMR_SETICMPROFILEW = 113,
  EMR_ALPHABLEND = 114,
  EMR_SETLAYOUT = 115,
  EMR_TRANSPARENTBLT = 116,
  EMR_GRADIENTFILL = 118,
  EMR_SETLINKEDUFIS = 119,
  EMR_SETTEXTJUSTIFICATION = 120,
  EMR_COLORMATCHTOTARGETW = 121,
  EMR_CREATECOLORSPACEW = 122,
};
constexpr std::uint32_t ENHMETA_SIGNATURE = 0x464D4520; // " EMF"
// Name of a record type ("EMR_LINETO"), or "" when unknown.
const char* EmfRecordName(std::uint32_t type);

// GDI constants the records carry.
enum : std::uint32_t {
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8,
  TRANSPARENT = 1,
  OPAQUE = 2,
  ALTERNATE = 1,
  WINDING = 2,
  GM_COMPATIBLE = 1,
  GM_ADVANCED = 2,
  TA_NOUPDATECP = 0,
  TA_UPDATECP = 1,
  TA_LEFT = 0,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_TOP = 0,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
  ETO_OPAQUE = 2,
  ETO_CLIPPED = 4,
  ETO_GLYPH_INDEX = 0x10,
  ETO_NO_RECT = 0x100,
  ETO_SMALL_CHARS = 0x200,
  ETO_PDY = 0x2000,
  MWT_IDENTITY = 1,
  MWT_LEFTMULTIPLY = 2,
  MWT_RIGHTMULTIPLY = 3,
  MWT_SET = 4,
  RGN_AND = 1,
  RGN_OR = 2,
  RGN_XOR = 3,
  RGN_DIFF = 4,
  RGN_COPY = 5,
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5,
  PS_INSIDEFRAME = 6,
  PS_USERSTYLE = 7,
  PS_STYLE_MASK = 0xF,
  PS_ENDCAP_MASK = 0xF00,
  PS_ENDCAP_SQUARE = 0x100,
  PS_ENDCAP_FLAT = 0x200,
  PS_JOIN_MASK = 0xF000,
  PS_JOIN_BEVEL = 0x1000,
  PS_JOIN_MITER = 0x2000,
  PS_GEOMETRIC = 0x10000,
  BS_SOLID = 0,
  BS_NULL = 1,
  BS_HATCHED = 2,
  BS_PATTERN = 3,
  BS_DIBPATTERN = 5,
  BS_DIBPATTERNPT = 6,
  HS_HORIZONTAL = 0,
  HS_VERTICAL = 1,
  HS_FDIAGONAL = 2,
  HS_BDIAGONAL = 3,
  HS_CROSS = 4,
  HS_DIAGCROSS = 5,
  DIB_RGB_COLORS = 0,
  DIB_PAL_COLORS = 1,
  R2_BLACK = 1,
  R2_NOT = 6,
  R2_XORPEN = 7,
  R2_NOP = 11,
  R2_COPYPEN = 13,
  R2_WHITE = 16,
  PT_CLOSEFIGURE = 1,
  PT_LINETO = 2,
  PT_BEZIERTO = 4,
  PT_MOVETO = 6,
  AD_COUNTERCLOCKWISE = 1,
  AD_CLOCKWISE = 2,
};
// Raster operations.
enum : std::uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328,
  NOTSRCCOPY = 0x00330008,
  NOTSRCERASE = 0x001100A6,
  MERGECOPY = 0x00C000CA,
  MERGEPAINT = 0x00BB0226,
  PATCOPY = 0x00F00021,
  PATPAINT = 0x00FB0A09,
  PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062,
};
// Stock objects are selected by index | 0x80000000.
enum : std::uint32_t {
  STOCK_OBJECT = 0x80000000,
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  OEM_FIXED_FONT = 10,
  ANSI_FIXED_FONT = 11,
  ANSI_VAR_FONT = 12,
  SYSTEM_FONT = 13,
  DEVICE_DEFAULT_FONT = 14,
  DEFAULT_PALETTE = 15,
  SYSTEM_FIXED_FONT = 16,
  DEFAULT_GUI_FONT = 17,
  DC_BRUSH = 18,
  DC_PEN = 19,
};

struct TXForm {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  friend bool operator==(const TXForm&, const TXForm&) = default;
};
// a then b (the matrix product a x b of the row-vector convention).
TXForm Multiply(const TXForm& a, const TXForm& b);

// One record inside the metafile's bytes. Accessors never read outside the record: a value
// that is not inside it reads as 0 (use Has to tell).
struct TEmfRecord {
  std::uint32_t Type = 0;
  std::uint32_t Size = 0;
  std::size_t Offset = 0;              // from the start of the metafile
  std::size_t Index = 0;               // 0 for the header
  std::span<const std::uint8_t> Bytes; // the whole record, type and size included

  bool Has(std::size_t off, std::size_t len) const {
    return off <= Bytes.size() && len <= Bytes.size() - off;
  }
  std::uint8_t U8(std::size_t off) const;
  std::uint16_t U16(std::size_t off) const;
  std::int16_t I16(std::size_t off) const { return static_cast<std::int16_t>(U16(off)); }
  std::uint32_t U32(std::size_t off) const;
  std::int32_t I32(std::size_t off) const { return static_cast<std::int32_t>(U32(off)); }
  float F32(std::size_t off) const;
  TPoint PointL(std::size_t off) const; // two 32-bit values
  TPoint PointS(std::size_t off) const; // two 16-bit values
  TSize SizeL(std::size_t off) const;
  TRect RectL(std::size_t off) const; // left, top, right, bottom
  TXForm XForm(std::size_t off) const;
  // len bytes at off, or an empty span when they are not all inside the record.
  std::span<const std::uint8_t> Slice(std::size_t off, std::size_t len) const;
};

struct TEmfEnumResult {
  std::size_t Records = 0; // records handed to the callback, header and end included
  bool Complete = false;   // an end-of-file record was reached and every record was sound
  std::string Error;       // why enumeration stopped early ("" when Complete)
};

// Enumerates the records of EMF bytes in order. The first must be a header with the EMF
// signature; each record's size must be a multiple of 4, at least 8, and inside the data (and
// inside the header's stated length). A record that breaks a rule ends the enumeration before
// it is handed on; the result says which record and why. Nothing is thrown.
TEmfEnumResult EnumerateEmf(std::span<const std::uint8_t> bytes,
                            const std::function<void(const TEmfRecord&)>& callback);

struct TEmfHeader {
  TRect Bounds; // device pixels, inclusive
  TRect Frame;  // 0.01 mm, inclusive
  std::uint32_t Version = 0x10000;
  std::uint32_t Bytes = 0, Records = 0;
  std::uint16_t Handles = 0;
  std::uint32_t PalEntries = 0;
  TSize Device;      // reference device, pixels
  TSize Millimeters; // reference device, mm
  TSize Micrometers; // 0 when the header has no such extension
  std::u16string Description;
};
std::optional<TEmfHeader> ParseEmfHeader(const TEmfRecord& r);

// Typed views of records; each returns nullopt when the record is too short or its counts and
// offsets point outside it.
struct TEmfPoly {
  TRect Bounds;
  std::vector<TPoint> Points;
};
// EMR_POLYBEZIER/POLYGON/POLYLINE/POLYBEZIERTO/POLYLINETO and their 16-bit forms.
std::optional<TEmfPoly> ParseEmfPoly(const TEmfRecord& r);
struct TEmfPolyPoly {
  TRect Bounds;
  std::vector<std::uint32_t> Counts;
  std::vector<TPoint> Points;
};
// EMR_POLYPOLYLINE/POLYPOLYGON and their 16-bit forms.
std::optional<TEmfPolyPoly> ParseEmfPolyPoly(const TEmfRecord& r);
struct TEmfPolyDraw {
  TRect Bounds;
  std::vector<TPoint> Points;
  std::vector<std::uint8_t> Kinds; // PT_* per point
};
std::optional<TEmfPolyDraw> ParseEmfPolyDraw(const TEmfRecord& r); // EMR_POLYDRAW, EMR_POLYDRAW16

struct TEmfFont {
  std::uint32_t Index = 0;
  TLogFont Font;
};
std::optional<TEmfFont> ParseEmfFont(const TEmfRecord& r); // EMR_EXTCREATEFONTINDIRECTW

struct TEmfPen {
  std::uint32_t Index = 0;
  std::uint32_t Style = PS_SOLID; // with the end cap, join and geometric bits of an extended pen
  int Width = 0;
  TColor Color = 0;
  std::uint32_t BrushStyle = BS_SOLID;
  std::uint32_t Hatch = 0;
  std::vector<std::uint32_t> DashEntries; // PS_USERSTYLE
};
std::optional<TEmfPen> ParseEmfPen(const TEmfRecord& r); // EMR_CREATEPEN, EMR_EXTCREATEPEN

struct TEmfBrush {
  std::uint32_t Index = 0;
  std::uint32_t Style = BS_SOLID;
  TColor Color = 0;
  std::uint32_t Hatch = 0;
  std::uint32_t Usage = DIB_RGB_COLORS;
  std::span<const std::uint8_t> Info, Bits; // pattern brushes
};
// EMR_CREATEBRUSHINDIRECT, EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT
std::optional<TEmfBrush> ParseEmfBrush(const TEmfRecord& r);

struct TEmfText {
  TRect Bounds;
  std::uint32_t GraphicsMode = GM_COMPATIBLE;
  float ExScale = 0, EyScale = 0;
  TPoint Reference;
  std::uint32_t Options = 0;
  TRect Rect;                   // clip / opaque rectangle (logical)
  std::u16string Chars;         // the record's units; for the A record one unit per byte
  std::vector<std::int32_t> Dx; // advances, one per character (ETO_PDY: x, y pairs)
};
// EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW, EMR_SMALLTEXTOUT. The advances are read at their offset
// rounded down to a multiple of 4; missing advances are left empty.
std::optional<TEmfText> ParseEmfText(const TEmfRecord& r);

// Every blit and DIB record: EMR_BITBLT, STRETCHBLT, MASKBLT, SETDIBITSTODEVICE, STRETCHDIBITS,
// ALPHABLEND, TRANSPARENTBLT. Info and Bits are empty when the record carries no bitmap.
struct TEmfBlt {
  TRect Bounds;
  int XDest = 0, YDest = 0, CxDest = 0, CyDest = 0;
  std::uint32_t Rop = SRCCOPY; // ALPHABLEND: the blend function; TRANSPARENTBLT: the colour
  int XSrc = 0, YSrc = 0, CxSrc = 0, CySrc = 0;
  TXForm XFormSrc;
  TColor BkColorSrc = 0;
  std::uint32_t Usage = DIB_RGB_COLORS;
  std::span<const std::uint8_t> Info, Bits;
  std::uint32_t StartScan = 0, Scans = 0; // SETDIBITSTODEVICE
  int XMask = 0, YMask = 0;               // MASKBLT
  std::span<const std::uint8_t> MaskInfo, MaskBits;
};
std::optional<TEmfBlt> ParseEmfBlt(const TEmfRecord& r);

struct TEmfRegion {
  TRect Bounds;
  std::vector<TRect> Rects; // device coordinates
};
struct TEmfRegionRecord {
  TRect Bounds;                     // the record's bounds (FILLRGN, FRAMERGN, INVERTRGN, PAINTRGN)
  std::uint32_t Mode = 0;           // EMR_EXTSELECTCLIPRGN: RGN_*
  std::uint32_t Brush = 0;          // FILLRGN, FRAMERGN
  TSize FrameSize;                  // FRAMERGN
  std::optional<TEmfRegion> Region; // nullopt: no region data (select: reset the clip)
};
// EMR_EXTSELECTCLIPRGN, FILLRGN, FRAMERGN, INVERTRGN, PAINTRGN.
std::optional<TEmfRegionRecord> ParseEmfRegion(const TEmfRecord& r);

// The metafile value: its bytes and header. Width and Height are the frame in pixels of the
// reference device.
class TMetafile {
public:
  TMetafile() = default;
  // Checks the header (EGfxError "not an enhanced metafile" otherwise); records are only
  // checked when enumerated.
  explicit TMetafile(std::vector<std::uint8_t> bytes);
  static TMetafile LoadFromFile(const std::filesystem::path& path); // EGfxError names the file
  // Written under a name beside path first, then renamed; given shownAs, path is itself the
  // temporary file standing for shownAs (the name messages give), and is written in place.
  void SaveToFile(const std::filesystem::path& path, const std::filesystem::path& shownAs = {}) const;

  bool Empty() const { return bytes_.empty(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  const TEmfHeader& Header() const { return header_; }
  int Width() const;
  int Height() const;
  TEmfEnumResult Enumerate(const std::function<void(const TEmfRecord&)>& callback) const {
    return EnumerateEmf(bytes_, callback);
  }

private:
  std::vector<std::uint8_t> bytes_;
  TEmfHeader header_;
};

// Records drawing as EMF records, the way the GDI recorder writes them: objects are created,
// selected and deleted as needed; points go into 16-bit records when they fit. Logical units
// start as pixels of a reference device at ppi (MM_TEXT).
class TMetafileCanvas {
public:
  TMetafileCanvas(int widthPx, int heightPx, int ppi = 0);
  ~TMetafileCanvas();
  TMetafileCanvas(const TMetafileCanvas&) = delete;
  TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

  int Ppi() const { return ppi_; }

  // Objects. The canvas starts with black pen, white brush and the default TFont.
  void SelectFont(const TFont& font);
  void SelectFont(const TLogFont& font);
  void SelectPen(const TPen& pen);
  void SelectBrush(const TBrush& brush);
  void SelectPatternBrush(const TBitmap& pattern); // DIB pattern brush
  const TLogFont& Font() const { return font_; }
  const TPen& Pen() const { return pen_; }
  const TBrush& Brush() const { return brush_; }

  // State.
  void SetTextColor(TColor c);
  void SetBkColor(TColor c);
  void SetBkMode(std::uint32_t mode); // TRANSPARENT or OPAQUE
  void SetTextAlign(std::uint32_t flags);
  void SetPolyFillMode(std::uint32_t mode);
  void SetROP2(std::uint32_t rop2);
  void SetStretchBltMode(std::uint32_t mode);
  void SetMapMode(std::uint32_t mode);
  void SetWindowOrgEx(int x, int y);
  void SetWindowExtEx(int cx, int cy);
  void SetViewportOrgEx(int x, int y);
  void SetViewportExtEx(int cx, int cy);
  void SetGraphicsMode(std::uint32_t mode); // recorded as the text records' graphics mode
  void SetWorldTransform(const TXForm& xf);
  void ModifyWorldTransform(const TXForm& xf, std::uint32_t mode);
  void SaveDC();
  void RestoreDC(int relative = -1);

  // Drawing (logical coordinates).
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void RoundRect(int x1, int y1, int x2, int y2, int cornerW, int cornerH);
  void Ellipse(int x1, int y1, int x2, int y2);
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Polygon(std::span<const TPoint> pts);
  void Polyline(std::span<const TPoint> pts);
  void PolyBezier(std::span<const TPoint> pts); // start, then three per segment
  void PolyPolygon(std::span<const TPoint> pts, std::span<const std::uint32_t> counts);
  // Fills with the brush as a pattern blit (the brush is selected for it and the previous one
  // restored).
  void FillRect(const TRect& r, const TBrush& brush);
  // Text bytes in TextCodePage (symbol fonts: the bytes themselves). advances: one per byte,
  // logical units; empty: the face's advances at the canvas ppi.
  void ExtTextOut(int x, int y, std::uint32_t options, const TRect* rect, std::string_view bytes,
                  std::span<const int> advances = {});
  void ExtTextOutW(int x, int y, std::uint32_t options, const TRect* rect, std::u16string_view text,
                   std::span<const int> advances = {});
  void TextOut(int x, int y, std::string_view bytes) { ExtTextOut(x, y, 0, nullptr, bytes); }
  TSize TextExtent(std::string_view bytes) const; // with the selected font at the canvas ppi

  // Paths.
  void BeginPath();
  void EndPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(std::uint32_t mode);

  // Clipping: logical rectangle; device rectangles (empty list: remove the clip).
  void IntersectClipRect(int x1, int y1, int x2, int y2);
  void ExcludeClipRect(int x1, int y1, int x2, int y2);
  void SelectClipRgn(std::span<const TRect> deviceRects, std::uint32_t mode = RGN_COPY);

  // Bitmaps: the whole bitmap stretched into the logical rectangle.
  void StretchDIBits(const TRect& dest, const TBitmap& bitmap, std::uint32_t rop = SRCCOPY);
  void StretchDIBits(const TRect& dest, const TRect& src, const TBitmap& bitmap, std::uint32_t rop = SRCCOPY);
  void Comment(std::span<const std::uint8_t> data);

  // Ends the recording (end-of-file record, header completed); the canvas is empty after it.
  TMetafile Close();
  // Room for a recording of about this many bytes, so a page like the last one grows its buffer once.
  void Reserve(std::size_t bytes);

  struct Impl; // the recording state (EmfCanvas.cpp)

private:
  std::unique_ptr<Impl> d_;
  TLogFont font_;
  TPen pen_;
  TBrush brush_;
  int ppi_;
};

// Draws a metafile into dest (cairo device units); its frame maps onto dest. Every record type
// the canvas writes and the common others are drawn; unknown ones are skipped. The enumeration
// result tells whether the metafile was sound.
TEmfEnumResult PlayEmf(const TMetafile& mf, cairo_t* cr, const TRectD& dest);
TEmfEnumResult PlayEmf(const TMetafile& mf, TBitmap& target, const TRect& dest);
TEmfEnumResult PlayEmf(std::span<const std::uint8_t> bytes, cairo_t* cr, const TRectD& dest);
// A bitmap of width x height filled with background and the metafile stretched over all of it.
TBitmap RenderEmf(const TMetafile& mf, int width, int height, TPixelFormat format = TPixelFormat::pf24bit,
                  TColor background = clWhite);

} // namespace qb
