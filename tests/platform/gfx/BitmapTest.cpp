/*
 * Checks TBitmap and its codecs by round trips: a small generated picture is encoded, read back
 * and compared, exactly where the format is lossless and within a tolerance or by size alone where
 * it is JPEG. pattern makes the input for several tests, and le32 reads a header field straight
 * from the encoded bytes, so the BMP encoder is not judged by its own decoder alone. djpeg and
 * cairo act as outside witnesses for the other formats. Tests share no state, and their files go
 * to temporary directories.
 */
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/GfxError.h"
#include "support/TestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace qb;

namespace {
// The odd width brings row padding into play: 13 pixels at 24 bits take 39 bytes, which BMP pads
// to 40. A 1-bit picture holds just two colours, so its marks are black on white, while deeper
// formats get a colour that varies with x and y, so swapped rows or columns would show.
TBitmap pattern(TPixelFormat f, int w = 13, int h = 7) {
  TBitmap b(w, h, f, clWhite);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x + y) % 3 == 0)
        b.SetPixel(x, y, f == TPixelFormat::pf1bit ? clBlack : RGBColor(x * 10, y * 30, 200));
  return b;
}
std::uint32_t le32(const std::vector<std::uint8_t>& v, std::size_t o) {
  // The top byte is widened before its shift because a value of 0x80 or more, shifted by 24 as a
  // plain int, would run into the sign bit.
  return v[o] | v[o + 1] << 8 | v[o + 2] << 16 | static_cast<std::uint32_t>(v[o + 3]) << 24;
}
} // namespace

TEST(Bitmap, BmpRoundTripsEveryPixelFormat) {
  for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    SCOPED_TRACE(static_cast<int>(f));
    TBitmap b = pattern(f);
    auto bytes = EncodeBMP(b);
    ASSERT_EQ(bytes[0], 'B');
    EXPECT_EQ(le32(bytes, 2), bytes.size());
    // The enumerator's value is the bit depth itself, so it can be compared with the header field
    // directly.
    EXPECT_EQ(bytes[28], static_cast<int>(f)); // bits per pixel
    TBitmap back = DecodeBMP(bytes);
    ASSERT_EQ(back.Width(), b.Width());
    ASSERT_EQ(back.Height(), b.Height());
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        ASSERT_EQ(back.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
  }
}

TEST(Bitmap, DamagedBmpIsRefusedWithTheCause) {
  auto bytes = EncodeBMP(pattern(TPixelFormat::pf24bit));
  // The cases fail at different depths: the first loses half of its last 40-byte stored row, the
  // second has another format's signature, and the third ends inside the header, straight after
  // the bit depth.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {"truncated bits", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 20)},
      {"not BMP", std::vector<std::uint8_t>{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"header only", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 30)},
  };
  for (auto& c : cases)
    EXPECT_THROW(DecodeBMP(c.data), EGfxError) << c.what;
  auto huge = bytes;
  // The file keeps its small size, so the decoder must refuse the width before it computes a row
  // size that no longer fits 32 bits or allocates for it.
  huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F; // width 2^31-1
  EXPECT_THROW(DecodeBMP(huge), EGfxError);

  qtest::TempDir dir;
  // The signature is right and the rest is not; the message must still name the file, which the
  // bytes alone could not supply.
  qtest::writeFile(dir / "bad.bmp", "BMnonsense");
  try {
    LoadPicture(dir / "bad.bmp");
    FAIL() << "no exception";
  } catch (const EGfxError& e) {
    EXPECT_NE(std::string(e.what()).find("bad.bmp"), std::string::npos) << e.what();
  }
  EXPECT_THROW(LoadPicture(dir / "missing.png"), EGfxError);
}

TEST(Bitmap, JpegQualityProgressiveAndGrayscale) {
  QTEST_REQUIRE_TOOL("djpeg", "libjpeg-turbo-progs");
  TBitmap b(64, 48, TPixelFormat::pf24bit, RGBColor(200, 30, 30));
  qtest::TempDir dir;
  struct Case {
    bool progressive, gray;
    // The second byte of the start-of-frame marker: C0 for baseline, C2 for progressive. Inside
    // scan data an FF is followed by 00 or a restart marker, so the search cannot hit compressed
    // pixels by chance.
    std::uint8_t sof;
  } cases[] = {{false, false, 0xC0}, {true, false, 0xC2}, {false, true, 0xC0}};
  for (const Case& c : cases) {
    auto jpg = EncodeJPEG(b, 85, c.progressive, c.gray);
    std::string s(jpg.begin(), jpg.end());
    EXPECT_NE(s.find(std::string("\xFF") + char(c.sof)), std::string::npos);
    qtest::writeFile(dir / "p.jpg", s);
    auto r = qtest::run({"djpeg", "-pnm", (dir / "p.jpg").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 2), c.gray ? "P5" : "P6");
    TBitmap back = DecodeJPEG(jpg);
    TColor px = back.Pixel(30, 20);
    // A grey picture keeps only brightness, here about 0.299*200 + 0.587*30 + 0.114*30 = 81, so
    // the original red of 200 can be expected of the colour cases alone.
    if (!c.gray) {
      EXPECT_NEAR(GetRValue(px), 200, 8);
    }
  }
  // A patterned picture is used because a flat one has almost no detail for a lower quality to
  // discard.
  EXPECT_LT(EncodeJPEG(pattern(TPixelFormat::pf24bit, 64, 64), 10).size(),
            EncodeJPEG(pattern(TPixelFormat::pf24bit, 64, 64), 100).size());
}

TEST(Bitmap, PicturesAndCairoView) {
  TBitmap b(20, 10, TPixelFormat::pf24bit, clWhite);
  {
    // The view lives in its own block so that it is gone, and its drawing finished, before the
    // bitmap's pixels are read.
    TBitmapCairoView v(b);
    cairo_t* cr = v.Context();
    cairo_set_source_rgb(cr, 0, 0, 1);
    // Whole-pixel edges covering x 5 to 9 and y 2 to 6 leave no blended border, so exact colours
    // can be compared at (7, 4) and (1, 1).
    cairo_rectangle(cr, 5, 2, 5, 5);
    cairo_fill(cr);
  }
  EXPECT_EQ(b.Pixel(7, 4), clBlue);
  EXPECT_EQ(b.Pixel(1, 1), clWhite);

  qtest::TempDir dir;
  // The caller owns the returned surface and has to destroy it.
  cairo_surface_t* s = CreateCairoSurface(b);
  cairo_surface_write_to_png(s, (dir / "p.png").c_str());
  cairo_surface_destroy(s);
  TBitmap png = LoadPicture(dir / "p.png");
  EXPECT_EQ(png.Width(), 20);
  EXPECT_EQ(png.Pixel(7, 4), clBlue);
  SaveBMP(b, dir / "p.bmp");
  EXPECT_EQ(LoadPicture(dir / "p.bmp").Pixel(7, 4), clBlue);
  qtest::writeFile(dir / "p.jpg", [&] {
    auto j = EncodeJPEG(b, 95);
    return std::string(j.begin(), j.end());
  }());
  EXPECT_EQ(LoadPicture(dir / "p.jpg").Width(), 20);

  TBitmap mono = b;
  mono.SetMonochrome(true);
  EXPECT_EQ(mono.Pixel(7, 4), clBlack);
  EXPECT_EQ(mono.Pixel(1, 1), clWhite);
}

// Colour rows handed to the encoder in the bitmap's byte order give the bytes that the picture
// converted pixel by pixel gives (a 32-bit picture with alpha still goes pixel by pixel).
TEST(Bitmap, JpegFromRowsIsJpegFromPixels) {
  // Neither side is a multiple of 8 (61 = 7*8 + 5, 37 = 4*8 + 5), so both paths must also fill the
  // partial blocks at the right and bottom edges alike.
  TBitmap alpha = pattern(TPixelFormat::pf32bit, 61, 37);
  alpha.SetHasAlpha(true);
  for (bool progressive : {false, true}) {
    const auto reference = EncodeJPEG(alpha, 90, progressive);
    EXPECT_EQ(EncodeJPEG(pattern(TPixelFormat::pf24bit, 61, 37), 90, progressive), reference);
    EXPECT_EQ(EncodeJPEG(pattern(TPixelFormat::pf32bit, 61, 37), 90, progressive), reference);
  }
}

// A PNG with clear, half-clear and opaque pixels over a colour: what shows is the colour, the mix,
// and the picture; a picture without alpha is unchanged.
TEST(Bitmap, TransparentPictureOverAColour) {
  qtest::TempDir dir;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 1);
  cairo_t* cr = cairo_create(s);
  // SOURCE stores colour and alpha as given instead of blending them. Pixel 0 is never painted and
  // stays fully clear, as cairo creates it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
  cairo_rectangle(cr, 1, 0, 1, 1);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  cairo_rectangle(cr, 2, 0, 1, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, (dir / "a.png").c_str());
  cairo_surface_destroy(s);
  const TBitmap picture = LoadPicture(dir / "a.png");
  ASSERT_TRUE(picture.HasAlpha());
  const TBitmap shown = OpaqueOver(picture, clYellow);
  EXPECT_FALSE(shown.HasAlpha());
  EXPECT_EQ(shown.Pixel(0, 0), clYellow);
  // Half blue over yellow: red and green are 0.5*0 + 0.5*255 and blue is 0.5*255 + 0.5*0, each
  // about 128. The tolerance covers rounding of the alpha and of the premultiplied colour.
  const TColor mix = shown.Pixel(1, 0);
  EXPECT_NEAR(GetRValue(mix), 128, 2);
  EXPECT_NEAR(GetGValue(mix), 128, 2);
  EXPECT_NEAR(GetBValue(mix), 128, 2);
  EXPECT_EQ(shown.Pixel(2, 0), clRed);
  const TBitmap plain = pattern(TPixelFormat::pf24bit);
  EXPECT_EQ(OpaqueOver(plain, clYellow).Pixels().size(), plain.Pixels().size());
  EXPECT_EQ(OpaqueOver(plain, clYellow).Pixel(0, 0), plain.Pixel(0, 0));
}
