#pragma once
// Fonts and text metrics with the Windows conventions the layout and every writer rely on:
// faces matched through fontconfig, metrics from FreeType at ScreenPPI with hinted integer
// advances (what the single-byte extent function of the screen gives), one thread-safe cache.
#include "platform/base/CodePage.h"
#include "platform/base/GdiObjects.h"
#include "platform/base/Geometry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;

namespace qb {

// Logical pixels per inch of the "screen" every measurement is made on. Process-wide, default 96,
// QUORBEL_SCREEN_PPI overrides the default; set it before the first measurement.
int ScreenPPI();
void SetScreenPPI(int ppi);
double PixelsPerPoint(); // ScreenPPI / 72

// The single-byte code page of text bytes: the system's ANSI code page (platform/base/CodePage.h).
int TextCodePage();
void SetTextCodePage(int codePage);

// Pitch-and-family byte. The fixed-pitch bit is set for VARIABLE pitch (the Windows inversion).
constexpr std::uint8_t TMPF_FIXED_PITCH = 0x01;
constexpr std::uint8_t TMPF_VECTOR = 0x02;
constexpr std::uint8_t TMPF_TRUETYPE = 0x04;
constexpr std::uint8_t TMPF_DEVICE = 0x08;
constexpr std::uint8_t FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30,
                       FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50;

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// A font request as a metafile records it (LOGFONT). Height < 0: character height (em) in
// pixels; > 0: cell height; 0: a default of 12 points.
struct TLogFont {
  int Height = 0;
  int Width = 0;
  int Escapement = 0;  // tenths of a degree, counter-clockwise
  int Orientation = 0; // tenths of a degree
  int Weight = FW_NORMAL;
  bool Italic = false, Underline = false, StrikeOut = false;
  std::uint8_t CharSet = DEFAULT_CHARSET;
  std::uint8_t OutPrecision = 0, ClipPrecision = 0, Quality = 0;
  std::uint8_t PitchAndFamily = 0; // low two bits: 0 default, 1 fixed, 2 variable
  std::string FaceName;            // UTF-8, at most 31 characters are kept
  friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

// The LOGFONT a TFont stands for at the given PPI (Height = -round(Size * ppi / 72)).
TLogFont LogFontOf(const TFont& font, int ppi = 0);
// And back: size in points = |round(height * 72 / ppi)|, bold when the weight is at least 600.
TFont FontOfLogFont(const TLogFont& lf, int ppi = 0);

// TEXTMETRIC: pixels at the face's size; Height = Ascent + Descent,
// InternalLeading = Height - em height.
struct TFontMetrics {
  int Height = 0, Ascent = 0, Descent = 0;
  int InternalLeading = 0, ExternalLeading = 0;
  int AveCharWidth = 0, MaxCharWidth = 0;
  int Weight = FW_NORMAL;
  int Overhang = 0;
  int DigitizedAspectX = 0, DigitizedAspectY = 0;
  std::uint8_t FirstChar = 0x20, LastChar = 0xFF, DefaultChar = 0x1F, BreakChar = 0x20;
  bool Italic = false, Underlined = false, StruckOut = false;
  std::uint8_t PitchAndFamily = 0;
  std::uint8_t CharSet = ANSI_CHARSET;
};

using TPanose = std::array<std::uint8_t, 10>;

// OUTLINETEXTMETRIC for outline faces: pixel values at the face's size unless stated.
struct TOutlineMetrics {
  TFontMetrics Text;
  TPanose Panose{};
  std::uint16_t fsSelection = 0; // OS/2 fsSelection: 1 italic, 2 underscore, 0x20 bold, 0x40 regular
  std::uint16_t fsType = 0;      // OS/2 embedding licence bits
  int CharSlopeRise = 1, CharSlopeRun = 0;
  int ItalicAngle = 0;         // tenths of a degree, negative leaning right
  unsigned EMSquare = 0;       // design units per em
  int Ascent = 0, Descent = 0; // typographic, Descent negative
  unsigned LineGap = 0;
  unsigned CapEmHeight = 0, XHeight = 0;
  TRect FontBox; // left, top (yMax), right, bottom (yMin)
  int MacAscent = 0, MacDescent = 0;
  unsigned MacLineGap = 0;
  unsigned MinimumPPEM = 0;
  TPoint SubscriptSize, SubscriptOffset, SuperscriptSize, SuperscriptOffset;
  unsigned StrikeoutSize = 0;
  int StrikeoutPosition = 0; // above the baseline
  int UnderscoreSize = 0;
  int UnderscorePosition = 0; // negative: below the baseline
  std::string FamilyName, FaceName, StyleName, FullName;
};

class TFontFaceImpl;

// One matched face at one pixel size. Immutable for its users; safe to share between threads.
class TFontFace {
public:
  explicit TFontFace(std::unique_ptr<TFontFaceImpl> impl);
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  const TLogFont& Request() const;       // what was asked for
  const std::string& FamilyName() const; // the face actually used ("Liberation Mono")
  const std::string& FileName() const;
  int FaceIndex() const;     // index inside a collection file
  bool IsExactMatch() const; // the requested face itself is installed
  bool IsTrueType() const;   // glyf outlines (TMPF_TRUETYPE)
  bool IsSymbol() const;     // symbol cmap: bytes map to U+F000 + byte
  bool SyntheticBold() const;
  bool SyntheticItalic() const;
  int EmHeight() const; // pixels per em
  int Ppi() const;

  const TFontMetrics& Metrics() const;
  // Null for faces without outlines (bitmap fonts).
  const TOutlineMetrics* OutlineMetrics() const;
  // Advance in pixels of byte b of the text code page (0 when the face lacks the character:
  // the default character's advance is used, as the extent function does).
  int CharWidth(std::uint8_t b) const;
  const std::array<int, 256>& CharWidths() const;
  // Advance of a Unicode code point (Latin-1 from a table made with the face: the layout asks
  // for every character). A character the face lacks measures as its fallback face draws it
  // (platform/gfx/FontFallback.h); a combining mark takes no width.
  int CharWidthW(char32_t c) const { return c < 0x100 ? latinWidths_[c] : wideCharWidth(c); }
  // The character byte b stands for in this face (symbol faces: U+F000 + b when mapped).
  char32_t CharOfByte(std::uint8_t b) const;
  unsigned GlyphIndex(char32_t c) const;
  std::vector<TFontCharset> Charsets() const; // character sets the face covers (OS/2 code pages)

  // A cairo face for drawing this face on the calling thread (synthesis applied); owned by that
  // thread and valid until it ends.
  cairo_font_face_t* CairoFace() const;

  // The requested name led to this face: installed, or its metric-compatible substitute
  // (not a fallback to a default family).
  bool IsNamedMatch() const;

private:
  friend std::vector<std::uint8_t> FontTableBytes(const TFontFace& face, std::string_view tag);
  int wideCharWidth(char32_t c) const;
  std::unique_ptr<TFontFaceImpl> impl_;
  const int* latinWidths_; // 256 advances of U+0000..U+00FF, owned by impl_
};

using TFontFacePtr = std::shared_ptr<const TFontFace>;

// The face for a font, from the cache. pixelHeight: a LOGFONT height overriding the size
// (0: from Font.Size); ppi 0: ScreenPPI. Never null: an unknown face falls back to a default.
TFontFacePtr GetFontFace(const TFont& font, int pixelHeight = 0, int ppi = 0);
TFontFacePtr GetFontFace(const TLogFont& lf, int ppi = 0);

// Width of single-byte text as the extent function gives it: the sum of the hinted integer
// advances (no kerning); height = the face's Height.
TSize TextExtent(const TFontFace& face, std::string_view bytes);
TSize TextExtentW(const TFontFace& face, std::u32string_view text);
// Width and height of text on the screen: an empty text is width 1 and the height of a space.
TSize TextSize(const TFont& font, std::string_view bytes);
TSize TextSizeW(const TFont& font, std::u32string_view text);

// The whole font file of the face (for a collection: the face as a standalone font file).
// Throws EGfxError naming the file when it cannot be read.
std::vector<std::uint8_t> FontFileBytes(const TFontFace& face);
// One table of the face ("glyf", "cmap", ...) as stored; empty when the face has none.
std::vector<std::uint8_t> FontTableBytes(const TFontFace& face, std::string_view tag);

// True when the installed face of that name is a symbol font (symbol character set).
bool IsSymbolFont(const std::string& faceName);
// Character sets offered by the face of that name (empty when neither it nor a metric-compatible
// substitute is installed).
std::vector<TFontCharset> FontCharsets(const std::string& faceName);
// Family names of the installed faces, sorted, each once.
std::vector<std::string> InstalledFaceNames();

// Code page conversion of text bytes (TextCodePage) for callers that draw or record wide text.
std::u32string DecodeText(std::string_view bytes);

} // namespace qb
