/*
 * Turns a font request and its measured metrics into the objects of one PDF font resource.
 * Construction settles the kind, widths and name, and loads the character map when text will be
 * written as glyph codes or the file will be subset. AddUsed and GlyphText then collect the
 * characters drawn, and WriteObjects chooses a simple, composite or bare dictionary and embeds the
 * file where asked. Subsetting and mark widths read what was collected, so all text has to be
 * encoded before WriteObjects runs.
 */
#include "pdf/gtPDFFont.h"

#include "platform/gfx/FontFallback.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace qb {

namespace {
// StandardFontName computes indices into this table, so the order is fixed: each family takes four
// entries as regular, bold, italic, bold italic.
const char* const kStandardNames[14] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double v) {
  return static_cast<int>(std::lround(v));
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

std::string withoutBlanks(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ')
      r += c;
  return r;
}
} // namespace

const char* FontEncodingName(TgtPDFFontEncoding e) {
  switch (e) {
  case feWinAnsiEncoding:
    return "WinAnsiEncoding";
  case feMacRomanEncoding:
    return "MacRomanEncoding";
  case feMacExpertEncoding:
    return "MacExpertEncoding";
  case feStandardEncoding:
    return "StandardEncoding";
  case fePDFDocEncoding:
    return "PDFDocEncoding";
  }
  // Reached when the value is outside the enumerators, so a caller still gets a valid encoding
  // name.
  return "WinAnsiEncoding";
}

// The platform's code page to character set table is the one source for this.
std::uint8_t DefaultCharsetOfCodePage(int cp) {
  return CharsetOfCodePage(cp);
}

bool IsSimpleFontCharset(std::uint8_t charset, int cp) {
  return charset == ANSI_CHARSET || charset == SYMBOL_CHARSET || (charset == DEFAULT_CHARSET && cp == 1252);
}

std::string StandardFontName(const TFont& font, bool fixedPitch, std::uint8_t pitchAndFamily, int weight,
                             int cp) {
  // An exact standard name wins over every test of charset, pitch and family below.
  for (const char* n : kStandardNames)
    if (font.Name == n)
      return font.Name;
  if (font.Charset == SYMBOL_CHARSET)
    return "ZapfDingbats";
  if (font.Charset != ANSI_CHARSET && font.Charset != DEFAULT_CHARSET && cp != 1252)
    return "Symbol";
  int groupEnd = -1; // index of the group's bold italic entry
  std::uint8_t family = pitchAndFamily & 0xF0;
  // The tests run in sequence and a later one replaces the result, so a fixed-pitch face of the
  // roman family ends in the Times group.
  if (fixedPitch || family == FF_MODERN)
    groupEnd = 11;
  if (family == FF_ROMAN)
    groupEnd = 3;
  if (family == FF_SWISS)
    groupEnd = 7;
  if (groupEnd < 0)
    return withoutBlanks(font.Name); // a PDF name holds no blank
  // Starts at bold italic and steps back for each style the font lacks. Swiss, upright, weight
  // 700: 7 - 2 = 5, Helvetica-Bold. Swiss, italic, weight 400: 7 - 1 = 6, Helvetica-Oblique.
  int i = groupEnd;
  if (!font.italic())
    i -= 2;
  if (weight < 700)
    i -= 1;
  return kStandardNames[i];
}

TgtFontMeasurement MeasureSystemFont(const TFont& font, int ppi) {
  // Works on a copy at 1000 points, so that a length converted from pixels to points is already in
  // thousandths of the em, whatever size the caller asked for.
  TFont big = font;
  big.Size = 1000;
  TFontFacePtr face = GetFontFace(big, 0, ppi);
  const TFontMetrics& tm = face->Metrics();
  TgtFontMeasurement m;
  m.PitchAndFamily = tm.PitchAndFamily;
  m.Weight = tm.Weight;
  m.Ascent = tm.Ascent;
  m.Descent = tm.Descent;
  m.AveCharWidth = tm.AveCharWidth;
  m.MaxCharWidth = tm.MaxCharWidth;
  m.CharWidths = face->CharWidths();
  m.Charsets = face->Charsets();
  // Without outline metrics HasOutline stays false, and Measure then keeps the line thicknesses
  // estimated from the font size.
  if (const TOutlineMetrics* om = face->OutlineMetrics()) {
    m.HasOutline = true;
    m.ItalicAngle = om->ItalicAngle;
    m.StrikeoutSize = static_cast<int>(om->StrikeoutSize);
    m.StrikeoutPosition = om->StrikeoutPosition;
    m.UnderscoreSize = om->UnderscoreSize;
    m.UnderscorePosition = om->UnderscorePosition;
  }
  return m;
}

TgtPDFFont::TgtPDFFont(const TFont& font, int objectNumber, bool subset, int ppi, int cp)
    : TgtPDFFont(font, objectNumber, subset, ppi, cp, MeasureSystemFont(font, ppi)) {}

TgtPDFFont::TgtPDFFont(const TFont& font, int objectNumber, bool subset, int ppi, int cp,
                       const TgtFontMeasurement& m)
    : font_(font), subset_(subset) {
  info_.ObjectNumber = objectNumber;
  // Estimates from the size alone; Measure replaces them for a TrueType face with outline metrics.
  info_.StrikeOutThickness = font.Size / 20;
  info_.StrikeOutPosition = std::abs(font.Size) / 5;
  info_.UnderlineThickness = font.Size / 10;
  simple_ = IsSimpleFontCharset(font.Charset, cp);
  Measure(m, ppi, cp);
  // Comes after Measure, which decides Kind. A simple font that is not subset writes plain bytes
  // and needs no map, so its file is not read here.
  if (info_.Kind == 0 && (!simple_ || subset_))
    LoadCharacterMap();
}

// A font that is composite already is left untouched, including its embedding choice. Call this
// before encoding text with GlyphText: a simple TrueType font without subsetting has an empty map
// until then, and every character would be dropped.
void TgtPDFFont::UseComposite() {
  if (!simple_)
    return;
  simple_ = false;
  mustEmbed_ = true;
  components_ = TgtCompositeGlyphs::cgKeepComponents;
  // With subsetting on, the constructor has loaded the map already.
  if (info_.Kind == 0 && !subset_)
    LoadCharacterMap();
}

// Size is not compared, so one resource serves all sizes of a face; the line thicknesses in Info
// belong to the size it was built with.
bool TgtPDFFont::Matches(const TFont& f) const {
  return f.Name == font_.Name && f.Charset == font_.Charset && f.bold() == font_.bold() &&
         f.italic() == font_.italic();
}

void TgtPDFFont::Measure(const TgtFontMeasurement& m, int S, int cp) {
  std::uint8_t pf = m.PitchAndFamily;
  // Being TrueType is not enough: the face must also offer the requested charset, or for
  // DEFAULT_CHARSET the one implied by the code page. Otherwise Kind stays 2 unless the next test
  // makes it 1. At most the first 19 charsets are consulted.
  if (pf & TMPF_TRUETYPE) {
    std::vector<std::uint8_t> sets(m.Charsets.begin(),
                                   m.Charsets.begin() + std::min<std::size_t>(19, m.Charsets.size()));
    auto has = [&](std::uint8_t c) { return std::find(sets.begin(), sets.end(), c) != sets.end(); };
    if (has(font_.Charset) || (font_.Charset == DEFAULT_CHARSET && has(DefaultCharsetOfCodePage(cp))))
      info_.Kind = 0;
  }
  // Kind 1 needs all three bits together: variable pitch, vector and device.
  if (info_.Kind != 0 && (pf & 0x01) && (pf & 0x02) && (pf & 0x08))
    info_.Kind = 1;
  // The flag has the opposite sense to its name: Windows sets TMPF_FIXED_PITCH for variable-pitch
  // fonts, hence the negation.
  info_.FixedPitch = !(pf & TMPF_FIXED_PITCH);

  // At 96 pixels per inch an advance of 741 pixels is 555.75 points, stored as 556.
  auto toPoints = [&](int cx) { return roundHalfAway(cx * 72.0 / S); };
  if (!info_.FixedPitch || subset_) {
    // CharWidths is indexed by the byte itself, Widths from 32 on, so the width of byte 65 lands
    // in slot 33.
    for (int c = 32; c <= 255; ++c)
      info_.Widths[c - 32] = toPoints(m.CharWidths[c]);
  } else {
    // A fixed-pitch font that is not subset takes the blank's advance as its one measured width;
    // WriteComposite uses it as the default width.
    info_.MaxWidth = toPoints(m.CharWidths[32]);
  }

  // PDF descriptor bits: exactly one of symbolic (4) and nonsymbolic (32), then fixed pitch 1,
  // serif 2, script 8 and italic 64. A proportional italic roman face with the ANSI charset gives
  // 32 + 2 + 64 = 98.
  int flags = font_.Charset == SYMBOL_CHARSET ? 4 : 32;
  if (info_.FixedPitch)
    flags += 1;
  if (pf & 0x10)
    flags += 2;
  if (pf & 0x40)
    flags += 8;
  if (font_.italic())
    flags += 64;
  info_.Flags = flags;

  auto metric = [&](int px) { return px / S * 72; };
  info_.Ascent = metric(m.Ascent);
  // The absolute value makes the result zero or negative whichever sign the measurement uses for
  // depth.
  info_.Descent = -metric(std::abs(m.Descent));
  info_.CapHeight = metric(m.Ascent);
  info_.AvgWidth = metric(m.AveCharWidth);
  if (!info_.FixedPitch)
    info_.MaxWidth = metric(m.MaxCharWidth);
  // The box copies Ascent, Descent and MaxWidth, so it has to follow their assignment.
  info_.BoxLeft = -250;
  info_.BoxTop = info_.Ascent;
  info_.BoxRight = info_.MaxWidth;
  info_.BoxBottom = info_.Descent;

  if (info_.Kind == 0 && m.HasOutline) {
    double P = font_.Size;
    // Scales a length measured at 1000 points down to the real size, in whole points: 67 pixels at
    // 96 per inch for a 12-point font is 0.603, stored as 1.
    auto line = [&](int v) { return roundHalfAway(P * v * 72.0 / S / 1000.0); };
    // Tenths of a degree become whole degrees: -120 gives -12.
    info_.ItalicAngle = m.ItalicAngle / 10;
    info_.StemWidth = 78;
    info_.StrikeOutThickness = line(m.StrikeoutSize);
    info_.StrikeOutPosition = line(m.StrikeoutPosition);
    info_.UnderlineThickness = line(m.UnderscoreSize);
    info_.UnderlinePosition = line(m.UnderscorePosition - 1);
  }

  if (info_.Kind == 0 || info_.Kind == 1) {
    // Style is appended to the face name after a comma, so "My Font" in bold italic becomes
    // "MyFont,BoldItalic". Symbol keeps its bare name in any style.
    pdfName_ = withoutBlanks(font_.Name);
    if (font_.Name != "Symbol" && (font_.bold() || font_.italic())) {
      pdfName_ += ',';
      if (font_.bold())
        pdfName_ += "Bold";
      if (font_.italic())
        pdfName_ += "Italic";
    }
  } else {
    pdfName_ = StandardFontName(font_, info_.FixedPitch, pf, m.Weight, cp);
  }
}

const std::string& TgtPDFFont::FontFile() const {
  // A flag marks the file as read, not its contents, so an empty result is not fetched again and
  // bytes given through SetFontFile take the place of the system's.
  if (!fontFileRead_) {
    fontFileRead_ = true;
    TFontFacePtr face = GetFontFace(font_, 0, 0);
    auto bytes = FontFileBytes(*face);
    fontFile_.assign(bytes.begin(), bytes.end());
  }
  return fontFile_;
}

void TgtPDFFont::LoadCharacterMap() {
  // Map and widths come from the same bytes, so a glyph index found in cmap_ refers to the same
  // glyph in glyphWidths_.
  const std::string& file = FontFile();
  cmap_ = ReadCharacterMap(file);
  glyphWidths_ = ReadGlyphWidths(file);
}

// For text that does not pass through GlyphText. Blanks are left out, as they are there.
void TgtPDFFont::AddUsed(std::u32string_view text) {
  for (char32_t c : text)
    if (c != U' ')
      used_.insert(c);
}

std::string TgtPDFFont::GlyphText(std::u32string_view text) {
  std::string s;
  s.reserve(text.size() * 4);
  for (char32_t c : text) {
    // A character the face lacks adds nothing to the string and is not recorded, so the result can
    // be shorter than four digits per character.
    auto g = cmap_.GlyphOf(c);
    if (!g)
      continue;
    s += hex4(*g);
    if (subset_ && c != U' ')
      used_.insert(c);
    // Marks are recorded even without subsetting, because WriteComposite needs them for zero
    // widths.
    if (IsCombiningMark(c))
      marks_.insert(*g);
  }
  return s;
}

std::string TgtPDFFont::EmbeddedFile() const {
  const std::string& file = FontFile();
  if (!subset_)
    return file;
  auto sub = BuildSubsetFont(file, cmap_, used_, components_);
  // An absent subset, or one that saves no bytes, gives way to the whole file, which holds every
  // glyph under the same index.
  if (!sub || sub->size() >= file.size())
    return file;
  return *sub;
}

void WriteStreamWithLengthObject(TgtPDFObjectWriter& w, int number, std::string dict, std::string_view data,
                                 const TgtCompression& c, const TgtBasePDFCrypt* crypt) {
  // The dictionary goes out before the data is compressed and encrypted, so it names a length
  // object whose value is filled in at the end.
  int lengthNumber = w.NewObjectNumber();
  dict += "/Length\r\n" + Ref(lengthNumber);
  if (c.Enabled)
    dict += "/Filter/FlateDecode";
  dict += "\r\n";
  w.WriteObject(dict, number, false);
  // Compression comes before encryption: a reader decrypts first and then applies the filter, and
  // encrypted bytes would hardly shrink.
  std::string body = DeflateData(data, c.Level, c.Enabled);
  if (crypt)
    body = crypt->EncryptStream(body, number);
  // The object was left open by the false argument above; these writes add the stream and close
  // the object.
  w.Write("stream\r\n");
  w.Write(body);
  w.Write("\r\nendstream\r\nendobj\r\n");
  // Counts the bytes as stored, after compression and encryption.
  w.WriteObject(std::to_string(body.size()), lengthNumber, true);
}

// The last case is a composite charset on a font that is not TrueType: there is no glyph map to
// write codes from, so it gets a name and an encoding without widths, descriptor or file.
void TgtPDFFont::WriteObjects(TgtPDFFontOutput& out, int n) {
  if (simple_ && info_.Kind == 0)
    WriteSimpleTrueType(out, n);
  else if (simple_)
    WriteSimpleType1(out, n);
  else if (info_.Kind == 0)
    WriteComposite(out, n);
  else
    out.Writer->WriteObject("/Type/Font/Subtype /Type1/Name /F" + std::to_string(n) + "/BaseFont /" +
                                pdfName_ + "/Encoding /" + FontEncodingName(out.Encoding) + "\r\n",
                            info_.ObjectNumber, true);
}

// The 224 entries match the FirstChar 32 and LastChar 255 written beside them; a different array
// size would need those changed too.
static std::string widthsArray(const std::array<int, 224>& widths) {
  std::string s = "[";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i)
      s += ' ';
    s += std::to_string(widths[i]);
  }
  return s + "]";
}

void TgtPDFFont::WriteSimpleTrueType(TgtPDFFontOutput& out, int n) {
  TgtPDFObjectWriter& w = *out.Writer;
  // Exclusion overrides the embedding mode. The prefix follows out.Embedding while WriteFontFile
  // picks its bytes by subset_, so the two settings have to agree for the name to describe the
  // file.
  bool embed = out.Embedding != etfNone && !out.Excluded;
  std::string prefix = out.Embedding == etfSubset && !out.Excluded ? kSubsetPrefix : "";
  int d = w.NewObjectNumber();
  w.WriteObject("/Type /Font/Subtype /TrueType/Name /F" + std::to_string(n) + "/BaseFont /" + prefix +
                    pdfName_ + " /Encoding /" + FontEncodingName(out.Encoding) +
                    "/FirstChar 32/LastChar 255/Widths " + widthsArray(info_.Widths) + "/FontDescriptor " +
                    Ref(d) + "\r\n",
                info_.ObjectNumber, true);
  char box[96];
  // PDF wants left, bottom, right, top, which is not the order the members are declared in.
  std::snprintf(box, sizeof box, "/FontBBox[%d %d %d %d]", info_.BoxLeft, info_.BoxBottom, info_.BoxRight,
                info_.BoxTop);
  std::string desc =
      "/Type /FontDescriptor/FontName /" + prefix + pdfName_ + " /Flags " + std::to_string(info_.Flags) +
      box + "/Ascent " + std::to_string(info_.Ascent) + "/Descent " + std::to_string(info_.Descent) +
      "/CapHeight " + std::to_string(info_.CapHeight) + "/AvgWidth " + std::to_string(info_.AvgWidth) +
      "/MaxWidth " + std::to_string(info_.MaxWidth) + "/MissingWidth " + std::to_string(info_.MaxWidth) +
      "/StemH " + std::to_string(info_.StemWidth) + "/StemV " + std::to_string(info_.StemWidth) +
      "/ItalicAngle " + std::to_string(info_.ItalicAngle);
  int f = -1;
  // The number is taken just when a file follows, so the descriptor does not refer to an object
  // that is never written.
  if (embed) {
    f = w.NewObjectNumber();
    desc += "/FontFile2 " + Ref(f);
  }
  w.WriteObject(desc + "\r\n", d, true);
  if (embed)
    WriteFontFile(out, f);
}

// No font file and no subset prefix here: the reader supplies the face by its name, using the
// widths and descriptor as guidance.
void TgtPDFFont::WriteSimpleType1(TgtPDFFontOutput& out, int n) {
  TgtPDFObjectWriter& w = *out.Writer;
  int d = w.NewObjectNumber();
  w.WriteObject("/Type /Font/Subtype /Type1/Name /F" + std::to_string(n) + "/BaseFont /" + pdfName_ +
                    "/Encoding /" + FontEncodingName(out.Encoding) + "/FirstChar 32/LastChar 255/Widths " +
                    widthsArray(info_.Widths) + "/FontDescriptor " + Ref(d) + "\r\n",
                info_.ObjectNumber, true);
  char box[96];
  std::snprintf(box, sizeof box, "/FontBBox[%d %d %d %d]", info_.BoxLeft, info_.BoxBottom, info_.BoxRight,
                info_.BoxTop);
  w.WriteObject("/Type /FontDescriptor/FontName /" + pdfName_ + "/Flags " + std::to_string(info_.Flags) +
                    box + "/Ascent " + std::to_string(info_.Ascent) + "/Descent " +
                    std::to_string(info_.Descent) + "/CapHeight " + std::to_string(info_.CapHeight) +
                    "/AvgWidth " + std::to_string(info_.AvgWidth) + "/MaxWidth " +
                    std::to_string(info_.MaxWidth) + "/StemH " + std::to_string(info_.StemWidth) + "/StemV " +
                    std::to_string(info_.StemWidth) + "\r\n",
                d, true);
}

std::string TgtPDFFont::WidthRuns() const {
  std::string s;
  const std::size_t count = glyphWidths_.size();
  // Also keeps count - 1 below from wrapping around when there are no widths.
  if (count < 2)
    return s;
  auto run = [&](std::size_t first, std::size_t last) {
    s += std::to_string(first) + ' ' + std::to_string(last) + ' ' + std::to_string(glyphWidths_[first]) + ' ';
  };
  // Writes "first last width" for each stretch of equal advances. Glyph 0 is left to the default
  // width and the last glyph gets a run of its own. Widths 500, 600, 600, 700, 0 give "1 2 600 3 3
  // 700 4 4 0".
  std::size_t i = 1;
  while (i < count - 1) {
    std::size_t j = i;
    while (j + 1 < count - 1 && glyphWidths_[j + 1] == glyphWidths_[i])
      ++j;
    run(i, j);
    i = j + 1;
  }
  run(count - 1, count - 1);
  return s;
}

void TgtPDFFont::WriteComposite(TgtPDFFontOutput& out, int n) {
  TgtPDFObjectWriter& w = *out.Writer;
  // A font switched by UseComposite is embedded even under etfNone, yet exclusion still wins.
  bool embed = (out.Embedding != etfNone || mustEmbed_) && !out.Excluded;
  std::string prefix = subset_ ? kSubsetPrefix : "";
  // Taken before anything is written, since the Type0 dictionary names the map and the descendant,
  // and the descendant names the descriptor.
  int m = w.NewObjectNumber();
  int x = w.NewObjectNumber();
  int d = w.NewObjectNumber();
  w.WriteObject("/Type/Font/Subtype/Type0/Name/F" + std::to_string(n) + "/BaseFont/" + prefix + pdfName_ +
                    "/Encoding/Identity-H/ToUnicode " + Ref(m) + "/DescendantFonts [" + Ref(x) + "]\r\n",
                info_.ObjectNumber, true);
  // Both strings sit in object x, so they are encrypted under that number.
  auto str = [&](std::string_view s) {
    return "<" + HexText(out.Crypt ? out.Crypt->EncryptString(s, x) : std::string(s)) + ">";
  };
  std::string desc = "/Type/Font/Subtype/CIDFontType2/BaseFont/" + prefix + pdfName_ + "/FontDescriptor " +
                     Ref(d) + "/CIDSystemInfo\r\n<<\r\n/Registry" + str("Adobe") + "/Ordering" +
                     str("Identity") + "/Supplement 0\r\n>>\r\n";
  // Combining marks advance nothing: they are drawn over their base character.
  std::string marks;
  // In a proportional font, marks covered by glyphWidths_ already have an entry from WidthRuns,
  // and a second one would list the glyph twice. Just the marks beyond that table, or those of a
  // fixed-pitch font, are added here.
  for (std::uint16_t g : marks_)
    if (info_.FixedPitch || g >= glyphWidths_.size())
      marks += std::to_string(g) + " [0] ";
  if (!info_.FixedPitch)
    desc += "/W [" + WidthRuns() + marks + "]";
  else if (!marks.empty())
    desc += "/W [" + marks + "]";
  // A fixed-pitch face made composite for Unicode text advances by its blank, as the layout does.
  const int defaultWidth = mustEmbed_ && info_.FixedPitch && subset_ ? info_.Widths[0] : info_.MaxWidth;
  // Widths[0] is the blank, measured for a fixed-pitch font just when subsetting; without
  // subsetting MaxWidth already holds the blank's advance.
  desc += "/DW " + std::to_string(defaultWidth) + "/CIDToGIDMap/Identity";
  w.WriteObject(desc, x, true);
  char box[96];
  std::snprintf(box, sizeof box, "/FontBBox [%d %d %d %d]", info_.BoxLeft, info_.BoxBottom, info_.BoxRight,
                info_.BoxTop);
  std::string fd =
      "/Type/FontDescriptor/FontName/" + prefix + pdfName_ + "/Flags " + std::to_string(info_.Flags) + box +
      "/Ascent " + std::to_string(info_.Ascent) + "/Descent " + std::to_string(info_.Descent) +
      "/CapHeight " + std::to_string(info_.CapHeight) + "/AvgWidth " + std::to_string(info_.AvgWidth) +
      "/MaxWidth " + std::to_string(info_.MaxWidth) + "/MissingWidth " + std::to_string(info_.MaxWidth) +
      "/StemV " + std::to_string(info_.StemWidth) + "/ItalicAngle " + std::to_string(info_.ItalicAngle);
  int f = -1;
  if (embed) {
    f = w.NewObjectNumber();
    fd += "/FontFile2 " + Ref(f);
  }
  w.WriteObject(fd + "\r\n", d, true);
  if (embed)
    WriteFontFile(out, f);
  // Written even when the map is empty, because the Type0 dictionary already refers to object m.
  WriteStreamWithLengthObject(w, m, "", ToUnicodeCMap(), out.Compression, out.Crypt);
}

void TgtPDFFont::WriteFontFile(TgtPDFFontOutput& out, int number) {
  TgtPDFObjectWriter& w = *out.Writer;
  std::string file = subset_ ? EmbeddedFile() : FontFile();
  // Length1 is the size of the plain font file, before compression or encryption.
  std::string dict = "/Length1 " + std::to_string(file.size());
  if (out.Compression.Enabled) {
    WriteStreamWithLengthObject(w, number, dict, file, out.Compression, out.Crypt);
    return;
  }
  // Without compression the stored size is known before the dictionary is written, so Length is a
  // direct number. It is taken from body, as encryption can change the size.
  std::string body = out.Crypt ? out.Crypt->EncryptStream(file, number) : file;
  w.WriteObject(dict + "/Length\r\n" + std::to_string(body.size()) + "\r\n", number, false);
  w.Write("stream\r\n");
  w.Write(body);
  w.Write("\r\nendstream\r\nendobj\r\n");
}

// A character above U+FFFF is its pair of surrogates in a Unicode map.
static std::string Utf16Hex(std::uint32_t c) {
  if (c <= 0xFFFF)
    return hex4(c);
  // U+20000 leaves 0x10000: shifted by ten bits it gives 0x40, so D840, and its low bits are zero,
  // so DC00.
  c -= 0x10000;
  return hex4(0xD800 + (c >> 10)) + hex4(0xDC00 + (c & 0x3FF));
}

std::string TgtPDFFont::ToUnicodeCMap() const {
  // No map was loaded or it has no entries, so there is nothing to translate.
  if (cmap_.empty())
    return {};
  static const char* const kHeader[] = {
      "%!PS-Adobe-3.0 Resource-CMap",
      "%%DocumentNeededResources: ProcSet (CIDInit)",
      "%%IncludeResource: ProcSet (CIDInit)",
      "%%BeginResource: CMap (Identity-H)",
      "%%Title: (Identity-H Adobe Identity 0)",
      "%%Version: 10.001",
      "%%Copyright: -----------------------------------------------------------",
      "%%Copyright: Copyright 1990-2009 Adobe Systems Incorporated.",
      "%%Copyright: All rights reserved.",
      "%%Copyright:",
      "%%Copyright: Redistribution and use in source and binary forms, with or",
      "%%Copyright: without modification, are permitted provided that the",
      "%%Copyright: following conditions are met:",
      "%%Copyright:",
      "%%Copyright: Redistributions of source code must retain the above",
      "%%Copyright: copyright notice, this list of conditions and the following",
      "%%Copyright: disclaimer.",
      "%%Copyright:",
      "%%Copyright: -----------------------------------------------------------",
      "%%EndComments",
      "",
      "/CIDInit /ProcSet findresource begin",
      "",
      "12 dict begin",
      "",
      "begincmap",
      "",
      "/CIDSystemInfo 3 dict dup begin",
      "  /Registry (Adobe) def",
      "  /Ordering (Identity) def",
      "  /Supplement 0 def",
      "end def",
      "",
      "/CMapName /Identity-H def",
      "/CMapVersion 10.001 def",
      "/CMapType 1 def",
      "",
      "/XUID [1 10 25404 9999] def",
      "",
      "/WMode 0 def",
      "",
      "1 begincodespacerange",
  };
  std::string s;
  for (const char* line : kHeader) {
    s += line;
    s += "\r\n";
  }
  // Readers take this stream as the glyphs' Unicode map: the whole two-byte code space, and each
  // glyph with the character it was first mapped from (at most 100 entries per block).
  s += "<0000> <FFFF>\r\n";
  s += "endcodespacerange\r\n\r\n";
  std::vector<std::pair<std::uint16_t, std::uint32_t>> entries;
  std::set<std::uint16_t> seen;
  // glyphs and codes run in parallel, so index i pairs a glyph with its character. The whole face
  // is listed, not just the characters used. If 'A' and a later code share glyph 36, that glyph is
  // listed once, as 'A'.
  for (std::size_t i = 0; i < cmap_.glyphs.size(); ++i)
    if (seen.insert(cmap_.glyphs[i]).second)
      entries.emplace_back(cmap_.glyphs[i], cmap_.codes[i]);
  // 230 entries make blocks of 100, 100 and 30; the count before beginbfchar has to equal the
  // lines that follow.
  for (std::size_t at = 0; at < entries.size(); at += 100) {
    std::size_t n = std::min<std::size_t>(100, entries.size() - at);
    s += std::to_string(n) + " beginbfchar\r\n";
    for (std::size_t i = at; i < at + n; ++i)
      s += "<" + hex4(entries[i].first) + "> <" + Utf16Hex(entries[i].second) + ">\r\n";
    s += "endbfchar\r\n";
  }
  // The two end operators close the 12-entry dictionary and the CIDInit procedure set opened in
  // the header.
  s += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n\r\n"
       "%%EndResource\r\n%%EOF";
  return s;
}

} // namespace qb
