/*
 * Checks how a font request and a set of measured values become a PDF font: its kind, name,
 * descriptor flags, metrics, widths and written objects. Two helpers build the request and the
 * measurements from constants, so the expected numbers can be worked out by hand. Both go into the
 * constructor; the finished font is then read through Info(), PDFName() and WidthOf(), or through
 * the text that WriteObjects() sends to a stream.
 */
#include "pdf/gtPDFFont.h"

#include "platform/gfx/Fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace qb;

namespace {
// Heights, widths and line positions are fixed, while pitch byte, weight and character sets are
// open to the caller. The default set holds just 0, so a font asking for the symbol set or for 238
// finds no match.
TgtFontMeasurement measurement(std::uint8_t pitchAndFamily, int weight = 400,
                               std::vector<std::uint8_t> sets = {0}) {
  TgtFontMeasurement m;
  m.PitchAndFamily = pitchAndFamily;
  m.Weight = weight;
  m.Ascent = 1200;
  m.Descent = 300;
  m.AveCharWidth = 700;
  m.MaxCharWidth = 1500;
  for (int c = 0; c < 256; ++c)
    m.CharWidths[c] = 400 + c; // 1000-point advances in pixels
  m.Charsets = std::move(sets);
  m.HasOutline = true;
  m.ItalicAngle = -120;
  m.UnderscoreSize = 60;
  m.UnderscorePosition = -140;
  m.StrikeoutSize = 70;
  m.StrikeoutPosition = 400;
  return m;
}

TFont font(const char* name, TFontStyles style = 0, TFontCharset charset = ANSI_CHARSET) {
  TFont f;
  f.Name = name;
  f.Size = 10;
  f.Style = style;
  f.Charset = charset;
  return f;
}
} // namespace

TEST(PdfFont, KindNameAndFlagsFromTheMeasurement) {
  struct Case {
    const char* name;
    TFontStyles style;
    TFontCharset charset;
    // The low bit set means variable pitch, so Courier New gives flags 35 with 0x34 but 34 with
    // 0x35. Bit 0x04 marks TrueType and the high half holds the family.
    std::uint8_t pf;
    int weight;
    int kind;
    const char* pdfName;
    // Sum of the PDF descriptor bits: 1 fixed pitch, 2 serif, 4 symbolic, 8 script, 32
    // non-symbolic, 64 italic. Fixedsys in bold italic gives 64 + 32 + 2 + 1 = 99; bold adds
    // nothing.
    int flags;
  } cases[] = {
      {"Arial", fsBold | fsItalic, ANSI_CHARSET, 0x25, 700, 0, "Arial,BoldItalic", 96},
      {"Courier New", fsBold, ANSI_CHARSET, 0x34, 700, 0, "CourierNew,Bold", 35},
      {"Wingdings", fsBold, SYMBOL_CHARSET, 0x05, 700, 2, "ZapfDingbats", 4},
      {"Plotter", 0, ANSI_CHARSET, 0x0B, 400, 1, "Plotter", 32},
      {"Fixedsys", fsBold | fsItalic, ANSI_CHARSET, 0x30, 700, 2, "Courier-BoldOblique", 99},
      {"Fixedsys", 0, ANSI_CHARSET, 0x30, 400, 2, "Courier", 35},
      {"MS Serif", 0, ANSI_CHARSET, 0x11, 400, 2, "Times-Roman", 34},
      {"MS Serif", fsBold, ANSI_CHARSET, 0x11, 700, 2, "Times-Bold", 34},
      {"Symbol", 0, SYMBOL_CHARSET, 0x01, 400, 2, "Symbol", 4},
      {"MS Sans Serif", fsItalic, ANSI_CHARSET, 0x21, 400, 2, "Helvetica-Oblique", 96},
      {"Helvetica", 0, ANSI_CHARSET, 0x21, 400, 2, "Helvetica", 32},
      {"Script", 0, ANSI_CHARSET, 0x41, 400, 2, "Script", 40},
      // Names are PDF names, blanks removed and spelled as the face is asked for.
      {"Nimbus Roman", fsBold, ANSI_CHARSET, 0x01, 700, 2, "NimbusRoman", 32},
      {"Courier New", 0, ANSI_CHARSET, 0x35, 400, 0, "CourierNew", 34},
      // TrueType without the font's character set among the face's: not taken as TrueType.
      {"Arial", 0, 238, 0x25, 400, 2, "Helvetica", 32},
  };
  for (auto& c : cases) {
    TgtPDFFont f(font(c.name, c.style, c.charset), 9, false, 96, 1252, measurement(c.pf, c.weight));
    EXPECT_EQ(f.Info().Kind, c.kind) << c.name;
    EXPECT_EQ(f.PDFName(), c.pdfName) << c.name << " " << int(c.style);
    EXPECT_EQ(f.Info().Flags, c.flags) << c.name;
  }
}

TEST(PdfFont, MetricsAndWidths) {
  TgtPDFFont prop(font("Arial"), 9, false, 96, 1252, measurement(0x25));
  const TgtPDFFontInfo& i = prop.Info();
  // The division comes first and drops the remainder: 1200 / 96 is 12, times 72 gives 864, where
  // exact arithmetic would give 900.
  EXPECT_EQ(i.Ascent, 1200 / 96 * 72);
  EXPECT_EQ(i.Descent, -(300 / 96 * 72));
  EXPECT_EQ(i.AvgWidth, 700 / 96 * 72);
  EXPECT_EQ(i.MaxWidth, 1500 / 96 * 72);
  EXPECT_EQ(i.BoxLeft, -250);
  EXPECT_EQ(i.BoxTop, i.Ascent);
  EXPECT_EQ(i.BoxBottom, i.Descent);
  // Widths are scaled before they are rounded, unlike the heights: 465 * 0.75 is 348.75, so 349.
  EXPECT_EQ(prop.WidthOf('A'), static_cast<int>(std::lround((400 + 'A') * 72.0 / 96)));
  // The measured angle is in tenths of a degree.
  EXPECT_EQ(i.ItalicAngle, -12);
  EXPECT_EQ(i.StemWidth, 78);
  // Line sizes are scaled to the font's 10 points: a thickness of 0.45 rounds to 0, the strikeout
  // position comes out as 3.
  EXPECT_EQ(i.UnderlineThickness, static_cast<int>(std::lround(10 * 60 * 72.0 / 96 / 1000)));
  EXPECT_EQ(i.StrikeOutPosition, static_cast<int>(std::lround(10 * 400 * 72.0 / 96 / 1000)));
  // Fixed pitch: 600 throughout, the blank's width as the maximum.
  TgtPDFFont fixed(font("Courier New"), 9, false, 96, 1252, measurement(0x34));
  EXPECT_EQ(fixed.WidthOf('A'), 600);
  // 432 is the blank's made-up advance, 400 + 32, and gives 324.
  EXPECT_EQ(fixed.Info().MaxWidth, static_cast<int>(std::lround(432 * 72.0 / 96)));
  // Which text path a character set takes.
  EXPECT_TRUE(IsSimpleFontCharset(DEFAULT_CHARSET, 1252));
  // DEFAULT_CHARSET is judged by the code page: 1251 leads to 204, which is not simple.
  EXPECT_FALSE(IsSimpleFontCharset(DEFAULT_CHARSET, 1251));
  EXPECT_FALSE(IsSimpleFontCharset(204, 1252));
  EXPECT_EQ(DefaultCharsetOfCodePage(1251), 204);
  EXPECT_EQ(DefaultCharsetOfCodePage(1252), 0);
}

TEST(PdfFont, Type1ObjectsForFontsThatAreNotTrueType) {
  std::ostringstream out;
  TgtPDFObjectWriter w(out, 0);
  // The constructor gives the font object number 9, so the counter has to stand there for the
  // descriptor to become 10.
  w.SetCounter(9);
  TgtPDFFont f(font("MS Serif", fsItalic), 9, false, 96, 1252, measurement(0x11));
  TgtPDFFontOutput o;
  o.Writer = &w;
  o.Embedding = etfFull; // never applies to these
  f.WriteObjects(o, 3);
  std::string s = out.str();
  EXPECT_NE(s.find("9 0 obj\r\n<<\r\n/Type /Font/Subtype /Type1/Name /F3/BaseFont /Times-Italic/Encoding "
                   "/WinAnsiEncoding/FirstChar 32/LastChar 255/Widths ["),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("/FontDescriptor 10 0 R\r\n>>"), std::string::npos);
  EXPECT_NE(s.find("10 0 obj\r\n<<\r\n/Type /FontDescriptor/FontName /Times-Italic/Flags 98/FontBBox[-250 "),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("FontFile"), std::string::npos);
  EXPECT_EQ(w.Counter(), 10); // the descriptor took the next number
}
