#pragma once
// One font resource of a PDF document: its kind and metrics as the system measures them, the PDF
// name, the font dictionaries and descriptors, and the embedded TrueType file (whole or subset).
#include "pdf/gtCstPDFEngWriter.h"
#include "pdf/gtPDFCrypt.h"
#include "pdf/gtPDFFontTrueType.h"
#include "platform/base/GdiObjects.h"

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qb {

class TFontFace;

enum TgtTTFontEmbedding : std::uint8_t { etfNone, etfFull, etfSubset };

enum TgtPDFFontEncoding : std::uint8_t {
  feWinAnsiEncoding,
  feMacRomanEncoding,
  feMacExpertEncoding,
  feStandardEncoding,
  fePDFDocEncoding
};
const char* FontEncodingName(TgtPDFFontEncoding e);

inline constexpr const char* kSubsetPrefix = "WYOIAS+";

struct TgtPDFFontInfo {
  int ObjectNumber = 0;
  std::array<int, 224> Widths; // codes 32..255, thousandths of the em
  int Flags = 0;
  int BoxLeft = -250, BoxTop = -200, BoxRight = 1000, BoxBottom = 900;
  int Ascent = 800, Descent = -200, CapHeight = 700, AvgWidth = 576, MaxWidth = 576;
  int StemWidth = 0, ItalicAngle = 0;
  int StrikeOutThickness = 0, StrikeOutPosition = 0, UnderlineThickness = 0, UnderlinePosition = -1;
  int Kind = 2; // 0 TrueType, 1 vector device font, 2 any other
  bool FixedPitch = false;
  TgtPDFFontInfo() { Widths.fill(600); }
};

// What measuring a font needs from the system; filled from the platform's fonts, or by tests.
struct TgtFontMeasurement {
  std::uint8_t PitchAndFamily = 0;
  int Weight = 400;
  // Text metrics of the 1000-point font, pixels.
  int Ascent = 0, Descent = 0, AveCharWidth = 0, MaxCharWidth = 0;
  std::array<int, 256> CharWidths{};  // 1000-point advances of each byte, pixels
  std::vector<std::uint8_t> Charsets; // offered by the installed face
  bool HasOutline = false;
  // Outline metrics of the 1000-point font (pixels; italic angle in tenths of degrees).
  int ItalicAngle = 0, StrikeoutSize = 0, StrikeoutPosition = 0, UnderscoreSize = 0, UnderscorePosition = 0;
};
TgtFontMeasurement MeasureSystemFont(const TFont& font, int ppi);

// The standard-14 name for a font that is not TrueType (kind 2); its own name when none applies.
std::string StandardFontName(const TFont& font, bool fixedPitch, std::uint8_t pitchAndFamily, int weight,
                             int ansiCodePage);
// The character set the ANSI code page implies for DEFAULT-charset fonts.
std::uint8_t DefaultCharsetOfCodePage(int codePage);
// Simple fonts: ANSI, SYMBOL, or DEFAULT while the code page is 1252; all others are composite.
bool IsSimpleFontCharset(std::uint8_t charset, int ansiCodePage);

// Where a font's objects go and how streams are treated.
struct TgtPDFFontOutput {
  TgtPDFObjectWriter* Writer = nullptr;
  TgtCompression Compression;
  const TgtBasePDFCrypt* Crypt = nullptr; // null while encryption is off
  TgtPDFFontEncoding Encoding = feWinAnsiEncoding;
  TgtTTFontEmbedding Embedding = etfNone;
  bool Excluded = false; // in the embedding exclude list
};

class TgtPDFFont {
public:
  // Measures the font (size ignored for metrics, used for line thicknesses).
  TgtPDFFont(const TFont& font, int objectNumber, bool subset, int ppi, int ansiCodePage);
  TgtPDFFont(const TFont& font, int objectNumber, bool subset, int ppi, int ansiCodePage,
             const TgtFontMeasurement& m);

  const TFont& Font() const { return font_; }
  const TgtPDFFontInfo& Info() const { return info_; }
  const std::string& PDFName() const { return pdfName_; }
  bool Subset() const { return subset_; }
  bool Simple() const { return simple_; }
  // The same face written as a composite font: every character, not just the code page's. Its
  // glyph codes mean nothing without the file, so it is embedded even when fonts are not.
  void UseComposite();
  // Whether the subset keeps the glyphs composite glyphs are made of (Unicode text, and every
  // composite copy) or gives up on them.
  void SetCompositeGlyphs(TgtCompositeGlyphs c) { components_ = c; }
  bool TrueType() const { return info_.Kind == 0; }
  // Same resource: name (case-sensitive), charset, bold and italic.
  bool Matches(const TFont& f) const;

  // Width of byte b (32..255) in thousandths of the em; 0 below 32.
  int WidthOf(unsigned char b) const { return b < 32 ? 0 : info_.Widths[b - 32]; }
  void AddUsed(std::u32string_view text);
  // Four hex digits per mapped character; records them as used when subsetting.
  std::string GlyphText(std::u32string_view text);
  const TgtCharacterMap& CharacterMap() const { return cmap_; }
  const std::set<std::uint32_t>& Used() const { return used_; }

  // `n` is the font's table position (its resource name F n).
  void WriteObjects(TgtPDFFontOutput& out, int n);
  // The bytes embedded as /FontFile2 (the subset, or the whole file when it cannot be made smaller).
  std::string EmbeddedFile() const;

  // The font file of the matched face, read once.
  const std::string& FontFile() const;
  void SetFontFile(std::string bytes) {
    fontFile_ = std::move(bytes);
    fontFileRead_ = true;
  }

private:
  void Measure(const TgtFontMeasurement& m, int ppi, int ansiCodePage);
  void LoadCharacterMap();
  void WriteSimpleTrueType(TgtPDFFontOutput& out, int n);
  void WriteSimpleType1(TgtPDFFontOutput& out, int n);
  void WriteComposite(TgtPDFFontOutput& out, int n);
  void WriteFontFile(TgtPDFFontOutput& out, int number);
  std::string ToUnicodeCMap() const;
  std::string WidthRuns() const;

  TFont font_;
  TgtPDFFontInfo info_;
  std::string pdfName_;
  bool subset_ = false;
  bool simple_ = true;
  bool mustEmbed_ = false;
  TgtCharacterMap cmap_;
  std::vector<int> glyphWidths_;
  std::set<std::uint32_t> used_;
  std::set<std::uint16_t> marks_; // glyphs of combining marks drawn
  TgtCompositeGlyphs components_ = TgtCompositeGlyphs::cgAbandon;
  mutable std::string fontFile_;
  mutable bool fontFileRead_ = false;
};

// Writes "stream" data with its dictionary under `number`: the data compressed (when enabled) and
// encrypted; the length as a new indirect object written after the stream.
void WriteStreamWithLengthObject(TgtPDFObjectWriter& w, int number, std::string dictionaryPrefix,
                                 std::string_view data, const TgtCompression& c,
                                 const TgtBasePDFCrypt* crypt);

} // namespace qb
