/*
 * Draws small documents with the BMP, JPEG and PNG engines and checks the page files left on disk.
 * Each test makes its own temporary directory, prepares an engine with a file name in it, sets
 * options before BeginDoc and looks at the result after EndDoc. The page number goes between stem
 * and extension, so "code.png" gives "code1.png". Results are checked by reading pixels back, by
 * signature bytes at known offsets, or through pngcheck, identify and djpeg.
 */
#include "ImageTestUtil.h"
#include "image/gtBMPEng.h"
#include "image/gtJPEGEng.h"
#include "image/gtPNGEng.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace qb;
using namespace imgtest;
namespace fs = std::filesystem;

namespace {

// A4 at 96 pixels per inch.
constexpr int kPageW = 794, kPageH = 1123;

TBitmap loadBmp(const fs::path& p) {
  return LoadBMP(p);
}

// The sum runs from 0 to 765. Black gives 0, while the blue page (255) and the yellow brush (510)
// stay above the limit, so only ink counts.
bool isDark(TColor c) {
  return GetRValue(c) + GetGValue(c) + GetBValue(c) < 200;
}

// The right and bottom edges are excluded: 50, 50, 130, 80 covers 80 x 30 pixels.
int darkPixels(const TBitmap& b, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      n += isDark(b.Pixel(x, y));
  return n;
}

// "WxH" of a picture as ImageMagick reads it.
std::string identifySize(const fs::path& p) {
  // The format has no newline, so the output compares directly with "794x1123". A failed run
  // returns the error text, which then shows up in the failed comparison.
  auto r = qtest::run({"identify", "-format", "%wx%h", p.string()});
  return r.exitCode == 0 ? r.out : "identify failed: " + r.err;
}

} // namespace

TEST(RasterEngine, ThreePagesGiveNumberedFilesOnly) {
  QTEST_REQUIRE_TOOL("pngcheck", "pngcheck");
  qtest::TempDir dir("raster");
  TgtPNGEngine e;
  prepare(e, (dir / "code.png").string());
  e.BeginDoc();
  for (int page = 1; page <= 3; ++page) {
    // BeginDoc already opens page 1, so NewPage comes only before pages 2 and 3.
    if (page > 1)
      e.NewPage();
    e.TextOut(40, 40, L"page " + std::to_wstring(page));
  }
  e.EndDoc();
  EXPECT_FALSE(fs::exists(dir / "code.png"));
  std::vector<std::string> expected;
  for (int i = 1; i <= 3; ++i) {
    const fs::path f = dir / ("code" + std::to_string(i) + ".png");
    expected.push_back(f.string());
    ASSERT_TRUE(fs::exists(f));
    auto r = qtest::run({"pngcheck", "-v", f.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("794 x 1123 image, 24-bit RGB"), std::string::npos) << r.out;
  }
  // Compares full paths and their order, not just the number of files.
  EXPECT_EQ(e.OutputFiles(), expected);
}

TEST(RasterEngine, PageShowsBackgroundTextAndShapes) {
  qtest::TempDir dir("raster");
  TgtBMPEngine e;
  prepare(e, (dir / "p.bmp").string());
  e.SetBackgroundColor(RGBColor(0, 0, 255));
  e.BeginDoc();
  e.Font().Name = "Courier New";
  e.Font().Size = 20;
  e.Font().Color = clBlack;
  // The brush stays in force until it is changed, so each drawing call below uses the style and
  // colour set last before it.
  e.Brush().Style = TBrushStyle::bsClear;
  e.TextOut(50, 50, L"XXXX");
  e.Brush().Style = TBrushStyle::bsSolid;
  e.Brush().Color = RGBColor(255, 255, 0);
  e.TextOut(50, 120, L"XXXX");
  e.Brush().Color = RGBColor(255, 0, 0);
  e.Rectangle(100, 200, 200, 300, true);
  e.Pen().Color = RGBColor(0, 255, 0);
  e.Pen().Width = 3;
  e.Line(300, 400, 500, 400);
  e.EndDoc();
  const TBitmap b = loadBmp(dir / "p1.bmp");
  ASSERT_EQ(b.Width(), kPageW);
  ASSERT_EQ(b.Height(), kPageH);
  EXPECT_EQ(b.Pixel(5, 5), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(150, 250), RGBColor(255, 0, 0));
  // Row 400 is the middle of the 3-pixel line, so how the width is rounded at its edges does not
  // matter.
  EXPECT_EQ(b.Pixel(400, 400), RGBColor(0, 255, 0));
  // The limit only proves that glyphs were drawn; exact counts would depend on the font at hand.
  EXPECT_GT(darkPixels(b, 50, 50, 130, 80), 50);
  // A clear brush leaves the page showing between the letters; a solid one paints the text cell.
  EXPECT_EQ(b.Pixel(51, 51), RGBColor(0, 0, 255));
  // One pixel inside the text origin (50, 120), where the cell is painted but no letter stroke is
  // expected.
  EXPECT_EQ(b.Pixel(51, 121), RGBColor(255, 255, 0));
}

TEST(RasterEngine, ScaleAndFormatsOfEveryWriter) {
  QTEST_REQUIRE_TOOL("identify", "imagemagick");
  QTEST_REQUIRE_TOOL("djpeg", "libjpeg-turbo-progs");
  qtest::TempDir dir("raster");
  TgtBMPEngine bmp;
  TgtJPEGEngine jpg;
  TgtPNGEngine png;
  TgtCustomGraphicsEngine* engines[] = {&bmp, &jpg, &png};
  for (TgtCustomGraphicsEngine* e : engines) {
    prepare(*e, (dir / ("s." + e->FileExtension())).string());
    // Only the horizontal scale changes: the page becomes 1588 wide and stays 1123 high, so
    // mixed-up axes would show.
    e->SetScaleX(2.0);
    e->BeginDoc();
    e->TextOut(40, 40, L"scaled");
    e->EndDoc();
    const fs::path f = dir / ("s1." + e->FileExtension());
    EXPECT_EQ(identifySize(f), std::to_string(2 * kPageW) + "x" + std::to_string(kPageH)) << f;
  }
  // The first PNG chunk is IHDR, whose data opens with the width as four big-endian bytes.
  EXPECT_EQ(be32(chunks(qtest::readFile(dir / "s1.png"))[0].data, 0), 2u * kPageW);
  auto r = qtest::run({"djpeg", "-pnm", (dir / "s1.jpg").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // djpeg writes P6 for a colour picture and P5 for a grey one.
  EXPECT_EQ(r.out.substr(0, 2), "P6");
}

TEST(RasterEngine, MonochromePages) {
  QTEST_REQUIRE_TOOL("djpeg", "libjpeg-turbo-progs");
  qtest::TempDir dir("raster");
  TgtBMPEngine bmp;
  TgtJPEGEngine jpg;
  for (TgtCustomGraphicsEngine* e :
       {static_cast<TgtCustomGraphicsEngine*>(&bmp), static_cast<TgtCustomGraphicsEngine*>(&jpg)}) {
    prepare(*e, (dir / ("m." + e->FileExtension())).string());
    e->SetMonochrome(true);
    // The two greys lie on either side of the middle, so 200 must turn white and the 90 of the
    // rectangle black.
    e->SetBackgroundColor(RGBColor(200, 200, 200));
    e->BeginDoc();
    e->Brush().Color = RGBColor(90, 90, 90);
    e->Rectangle(100, 100, 300, 300, true);
    e->EndDoc();
  }
  const std::string b = qtest::readFile(dir / "m1.bmp");
  // Guards the read of byte 28 below.
  ASSERT_GT(b.size(), 30u);
  EXPECT_EQ(b[28], 1); // bits per pixel
  // From a 1-bit page: one grey component holding only black and white.
  auto r = qtest::run({"djpeg", "-pnm", (dir / "m1.jpg").string()});
  // Must stop here on failure: with short output the subtraction below would wrap around.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 2), "P5");
  // Grey samples take one byte each and end the output, so the last 794 * 1123 = 891662 bytes are
  // the picture and the header needs no parsing.
  const std::string pixels = r.out.substr(r.out.size() - std::size_t(kPageW) * kPageH);
  // JPEG is lossy, so the limits leave some room instead of asking for 255 and 0.
  EXPECT_GT(std::uint8_t(pixels[5 * kPageW + 5]), 240);    // light grey became white
  EXPECT_LT(std::uint8_t(pixels[200 * kPageW + 200]), 15); // dark grey became black
}

TEST(RasterEngine, JpegQualityAndProgressiveMode) {
  qtest::TempDir dir("raster");
  // Uses a fresh engine for each call, so no setting carries over, and returns the bytes of page
  // 1: "a.jpg" is read back from "a1.jpg".
  auto encode = [&](int quality, bool progressive, const std::string& name) {
    TgtJPEGEngine e;
    prepare(e, (dir / name).string());
    e.SetQuality(quality);
    e.SetProgressiveEncoding(progressive);
    e.BeginDoc();
    // Forty lines of text give the encoder fine detail to lose. The last starts at 30 + 18 * 39 =
    // 732, still on the page.
    for (int i = 0; i < 40; ++i)
      e.TextOut(30, 30 + 18 * i, L"The quick brown fox jumps over the lazy dog");
    e.EndDoc();
    return qtest::readFile(dir / (fs::path(name).stem().string() + "1.jpg"));
  };
  const std::string best = encode(100, false, "a.jpg"), low = encode(10, false, "b.jpg"),
                    prog = encode(100, true, "c.jpg");
  EXPECT_LT(low.size() * 2, best.size());
  // In compressed scan data an FF byte is followed by a stuffed zero or a restart marker, so this
  // pair does not arise there by chance.
  EXPECT_NE(prog.find("\xFF\xC2"), std::string::npos); // progressive frame
  EXPECT_EQ(best.find("\xFF\xC2"), std::string::npos);
  // The identifier follows the start marker, the APP0 marker and the segment length, two bytes
  // each.
  EXPECT_EQ(best.substr(6, 4), "JFIF");
}

TEST(RasterEngine, NeedFileNameAndUserStream) {
  qtest::TempDir dir("raster");
  TgtPNGEngine e;
  prepare(e, (dir / "code.png").string());
  std::vector<int> pages;
  // The handler replaces the name through the reference and gives no extension; the engine adds
  // ".png" itself.
  e.OnNeedFileName = [&](TgtCustomGraphicsEngine&, std::string& name, int page) {
    pages.push_back(page);
    name = (dir / ("renamed-" + std::to_string(page))).string();
  };
  e.BeginDoc();
  e.NewPage();
  e.EndDoc();
  // One call for each page, in order, counting from 1.
  EXPECT_EQ(pages, (std::vector<int>{1, 2}));
  EXPECT_TRUE(fs::exists(dir / "renamed-2.png"));
  EXPECT_FALSE(fs::exists(dir / "code1.png"));

  TgtPNGEngine s;
  prepare(s, (dir / "stream.png").string());
  std::ostringstream out;
  // With the option and the stream both set, the page goes to the stream alone: no file appears
  // and none is listed.
  s.Preferences().SetOutputToUserStream(true);
  s.SetUserStream(&out);
  s.BeginDoc();
  s.EndDoc();
  EXPECT_EQ(out.str().substr(1, 3), "PNG");
  EXPECT_FALSE(fs::exists(dir / "stream1.png"));
  EXPECT_TRUE(s.OutputFiles().empty());
}

TEST(RasterEngine, UncreatableFileRaisesAndLeavesNothing) {
  qtest::TempDir dir("raster");
  TgtBMPEngine e;
  // The directory "missing" is never created, so the page file cannot be opened.
  prepare(e, (dir / "missing" / "code.bmp").string());
  e.BeginDoc();
  // A plain try block, because the message is compared as well as the type.
  try {
    e.EndDoc();
    FAIL() << "no error";
  } catch (const EFileCreateError& err) {
    EXPECT_STREQ(err.what(), kFileCreateErrorMessage);
  }
  // The document is closed even though EndDoc threw, and the state keeps the reason.
  EXPECT_EQ(e.DocState(), dsFileError);
  EXPECT_FALSE(e.DocumentActive());
}

namespace {

// PNG pages whose encoder fails on one page, on the worker that takes it.
class TFailingPageEngine : public TgtPNGEngine {
public:
  // Pages count from 1, so 0 makes no page fail.
  int failOn = 0;

protected:
  // The page number is compared when the encoder is asked for, not when it runs. The throwing
  // function captures nothing, so a worker can run it while the engine has moved on to another
  // page.
  TgtPageEncoder PageEncoder() const override {
    TgtPageEncoder png = TgtPNGEngine::PageEncoder();
    if (CurrentPage() != failOn)
      return png;
    return [](TBitmap&) -> std::string { throw EgtCompressionError("PNG data could not be compressed"); };
  }
};

} // namespace

// A page that fails on its worker fails the document whole: no page file and no temporary file
// stays, whatever the other workers had written, and the engine takes the next document.
TEST(RasterEngine, AnEncoderFailureOnAWorkerLeavesNoPage) {
  qtest::TempDir dir("raster");
  TFailingPageEngine e;
  prepare(e, (dir / "code.png").string());
  e.SetWorkerThreads(8);
  // Page 31 fails with many pages still to come; page 60 is the last, finished only by EndDoc. The
  // second round also starts on an engine that has just failed.
  for (int failOn : {31, 60}) {
    e.failOn = failOn;
    e.BeginDoc();
    // The whole drawing loop is inside, since the worker's error may come out of a later NewPage
    // as well as EndDoc.
    EXPECT_THROW(
        {
          for (int page = 1; page <= 60; ++page) {
            if (page > 1)
              e.NewPage();
            e.TextOut(40, 40, L"page " + std::to_wstring(page));
          }
          e.EndDoc();
        },
        EgtCompressionError);
    EXPECT_FALSE(e.DocumentActive());
    EXPECT_TRUE(fs::is_empty(dir.path())) << failOn;
  }
  e.failOn = 0;
  e.BeginDoc();
  e.TextOut(40, 40, L"again");
  e.EndDoc();
  EXPECT_TRUE(fs::exists(dir / "code1.png"));
}
