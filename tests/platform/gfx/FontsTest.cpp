/*
 * Tests font lookup and measurement against fixed numbers for known faces. GetFontFace turns a
 * TFont, an optional height and a PPI into a shared face, and the tests read its metrics, widths
 * and file tables or compare them with TextSize. Lookups made without a PPI use the process-wide
 * screen setting, which one test changes and restores. Several tests ask for faces and widths from
 * many threads at once, since both are kept and filled on demand.
 */
#include "platform/gfx/Fonts.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <thread>

using namespace qb;

namespace {
TFont font(const std::string& name, int size, TFontStyles style = 0) {
  TFont f;
  f.Name = name;
  f.Size = size;
  f.Style = style;
  return f;
}
} // namespace

// Courier New 10 pt at 96 PPI as the screen gives it for the metric-compatible face:
// em 13 px, advance 8, ascent 11 + descent 4 = height 15, internal leading 2.
TEST(Fonts, CourierNewTenPointAtScreenResolution) {
  auto face = GetFontFace(font("Courier New", 10), 0, 96);
  const TFontMetrics& m = face->Metrics();
  EXPECT_TRUE(face->IsNamedMatch());
  EXPECT_EQ(face->EmHeight(), 13);
  EXPECT_EQ(m.Height, 15);
  EXPECT_EQ(m.Ascent, 11);
  EXPECT_EQ(m.Descent, 4);
  EXPECT_EQ(m.InternalLeading, 2);
  EXPECT_EQ(m.AveCharWidth, 8);
  EXPECT_EQ(m.MaxCharWidth, 8);
  EXPECT_EQ(m.Weight, FW_NORMAL);
  EXPECT_EQ(m.CharSet, ANSI_CHARSET);
  // Fixed pitch clears the inverted bit; TrueType outlines; modern family.
  EXPECT_EQ(m.PitchAndFamily, TMPF_TRUETYPE | TMPF_VECTOR | FF_MODERN);
  // Covers the printable ASCII range, 0x20 to 0x7E; in a fixed-pitch face each of them must have
  // the same advance.
  for (int c = 0x20; c < 0x7F; ++c)
    ASSERT_EQ(face->CharWidth(static_cast<std::uint8_t>(c)), 8) << char(c);
}

TEST(Fonts, TableOfFacesAndSizes) {
  struct Case {
    const char* name;
    int size, ppi;
    // The em is size*ppi/72 rounded: 8 points at 96 PPI are 10.67, so 11, and 10 points at 120 PPI
    // are 16.67, so 17.
    int em, height, widthOfA, widthOfW;
    bool fixed;
  } cases[] = {
      {"Courier New", 8, 96, 11, 12, 7, 7, true},     {"Courier New", 12, 96, 16, 18, 10, 10, true},
      {"Courier New", 10, 120, 17, 19, 10, 10, true}, {"Arial", 10, 96, 13, 15, 9, 13, false},
      {"Arial", 12, 96, 16, 17, 11, 15, false},       {"Times New Roman", 10, 96, 13, 15, 10, 13, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size) + "pt @" + std::to_string(c.ppi));
    auto face = GetFontFace(font(c.name, c.size), 0, c.ppi);
    EXPECT_TRUE(face->IsNamedMatch());
    EXPECT_EQ(face->EmHeight(), c.em);
    EXPECT_EQ(face->Metrics().Height, c.height);
    EXPECT_EQ(face->Metrics().Height, face->Metrics().Ascent + face->Metrics().Descent);
    EXPECT_EQ(face->CharWidth('A'), c.widthOfA);
    EXPECT_EQ(face->CharWidth('W'), c.widthOfW);
    // The Windows flag is named the wrong way round: a set bit means variable pitch, so fixed
    // faces are those with the bit clear.
    EXPECT_EQ((face->Metrics().PitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
  }
}

TEST(Fonts, TextSizeIsTheSumOfCharacterWidths) {
  for (const char* name : {"Arial", "Times New Roman", "Courier New"}) {
    TFont f = font(name, 10);
    auto face = GetFontFace(f);
    // The last text has two bytes above 0x7F, an accented letter and the euro of code page 1252.
    // The spaces after them end the hex escapes.
    for (std::string s : {"x", "Hello, World!", "int main(void) { return 0; }", "caf\xE9 \x80 5"}) {
      int sum = 0;
      // The byte is unsigned because a plain char may be negative above 0x7F and would then be a
      // wrong table index.
      for (unsigned char b : s)
        sum += face->CharWidth(b);
      TSize sz = TextSize(f, s);
      EXPECT_EQ(sz.cx, sum) << name << ": " << s;
      EXPECT_EQ(sz.cy, face->Metrics().Height);
    }
    // An empty text measures 1 wide and as high as a space.
    EXPECT_EQ(TextSize(f, ""), (TSize{1, TextSize(f, " ").cy}));
    EXPECT_EQ(TextSizeW(f, U"Hello").cx, TextSize(f, "Hello").cx);
  }
  // Proportional faces are not a multiple of one advance.
  EXPECT_LT(TextSize(font("Arial", 10), "iiii").cx, TextSize(font("Arial", 10), "WWWW").cx);
}

TEST(Fonts, StylesComeFromTheFamilyOrAreSynthesised) {
  auto bold = GetFontFace(font("Arial", 10, fsBold));
  EXPECT_FALSE(bold->SyntheticBold());
  EXPECT_EQ(bold->Metrics().Weight, FW_BOLD);
  // A different file shows that the family's own bold was chosen, not the regular face thickened.
  EXPECT_NE(bold->FileName(), GetFontFace(font("Arial", 10))->FileName());
  auto italic = GetFontFace(font("Times New Roman", 10, fsItalic));
  EXPECT_FALSE(italic->SyntheticItalic());
  EXPECT_TRUE(italic->Metrics().Italic);
  ASSERT_NE(italic->OutlineMetrics(), nullptr);
  // A negative angle leans to the right, as in the font's own tables.
  EXPECT_LT(italic->OutlineMetrics()->ItalicAngle, 0);
}

TEST(Fonts, UnknownFacesFallBackAndHeightOverrides) {
  auto face = GetFontFace(font("No Such Face Anywhere", 10));
  // An unknown name still gives a face that can measure text; the two match flags and the empty
  // charset list are what tell a caller that the name was not found.
  EXPECT_FALSE(face->IsExactMatch());
  EXPECT_FALSE(face->IsNamedMatch());
  EXPECT_GT(face->CharWidth('m'), 0);
  EXPECT_TRUE(FontCharsets("No Such Face Anywhere").empty());
  EXPECT_FALSE(FontCharsets("Arial").empty());
  // A LOGFONT height: negative = em height, positive = cell height.
  EXPECT_EQ(GetFontFace(font("Arial", 10), -40)->EmHeight(), 40);
  auto cell = GetFontFace(font("Arial", 10), 40);
  // A cell height has to be converted to an em height first, and rounding there may cost a pixel.
  EXPECT_NEAR(cell->Metrics().Height, 40, 1);
}

TEST(Fonts, OutlineMetricsAndFontFile) {
  // The huge size, 1000*96/72 or about 1333 pixels per em, keeps thin values such as the
  // underscore from rounding to zero.
  auto face = GetFontFace(font("Arial", 1000), 0, 96);
  const TOutlineMetrics* o = face->OutlineMetrics();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->EMSquare, 2048u);
  EXPECT_EQ(o->Panose[0], 2);
  EXPECT_GT(o->StrikeoutPosition, 0);
  EXPECT_GT(o->StrikeoutSize, 0u);
  EXPECT_GT(o->UnderscoreSize, 0);
  EXPECT_LT(o->UnderscorePosition, 0);
  EXPECT_GT(o->Ascent, 0);
  // Here the descent is signed and lies below the baseline, unlike the positive Descent in
  // Metrics.
  EXPECT_LT(o->Descent, 0);
  EXPECT_TRUE(face->IsTrueType());

  auto file = FontFileBytes(*face);
  ASSERT_GT(file.size(), 1000u);
  // The TrueType version tag contains zero bytes, so it is compared by length and not as a C
  // string.
  EXPECT_EQ(std::memcmp(file.data(), "\0\1\0\0", 4), 0);
  auto head = FontTableBytes(*face, "head");
  ASSERT_EQ(head.size(), 54u);
  // Font tables are big-endian: the bytes 08 00 make 2048, the same number as EMSquare above.
  EXPECT_EQ(head[18] << 8 | head[19], 2048); // units per em
  EXPECT_TRUE(FontTableBytes(*face, "zzzz").empty());
}

TEST(Fonts, InstalledFaceNamesAndSymbolFonts) {
  auto names = InstalledFaceNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "Liberation Mono"), names.end());
  // adjacent_find sees only neighbours, so it proves that there are no duplicates because the list
  // is sorted.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_FALSE(IsSymbolFont("Arial"));
}

TEST(Fonts, CacheIsSafeAcrossThreads) {
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, so each writes its own element and
  // nothing moves.
  std::vector<int> widths(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &widths] {
      int total = 0;
      for (int i = 0; i < 50; ++i) {
        // Two names and seven sizes, 8 to 14, give 14 different fonts, so the threads keep meeting
        // each other on the same ones, both new and already known.
        TFont f = font(i % 2 ? "Arial" : "Courier New", 8 + i % 7);
        total += TextSize(f, "The quick brown fox").cx + GetFontFace(f)->CharWidthW(U'\u20AC');
      }
      widths[t] = total;
    });
  for (auto& th : threads)
    th.join();
  for (int w : widths)
    EXPECT_EQ(w, widths[0]);
  // Both pointers are held while they are compared, so equal addresses mean one shared face.
  EXPECT_EQ(GetFontFace(font("Arial", 10)).get(), GetFontFace(font("Arial", 10)).get());
}

TEST(Fonts, ScreenPpiSetting) {
  // The setting belongs to the whole process; it is put back below so that other tests measure as
  // before.
  int old = ScreenPPI();
  SetScreenPPI(144);
  EXPECT_EQ(ScreenPPI(), 144);
  EXPECT_DOUBLE_EQ(PixelsPerPoint(), 2.0);
  EXPECT_EQ(LogFontOf(font("Arial", 10)).Height, -20);
  SetScreenPPI(old);
  // The size must survive rounding both ways: at 96 PPI, 11 points become 14.67, so 15 pixels, and
  // those are 11.25 points, so 11 again.
  EXPECT_EQ(FontOfLogFont(LogFontOf(font("Arial", 11, fsBold))).Size, 11);
  EXPECT_TRUE(FontOfLogFont(LogFontOf(font("Arial", 11, fsBold))).bold());
}

// Wide advances come from tables filled as characters are asked for, from several threads at
// once; each must be the advance the byte table gives for the same character.
TEST(Fonts, WideWidthsAgreeWithByteWidthsAcrossThreads) {
  for (const char* name : {"Arial", "Times New Roman", "Courier New"}) {
    auto face = GetFontFace(font(name, 23, fsItalic)); // a face no other test has measured
    std::vector<std::vector<int>> seen(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
      threads.emplace_back([&, t] {
        // Even-numbered threads ask for every character and odd-numbered ones for every second, so
        // the tables are filled in differing orders. That is why results are compared with thread
        // 0 or 1 according to parity.
        for (char32_t c = 0; c < 0x2200; c += 1 + static_cast<char32_t>(t % 2))
          seen[t].push_back(face->CharWidthW(c));
      });
    for (auto& th : threads)
      th.join();
    for (std::size_t t = 2; t < seen.size(); ++t)
      EXPECT_EQ(seen[t], seen[t % 2]) << name;
    for (int b = 0x20; b < 256; ++b)
      EXPECT_EQ(face->CharWidthW(face->CharOfByte(static_cast<std::uint8_t>(b))),
                face->CharWidth(static_cast<std::uint8_t>(b)))
          << name << " byte " << b;
    EXPECT_EQ(face->CharWidthW(U'\u20AC'), face->CharWidth(0x80)) << name; // the euro of 1252
    // This character is the first one past the range the threads asked for, so its width is looked
    // up only now.
    EXPECT_GT(face->CharWidthW(U'\u2200'), 0) << name;
  }
}

// A size FreeType refuses (a damaged metafile's) leaves cairo's face in error for good; the next
// text on the same thread gets a working face again.
TEST(Fonts, ADrawingFaceRefusedOnceDrawsAgain) {
  TFont f;
  f.Name = "Courier New";
  f.Size = 10;
  const TFontFacePtr face = GetFontFace(f, 0, 96);
  auto inkAfterDrawing = [&](double size) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    cairo_t* c = cairo_create(s);
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    cairo_set_source_rgb(c, 0, 0, 0);
    // The face is asked for again at each drawing; that is what lets a broken one be replaced,
    // where a pointer kept from before would stay in error.
    cairo_set_font_face(c, face->CairoFace());
    cairo_set_font_size(c, size);
    cairo_glyph_t g{face->GlyphIndex(U'W'), 5, 30};
    cairo_show_glyphs(c, &g, 1);
    cairo_destroy(c);
    // Pending drawing must reach the surface's memory before the bytes are read directly.
    cairo_surface_flush(s);
    // Ink is the number of bytes that are no longer 0xFF after painting the page white.
    int ink = 0;
    const unsigned char* d = cairo_image_surface_get_data(s);
    for (int i = 0; i < cairo_image_surface_get_stride(s) * 40; ++i)
      ink += d[i] != 0xFF;
    cairo_surface_destroy(s);
    return ink;
  };
  ASSERT_GT(inkAfterDrawing(20), 0);
  // Only the error this size causes matters, so its result is not used.
  inkAfterDrawing(1e9);
  EXPECT_GT(inkAfterDrawing(20), 0);
}
