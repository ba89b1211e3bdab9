/*
 * Draws shapes, clips, pictures and backgrounds through a document engine and checks the PDF that
 * comes out. A test sets up a Doc, calls begin(), draws or adds items, and takes the finished file
 * from end(). It then searches the page's content stream for exact operators, runs qpdf over the
 * file, or renders it and samples pixels. Coordinates go in as pixels at 96 per inch with y down
 * and come out as points with y up on a page 600 points high, so pixel (x, y) becomes (0.75x, 600
 * - 0.75y).
 */
#include "PdfTestDoc.h"

#include "platform/gfx/Bitmap.h"

#include <sstream>

using namespace qb;
using namespace pdftest;

namespace {

struct Gray {
  int w = 0, h = 0;
  std::string pixels;
  int at(int x, int y) const {
    return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * w + x]);
  }
};

// The page rendered by poppler at 96 dpi (one pixel per layout pixel), in colour.
struct Rgb {
  int w = 0, h = 0;
  std::string pixels;
  TColor at(int x, int y) const {
    // Rows run from the top without padding, three bytes to a pixel in the order red, green, blue.
    std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
    return RGBColor(pixels[i], pixels[i + 1], pixels[i + 2]);
  }
};

Rgb render(const Doc& doc) {
  // Call it after end(), since it reads the finished file. The singlefile option renders one page
  // and leaves the page number out of the name, hence page.ppm.
  qtest::RunResult r =
      qtest::run({"pdftoppm", "-r", "96", "-singlefile", doc.path(), (doc.dir / "page").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A message from poppler counts as a failure even when it exits with 0.
  EXPECT_EQ(r.err, "");
  std::string ppm = qtest::readFile(doc.dir / "page.ppm");
  std::istringstream head(ppm);
  std::string magic;
  int maxv;
  Rgb img;
  head >> magic >> img.w >> img.h >> maxv;
  // Exactly one whitespace byte separates the maximum value from the pixels. Skipping more would
  // swallow pixel bytes that happen to look like blanks.
  img.pixels = ppm.substr(static_cast<std::size_t>(head.tellg()) + 1);
  return img;
}

std::string content(const std::string& pdf) {
  // Object 7 holds the page content in these documents. The 8 skips the word stream and its line
  // end. The bytes come back as stored, so a text search needs an uncompressed stream.
  auto a = pdf.find("7 0 obj");
  auto s = pdf.find("stream\r\n", a) + 8;
  return pdf.substr(s, pdf.find("\r\nendstream", s) - s);
}

// The tolerance applies to each channel by itself and allows for smoothed edges and JPEG loss.
bool near(TColor a, TColor b, int tol = 40) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

} // namespace

TEST(PdfShapes, ClipKeepsItsStateOpenAndShapesInsideItSkipTheirOwn) {
  Doc doc;
  doc.begin();
  auto clip = std::make_unique<TgtClipItem>();
  clip->CombineMode = rcmCopy;
  clip->Rects = {TRect{10, 10, 110, 60}};
  doc.engine.AddItem(std::move(clip));
  doc.engine.Brush() = TBrush{clRed, TBrushStyle::bsSolid};
  // Pixels 20..80 by 20..40 become a rectangle at x 15 and y 600 - 30 = 570, 45 points wide and 15
  // high.
  doc.engine.Rectangle(20, 20, 80, 40, true);
  auto reset = std::make_unique<TgtClipItem>();
  // The reset ends the clip's state, which is why a Q is expected ahead of the second rectangle.
  reset->Reset = true;
  doc.engine.AddItem(std::move(reset));
  doc.engine.Rectangle(20, 100, 80, 140, true);
  std::string c = content(doc.end());
  EXPECT_NE(
      c.find(" q  7.5000 592.5000 m \r\n82.5000 592.5000 l \r\n82.5000 555.0000 l \r\n7.5000 555.0000 l \r\n"
             "7.5000 592.5000 l \r\n W* n \r\n"),
      std::string::npos)
      << c;
  // Inside the clip: no q/Q of its own; after the reset: bracketed.
  EXPECT_NE(c.find(" W* n \r\n\r\n1.0000 0.0000 0.0000 rg 15.0000 570.0000 45.0000 15.0000 re f "),
            std::string::npos)
      << c;
  EXPECT_NE(c.find(" Q \r\n\r\nq\r\n1.0000 0.0000 0.0000 rg 15.0000 495.0000 45.0000 30.0000 re f "),
            std::string::npos)
      << c;
}

TEST(PdfShapes, PensByStyleAndWidth) {
  Doc doc;
  doc.begin();
  // Pen widths are scaled by 0.75, so 4 gives 3.0000 w. The inside-frame case expects the width
  // right after q, with no dash array between them.
  struct Case {
    TPenStyle style;
    int width;
    const char* text;
  } cases[] = {{TPenStyle::psSolid, 0, "[]0 d 0.0000 w 0.0000 0.0000 0.0000 RG "},
               {TPenStyle::psDash, 4, "[16 8]0 d 3.0000 w "},
               {TPenStyle::psDot, 1, "[3 4]0 d 0.7500 w "},
               {TPenStyle::psDashDot, 1, "[8 4 2 4]0 d "},
               {TPenStyle::psDashDotDot, 1, "[8 4 2 4 2 8]0 d "},
               {TPenStyle::psInsideFrame, 2, "\r\nq 1.5000 w "}};
  int y = 20;
  for (auto& c : cases) {
    doc.engine.Pen() = TPen{clBlack, c.width, c.style};
    doc.engine.Line(10, y, 200, y);
    y += 10;
  }
  doc.engine.Pen() = TPen{clBlack, 3, TPenStyle::psClear};
  // At y 300 the line would start at height 600 - 225 = 375. No other line here uses that height,
  // so a missing move proves that this one was left out.
  doc.engine.Line(10, 300, 200, 300);
  std::string pdf = doc.end();
  std::string c = content(pdf);
  for (auto& cs : cases)
    EXPECT_NE(c.find(cs.text), std::string::npos) << cs.text << "\n" << c;
  EXPECT_EQ(c.find("375.0000 m"), std::string::npos) << "a clear pen draws nothing";
}

TEST(PdfShapes, EveryShapeGivesAValidPage) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  Doc doc;
  doc.begin();
  TgtCustomDocumentEngine& e = doc.engine;
  e.Pen() = TPen{clNavy, 2, TPenStyle::psSolid};
  e.Brush() = TBrush{clYellow, TBrushStyle::bsSolid};
  e.Rectangle(20, 20, 120, 80, true);
  e.RoundRect(140, 20, 240, 80, 20, 20, true);
  e.Ellipse(260, 20, 360, 80, true);
  e.Arc(20, 100, 120, 160, 120, 130, 20, 130);
  e.Pie(140, 100, 240, 160, 240, 130, 190, 100, true);
  e.Chord(260, 100, 360, 160, 360, 130, 260, 130, true);
  e.Polygon({{20, 200}, {120, 200}, {70, 260}}, true);
  e.Polyline({{140, 200}, {240, 260}, {240, 200}});
  e.PolyBezier({{260, 200}, {300, 160}, {320, 300}, {360, 200}});
  e.Brush() = TBrush{clGreen, TBrushStyle::bsDiagCross};
  e.Rectangle(20, 300, 120, 360, true);
  e.Brush() = TBrush{clBlue, TBrushStyle::bsHorizontal};
  e.Ellipse(140, 300, 240, 360, true);
  std::string pdf = doc.end();
  expectQpdfClean(doc.path());
  // Hatches become tiling patterns named in the shared resources.
  EXPECT_NE(pdf.find("/ColorSpace <</CSP [/Pattern /DeviceRGB]>>\r\n/Pattern <</PDC "), std::string::npos);
  // Paint type 2 keeps the colour out of the tile, so the colour has to be given where the pattern
  // is used.
  EXPECT_NE(pdf.find("/PaintType 2\r\n/TilingType 1\r\n/BBox [0 0 5 5]"), std::string::npos);
  // A diamond that touches the middle of each side of the tile: set side by side, the diamonds
  // join into crossing diagonals.
  EXPECT_NE(pdf.find("2 J 2 j 0.3 w 2.5 0 m 5 2.5 l 2.5 5 l 0 2.5 l s"), std::string::npos);
  Rgb img = render(doc);
  EXPECT_TRUE(near(img.at(70, 50), clYellow)) << std::hex << img.at(70, 50);   // filled rectangle
  EXPECT_TRUE(near(img.at(310, 50), clYellow)) << std::hex << img.at(310, 50); // ellipse centre
  EXPECT_TRUE(near(img.at(70, 220), clYellow)) << std::hex << img.at(70, 220); // triangle
  // The pen is 2 pixels wide and centred on x 20. The wider tolerance allows for smoothing at this
  // thin edge.
  EXPECT_TRUE(near(img.at(20, 50), clNavy, 60)) << std::hex << img.at(20, 50); // rectangle edge
  EXPECT_TRUE(near(img.at(5, 5), clWhite));                                    // background
}

TEST(PdfShapes, PicturesInEveryOutputFormat) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  TBitmap bmp(40, 20, TPixelFormat::pf24bit, clWhite);
  // Only the left half turns black, so a mirrored picture would fail the pixel checks below.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      bmp.SetPixel(x, y, clBlack);
  for (TgtOutputImageFormat f : {ifBMP, ifJPEG, ifCCITT3, ifCCITT4}) {
    for (bool compress : {true, false}) {
      Doc doc;
      doc.engine.Compression.Enabled = compress;
      doc.engine.ImageSettings().SetOutputImageFormat(f);
      doc.begin();
      doc.engine.StretchDrawImage(TRectD{100, 100, 180, 140}, TgtGraphic::FromBitmap(bmp));
      doc.engine.StretchDrawImage(TRectD{100, 200, 180, 240}, TgtGraphic::FromBitmap(bmp));
      std::string pdf = doc.end();
      expectQpdfClean(doc.path());
      EXPECT_NE(pdf.find("/Subtype/Image/Name/Img"), std::string::npos);
      // Only the BMP format depends on the compress flag; JPEG and CCITT data have a compression
      // of their own. K is -1 for Group 4 and 0 for one-dimensional Group 3. Columns and rows are
      // the bitmap's 40 by 20, not the drawn size.
      const char* entries =
          f == ifCCITT4   ? "/BitsPerComponent 1/Filter[/CCITTFaxDecode]/ColorSpace/DeviceGray "
                            "/DecodeParms [<</K -1 /Columns 40 /Rows 20 >>]"
          : f == ifCCITT3 ? "/BitsPerComponent 1/Filter[/CCITTFaxDecode]/ColorSpace/DeviceGray "
                            "/DecodeParms [<</K 0 /Columns 40 /Rows 20 >>]"
          : f == ifJPEG   ? "/BitsPerComponent 8/Filter/DCTDecode/ColorSpace/DeviceRGB"
          : compress      ? "/BitsPerComponent 8/Filter/FlateDecode/ColorSpace/DeviceRGB"
                          : "/BitsPerComponent 8/ColorSpace/DeviceRGB";
      EXPECT_NE(pdf.find(entries), std::string::npos) << pdf.substr(pdf.find("/Subtype/Image"), 200);
      Rgb img = render(doc);
      // Left half black, right half white, stretched to 80 x 40 at (100, 100) and (100, 200).
      for (int top : {100, 200}) {
        // The sample points lie in the middle of each half, 20 pixels from the seam at x 140, so
        // blurring at the seam does not reach them.
        EXPECT_TRUE(near(img.at(120, top + 20), clBlack))
            << int(f) << " " << std::hex << img.at(120, top + 20);
        EXPECT_TRUE(near(img.at(160, top + 20), clWhite))
            << int(f) << " " << std::hex << img.at(160, top + 20);
      }
      EXPECT_TRUE(near(img.at(90, 120), clWhite));
    }
  }
}

namespace {
// One page on yellow with the picture tiled over it; the PDF.
std::string tiledOnYellow(Doc& doc, const TBitmap& tile) {
  doc.engine.SetBackgroundColor(clYellow);
  doc.engine.SetBackgroundImage(std::make_shared<TgtGraphic>(TgtGraphic::FromBitmap(tile)));
  doc.engine.SetBackgroundDisplayType(dtTile);
  doc.begin();
  // A second page lets a test see whether both pages share one picture object.
  doc.engine.NewPage();
  return doc.end();
}
} // namespace

TEST(PdfShapes, BackgroundColourAndTiledPicture) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  TBitmap tile(20, 20, TPixelFormat::pf24bit, clRed);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      tile.SetPixel(x, y, clBlue);
  Doc doc;
  std::string pdf = tiledOnYellow(doc, tile);
  expectQpdfClean(doc.path());
  // The whole page of 450 by 600 points is a single rectangle filled with the pattern, so the tile
  // is not drawn piece by piece.
  EXPECT_NE(pdf.find("/CSP cs /PI scn n 0.0000 0.0000 450.0000 600.0000 re f"), std::string::npos);
  EXPECT_NE(pdf.find("/Pattern <</PI "), std::string::npos);
  // One picture object for both pages.
  std::size_t images = 0;
  for (auto p = pdf.find("/Name/Img0"); p != std::string::npos; p = pdf.find("/Name/Img0", p + 1))
    ++images;
  EXPECT_EQ(images, 1u);
  Rgb img = render(doc);
  // The tile is 20 points (about 27 pixels) square, blue above red, repeated over the page.
  int blue = 0, red = 0;
  // A page of 600 by 800 pixels sampled at every seventh pixel gives 86 * 115 = 9890 points, about
  // half of each colour, so a limit of 1000 leaves ample room.
  for (int y = 0; y < img.h; y += 7)
    for (int x = 0; x < img.w; x += 7) {
      blue += near(img.at(x, y), clBlue);
      red += near(img.at(x, y), clRed);
    }
  EXPECT_GT(blue, 1000);
  EXPECT_GT(red, 1000);
}

// A picture with clear parts shows the page's colour through them, not black.
TEST(PdfShapes, TransparentBackgroundPictureShowsThePageColour) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  TBitmap picture(40, 40, TPixelFormat::pf32bit);
  picture.SetHasAlpha(true);
  // The top byte is alpha, followed by red, green and blue: 0 is fully clear and 0xFF0000FF is
  // opaque blue. The clear pixels hold black as their colour, so a lost alpha channel would show
  // up as black.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      reinterpret_cast<std::uint32_t*>(picture.ScanLine(y))[x] = y < 20 ? 0u : 0xFF0000FFu;
  Doc doc;
  tiledOnYellow(doc, picture);
  Rgb img = render(doc);
  int yellow = 0, blue = 0, black = 0;
  for (int y = 0; y < img.h; y += 5)
    for (int x = 0; x < img.w; x += 5) {
      yellow += near(img.at(x, y), clYellow);
      blue += near(img.at(x, y), clBlue);
      black += near(img.at(x, y), clBlack);
    }
  EXPECT_GT(yellow, 1000);
  EXPECT_GT(blue, 1000);
  // Smoothed borders between yellow and blue come out mid-grey, which is outside the tolerance
  // around black.
  EXPECT_EQ(black, 0);
}

TEST(PdfShapes, PathItemsFillAndClip) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  Doc doc;
  doc.begin();
  // Each path item carries its own brush and pen, so the green of the fill comes from here and not
  // from the engine. With a clear pen there is no outline to stroke.
  auto path = [&](std::uint8_t op, bool alternate = false) {
    auto p = std::make_unique<TgtPathItem>();
    p->Operation = op;
    p->FillModeAlternate = alternate;
    p->Brush = TBrush{clGreen, TBrushStyle::bsSolid};
    p->Pen = TPen{clBlack, 1, TPenStyle::psClear};
    doc.engine.AddItem(std::move(p));
  };
  path(poBeginPath);
  // Between the begin and end items the polygon only adds its outline to the path. The paint
  // operator comes from the fill item.
  doc.engine.Polygon({{20, 20}, {120, 20}, {70, 90}}, false);
  path(poCloseFigure);
  path(poEndPath);
  // The alternate fill mode is what turns the operator into the even-odd f*.
  path(poFillPath, true);
  path(poBeginPath);
  doc.engine.Rectangle(200, 20, 300, 90, false);
  path(poEndPath);
  path(poSelectClipPath);
  auto eof = std::make_unique<TgtEOFItem>();
  doc.engine.AddItem(std::move(eof));
  std::string c = content(doc.end());
  // The middle byte of clGreen is 128, and 128 / 255 gives 0.5020. The corner (70, 90) becomes
  // (52.5, 532.5).
  EXPECT_NE(
      c.find("0.0000 0.5020 0.0000 rg\r\n15.0000 585.0000 m 90.0000 585.0000 l 52.5000 532.5000 l h f*\r\n"),
      std::string::npos)
      << c;
  // The clip sits in a saved state of its own. Q takes it away again, and a new state is opened
  // directly behind it.
  EXPECT_NE(c.find("\r\n q \r\n150.0000 532.5000 75.0000 52.5000 re  W* n \r\n Q  q "), std::string::npos)
      << c;
  expectQpdfClean(doc.path());
}

namespace {
// Depth of the q/Q operators of a content stream at its end; -1 when a Q closed the page's own
// state (the first q) before the stream's last operator.
int SaveDepth(const std::string& content) {
  // Splitting at blanks is enough because these pages hold no text; a lone q inside a string would
  // be counted as an operator.
  std::istringstream in(content);
  std::vector<std::string> ops;
  for (std::string op; in >> op;)
    ops.push_back(op);
  int depth = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    depth += ops[i] == "q" ? 1 : ops[i] == "Q" ? -1 : 0;
    // Depth 0 is allowed only at the last operator. q q Q Q ends at 0, but q Q q Q returns -1 at
    // its second token, because the rest would run outside the page's state. A stream that does
    // not begin with q fails the same way.
    if (depth < 0 || (depth == 0 && i + 1 < ops.size()))
      return -1;
  }
  return depth;
}
} // namespace

// Every graphics state a clip opens is closed once, and no clip closes the page's own state.
TEST(PdfShapes, ClipsOpenAndCloseTheirOwnStates) {
  enum TStep { pathClip, pathClipIntersect, rectClip, twoRectClip, reset, eof, line };
  // The cases cover nested clips, path and rectangle clips together, drawing after a clip has
  // ended, and clips still open when the page ends, which the end of the page has to close.
  const std::vector<std::vector<TStep>> cases = {
      {pathClip, eof},
      {pathClip, eof, pathClip, line, eof},
      {pathClip, pathClipIntersect, eof, pathClip},
      {rectClip, twoRectClip, twoRectClip, reset, line},
      {rectClip, twoRectClip, eof, line},
      {rectClip, pathClip, eof},
      {pathClip},
  };
  for (const auto& steps : cases) {
    Doc doc;
    doc.begin();
    for (TStep step : steps) {
      if (step == pathClip || step == pathClipIntersect) {
        // The order matters: the rectangle has to fall between begin and end to become the path,
        // and only a finished path can be selected as the clip.
        for (std::uint8_t op : {poBeginPath, poEndPath, poSelectClipPath}) {
          auto p = std::make_unique<TgtPathItem>();
          p->Operation = op;
          p->RegionMode = step == pathClip ? rcmCopy : rcmAnd;
          doc.engine.AddItem(std::move(p));
          if (op == poBeginPath)
            doc.engine.Rectangle(200, 20, 300, 90, false);
        }
      } else if (step == eof) {
        doc.engine.AddItem(std::make_unique<TgtEOFItem>());
      } else if (step == line) {
        doc.engine.Line(10, 10, 50, 50);
      } else {
        auto clip = std::make_unique<TgtClipItem>();
        clip->Reset = step == reset;
        clip->CombineMode = step == rectClip ? rcmCopy : rcmAnd;
        clip->Rects = {{10, 10, 100, 100}};
        if (step == twoRectClip)
          clip->Rects.push_back({20, 20, 60, 60});
        doc.engine.AddItem(std::move(clip));
      }
    }
    const std::string c = content(doc.end());
    // Zero rules out both mistakes: a state left open gives a positive depth, and one closed too
    // often or too early gives -1.
    EXPECT_EQ(SaveDepth(c), 0) << "steps " << steps.size() << "\n" << c;
  }
}

// Angles 0 and 360 keep the plain placement; any other angle turns the picture about its
// top-left corner.
TEST(PdfShapes, PictureRotationContent) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  TBitmap bmp(40, 20, TPixelFormat::pf24bit, clWhite);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      bmp.SetPixel(x, y, clBlack);
  // 80 x 40 pixels are 60 x 30 points, and the bottom edge at pixel 140 lies at 600 - 105 = 495.
  const std::string plain = "\r\nq\r\n60.0000 0 0 30.0000 75.0000 495.0000 cm\r\n/Img00 Do\r\nQ";
  // For a turned picture the first matrix places the origin so that the top-left corner stays at
  // (75, 525). At 30 degrees that corner, 30 points above the origin, turns to (-15, 25.9808), so
  // the origin is 75 + 15 = 90 and 525 - 25.9808 = 499.0192. At 90 degrees it turns to (-30, 0),
  // which gives 105 and 525.
  const struct {
    int angle;
    std::string draw;
  } cases[] = {
      {0, plain},
      {360, plain},
      {90, "\r\nq 1 0 0 1 105.0000 525.0000 cm\r0.0000 1.0000 -1.0000 0.0000 0 0 cm\r"
           "60.0000 0.0000 0.0000 30.0000 0 0 cm\r /Img00 Do\r\nQ"},
      {30, "\r\nq 1 0 0 1 90.0000 499.0192 cm\r0.8660 0.5000 -0.5000 0.8660 0 0 cm\r"
           "60.0000 0.0000 0.0000 30.0000 0 0 cm\r /Img00 Do\r\nQ"},
  };
  for (const auto& c : cases) {
    Doc doc;
    doc.engine.ImageSettings().Angle = c.angle;
    doc.begin();
    doc.engine.StretchDrawImage(TRectD{100, 100, 180, 140}, TgtGraphic::FromBitmap(bmp));
    std::string pdf = doc.end();
    expectQpdfClean(doc.path());
    EXPECT_NE(content(pdf).find(c.draw), std::string::npos) << c.angle << "\n" << content(pdf);
    if (c.angle != 90)
      continue;
    // Turned a quarter counter-clockwise about (100, 100): the 80 x 40 picture now spans
    // x 100..140, y 20..100, its black left half nearest the corner.
    Rgb img = render(doc);
    // The black half covers y 60..100 and the white half y 20..60, so both points sit well inside.
    EXPECT_TRUE(near(img.at(120, 80), clBlack)) << std::hex << img.at(120, 80);
    EXPECT_TRUE(near(img.at(120, 40), clWhite)) << std::hex << img.at(120, 40);
    // This point was in the black half of the unturned picture, so white here shows that the
    // picture has moved away.
    EXPECT_TRUE(near(img.at(120, 120), clWhite)) << std::hex << img.at(120, 120);
  }
}
