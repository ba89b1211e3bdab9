/*
 * Compares text drawn from kept glyph masks with text drawn by cairo, byte for byte on image
 * surfaces. prepare sets matrix, clip, font and colour on a context and places the glyphs; drawn
 * then sends the same glyphs through one path or the other and returns the page's bytes.
 * CanDrawGlyphMasks says beforehand whether a context is fit for masks, and the last test goes
 * through contexts that are not. The thread test uses only the mask path and checks it against a
 * later single-threaded drawing.
 */
#include "platform/gfx/GlyphMasks.h"
#include "platform/gfx/FontFallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace qb;

namespace {

TFontFacePtr face(const char* name, int size, bool bold = false, bool italic = false) {
  TFont f;
  f.Name = name;
  f.Size = size;
  f.Style = (bold ? fsBold : 0) | (italic ? fsItalic : 0);
  return GetFontFace(f, 0, 96);
}

// Owns a white page and its context for the length of a scope. The surface member comes first
// because members are initialised in that order and the context is created from it.
struct Surface {
  cairo_surface_t* s;
  cairo_t* cr;
  Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(s)) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  std::vector<unsigned char> Bytes() {
    // Drawing still pending has to be written out before the memory is read.
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    return {d, d + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s)};
  }
};

struct Drawing {
  TFontFacePtr face;
  cairo_matrix_t ctm;
  double fontScaleX = 1;
  bool clip = false;
};

// Sets up cr as the metafile player does for a text run and returns the run's glyphs.
std::vector<cairo_glyph_t> prepare(cairo_t* cr, const Drawing& d, std::u32string_view text, double x0) {
  cairo_set_matrix(cr, &d.ctm);
  // The clip is given in device pixels, so the matrix is set to identity while the rectangles are
  // added. The path is not part of what cairo_save keeps, so it outlives the restore and can then
  // be clipped to. Its whole-pixel edges matter, as masks are refused for a clip that cuts through
  // pixels.
  if (d.clip) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, 10, 3, 180, 40);
    cairo_rectangle(cr, 200, 0, 30, 33);
    cairo_restore(cr);
    cairo_clip(cr);
  }
  cairo_set_font_face(cr, d.face->CairoFace());
  cairo_matrix_t fm;
  const double size = d.face->EmHeight();
  cairo_matrix_init(&fm, size * d.fontScaleX, 0, 0, size, 0, 0);
  cairo_set_font_matrix(cr, &fm);
  // Three different channel values make a mistake in blending or channel order visible, which
  // black would hide.
  cairo_set_source_rgb(cr, 0.1, 0.2, 0.7);
  std::vector<cairo_glyph_t> glyphs;
  double x = x0;
  for (char32_t c : text) {
    glyphs.push_back({d.face->GlyphIndex(c), x, 30.0});
    // The extra 0.37 moves each glyph to another sub-pixel position: after a start at 12 the
    // fractions run 0, 0.37, 0.74, 0.11.
    x += d.face->CharWidthW(c) + 0.37;
  }
  return glyphs;
}

std::vector<unsigned char> drawn(const Drawing& d, std::u32string_view text, double x0, bool masks) {
  Surface page(420, 160);
  auto glyphs = prepare(page.cr, d, text, x0);
  if (masks) {
    EXPECT_TRUE(CanDrawGlyphMasks(page.cr));
    ShowGlyphsFromMasks(page.cr, *d.face, glyphs);
  } else {
    cairo_show_glyphs(page.cr, glyphs.data(), static_cast<int>(glyphs.size()));
  }
  return page.Bytes();
}

cairo_matrix_t matrix(double scale, double degrees, double tx, double ty, bool flipY = false) {
  cairo_matrix_t m;
  const double a = degrees * M_PI / 180;
  // The flip negates the second column, so y grows upwards: with scale 0.8 and ty 120, the
  // baseline at y 30 lands on device row 120 - 24 = 96.
  cairo_matrix_init(&m, scale * std::cos(a), scale * std::sin(a), -scale * std::sin(a) * (flipY ? -1 : 1),
                    scale * std::cos(a) * (flipY ? -1 : 1), tx, ty);
  return m;
}

} // namespace

// A run drawn from the kept masks gives the very pixels cairo draws itself, whatever the face,
// synthesis, scale, rotation, sub-pixel position and clip.
TEST(GlyphMasks, RunsMatchCairoPixelForPixel) {
  const std::u32string latin = U"Quick {fox} jumps; 0xBEEF != 42 \u00E9\u00E8\u00E7 WMW iil";
  const std::u32string cjk = U"\u6F22\u5B57\u304B\u306A\uAC00\uB098\u3001\u3002";
  const TFontFacePtr mono = face("Courier New", 10), monoBold = face("Courier New", 10, true, true);
  const TFontFacePtr sans = face("Arial", 13);
  const TFontFacePtr cjkFace = FallbackFace(*mono, U'\u6F22');
  // The face is dereferenced for each CJK case, so without an installed fallback the test must
  // stop here.
  ASSERT_TRUE(cjkFace);
  struct Case {
    const char* name;
    Drawing d;
    // Points at one of the two strings above, which outlive the table.
    const std::u32string* text;
  };
  const Case cases[] = {
      {"mono", {mono, matrix(1, 0, 0, 0)}, &latin},
      {"bold italic", {monoBold, matrix(1, 0, 0.5, 0.25)}, &latin},
      {"sans scaled", {sans, matrix(1.37, 0, 3.3, 0.7), 1.2}, &latin},
      {"rotated", {sans, matrix(1, 30, 60, 0)}, &latin},
      {"flipped", {mono, matrix(0.8, 0, 0, 120, true)}, &latin},
      {"clipped", {mono, matrix(1, 0, 0, 0), 1, true}, &latin},
      {"cjk", {cjkFace, matrix(1, 0, 0.5, 0)}, &cjk},
      {"cjk rotated", {cjkFace, matrix(1.5, -15, 20, 60)}, &cjk},
  };
  for (const Case& k : cases)
    for (double x0 : {12.0, 12.25, 12.5, 12.75}) {
      SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(x0));
      const auto mine = drawn(k.d, *k.text, x0, true), cairos = drawn(k.d, *k.text, x0, false);
      ASSERT_EQ(mine.size(), cairos.size());
      EXPECT_TRUE(mine == cairos);
      // Two blank pages would also be equal, so the result is compared with an untouched one as
      // well.
      EXPECT_NE(mine, Surface(420, 160).Bytes()) << "something was drawn";
    }
}

// Page threads drawing thousands of distinct CJK glyphs at once all finish (cairo's shared glyph
// cache once locked two such threads for good) and draw what one thread draws alone.
TEST(GlyphMasks, ThreadsDrawingManyGlyphsAtOnceFinishAndAgree) {
  const TFontFacePtr mono = face("Courier New", 9);
  const TFontFacePtr cjkFace = FallbackFace(*mono, U'\u4E00');
  ASSERT_TRUE(cjkFace);
  auto page = [&](int part) {
    Surface s(1200, 400);
    for (int line = 0; line < 12; ++line) {
      std::u32string text;
      // A page has 12*60 = 720 different characters, and parts start 1500 apart, so the four parts
      // do not overlap: the last covers offsets 4500 to 5219, still below 6000.
      for (int i = 0; i < 60; ++i)
        text.push_back(static_cast<char32_t>(0x4E00 + (part * 1500 + line * 60 + i) % 6000));
      cairo_save(s.cr);
      // Each line gets its own absolute matrix, shifted down by 30 per line, so offsets do not add
      // up.
      Drawing d{cjkFace, matrix(1, 0, 0, line * 30.0)};
      auto glyphs = prepare(s.cr, d, text, 5);
      ShowGlyphsFromMasks(s.cr, *cjkFace, glyphs);
      cairo_restore(s.cr);
    }
    return s.Bytes();
  };
  constexpr int kThreads = 8;
  std::vector<std::vector<unsigned char>> together(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { together[t] = page(t % 4); });
  for (auto& t : threads)
    t.join();
  // The reference page is drawn here on the main thread, after all the others have been joined.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(together[t] == page(t % 4)) << "thread " << t;
}

// Targets other than pixel surfaces keep cairo's own glyphs: a vector page keeps text as text.
TEST(GlyphMasks, OnlyPixelTargetsTakeMasks) {
  Surface rgb(10, 10);
  EXPECT_TRUE(CanDrawGlyphMasks(rgb.cr));
  // The left and right edges fall at 1.5 and 6.5, halfway through a pixel.
  cairo_rectangle(rgb.cr, 1.5, 2, 5, 5);
  cairo_clip(rgb.cr);
  EXPECT_FALSE(CanDrawGlyphMasks(rgb.cr)) << "a clip across pixels";
  // The clip is removed so that the next refusal can come from the operator alone.
  cairo_reset_clip(rgb.cr);
  cairo_set_operator(rgb.cr, CAIRO_OPERATOR_XOR);
  EXPECT_FALSE(CanDrawGlyphMasks(rgb.cr));
  cairo_surface_t* rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(rec);
  EXPECT_FALSE(CanDrawGlyphMasks(cr));
  cairo_destroy(cr);
  cairo_surface_destroy(rec);
  // Being an image surface is not enough: this one holds only alpha and no colour, and is refused
  // too.
  cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 10, 10);
  cr = cairo_create(a8);
  EXPECT_FALSE(CanDrawGlyphMasks(cr));
  cairo_destroy(cr);
  cairo_surface_destroy(a8);
}
