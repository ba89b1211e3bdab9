/*
 * Checks the SVG engine by matching exact fragments of the text it writes and by having
 * rsvg-convert render the pages. The value helpers for numbers, colours, escapes and arcs are
 * tested alone first. Most engine tests then go through onePage, which draws with a callback
 * between BeginDoc and EndDoc and returns the text of page1.svg. Fragments include line ends,
 * decimals and attribute order, so a harmless-looking change of layout breaks them. Pictures are
 * separate files beside the page and are checked through the engine's list of side files.
 */
#include "ImageTestUtil.h"
#include "image/gtSVGEng.h"
#include "platform/gfx/Emf.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <regex>

using namespace qb;
using namespace imgtest;
namespace fs = std::filesystem;

namespace {

// Counts matches that do not overlap, since the search resumes after each one: "aa" occurs once in
// "aaa". The searched text must not be empty, or the loop would never advance.
int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
    ++n;
  return n;
}

// Only the exit code is judged, not the picture. The rendering stays in the test's directory as
// "page1.svg.png".
void expectRenders(const fs::path& svg) {
  auto r = qtest::run({"rsvg-convert", "-o", (svg.string() + ".png"), svg.string()});
  EXPECT_EQ(r.exitCode, 0) << svg << ": " << r.err;
}

// One page drawn by `draw`, returned as text.
template <class F> std::string onePage(const qtest::TempDir& dir, F draw, TgtSVGEngine* engine = nullptr) {
  // A test passes its own engine when it must set preferences beforehand or ask for side files
  // afterwards; otherwise this one serves for the single page.
  TgtSVGEngine local;
  TgtSVGEngine& e = engine ? *engine : local;
  prepare(e, (dir / "page.svg").string());
  e.BeginDoc();
  draw(e);
  e.EndDoc();
  expectRenders(dir / "page1.svg");
  return qtest::readFile(dir / "page1.svg");
}

} // namespace

TEST(SvgValues, NumbersColoursEscapes) {
  // Four decimals, rounded. The value -0.00001 rounds to zero and must also lose its sign, where
  // plain formatting would give "-0.0000".
  const std::pair<double, const char*> numbers[] = {{25, "25.0000"},
                                                    {-1.5, "-1.5000"},
                                                    {0.00004, "0.0000"},
                                                    {-0.00001, "0.0000"},
                                                    {1234567.12345, "1234567.1235"}};
  // A comma locale changes nothing.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string behind the returned pointer.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  for (auto& [v, text] : numbers)
    EXPECT_EQ(SvgNumber(v), text) << v;
  // The locale belongs to the whole process, so it is put back before anything else runs.
  std::setlocale(LC_NUMERIC, saved.c_str());

  EXPECT_EQ(SvgColor(RGBColor(0x12, 0xAB, 0xEF)), "#12ABEF");
  // A system colour, not a plain RGB value, has to be resolved before it is written.
  EXPECT_EQ(SvgColor(clWindowText), "#000000");
  EXPECT_EQ(SvgEscape(L"a < b & c's >"), L"a &lt; b &amp; c&apos;s &gt;");
  // € is byte 0x80 in Windows-1252, a control character in ISO-8859-1; é is the same byte in both.
  EXPECT_EQ(SvgText(L"\u20AC \u00E9"), "&#8364; \xE9");
}

// The arguments are the bounding box, then the start and end points. Arcs run anticlockwise on
// screen, and the large-arc flag is 1 beyond half a turn: a quarter turn gives 0, the reverse
// three quarters give 1. In the last case the centre is (10, 5) with radii 10 and 5. The point (0,
// 6) has the slope 1/10, and that angle goes straight into the ellipse's equation: x = 10 - 10 *
// 0.99504 = 0.0496, y = 5 + 5 * 0.0995 = 5.4975. This is not where the ray itself crosses the
// ellipse.
TEST(SvgValues, ArcPaths) {
  // The pie on the circle centred at (50, 50), radius 10, from (60, 50) to (50, 40).
  EXPECT_EQ(SvgArcPath(skPie, 40, 40, 60, 60, 60, 50, 50, 40),
            "M 60.0000 50.0000 A 10.0000 10.0000 0 0 0 50.0000 40.0000 L 50.0000 50.0000 z");
  // The other way round is the long way.
  EXPECT_EQ(SvgArcPath(skChord, 40, 40, 60, 60, 50, 40, 60, 50),
            "M 50.0000 40.0000 A 10.0000 10.0000 0 1 0 60.0000 50.0000 z");
  // Straight below, and left and below the centre.
  EXPECT_EQ(SvgArcPath(skArc, 0, 0, 20, 10, 10, 9, 0, 6),
            "M 10.0000 10.0000 A 10.0000 5.0000 0 1 0 0.0496 5.4975");
}

TEST(SvgEngine, PagesAreCompleteDocuments) {
  QTEST_REQUIRE_TOOL("rsvg-convert", "librsvg2-bin");
  qtest::TempDir dir("svg");
  TgtSVGEngine e;
  prepare(e, (dir / "code.svg").string());
  // The ampersand shows that document information is escaped just as page text is.
  e.DocInfo().SetTitle(L"A & B");
  e.BeginDoc();
  e.TextOut(25, 25, L"first page");
  e.NewPage();
  e.TextOut(25, 25, L"second page");
  e.EndDoc();
  EXPECT_FALSE(fs::exists(dir / "code.svg"));
  for (int i = 1; i <= 2; ++i) {
    const fs::path f = dir / ("code" + std::to_string(i) + ".svg");
    const std::string s = qtest::readFile(f);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // page size keeps its fraction here, 8.2677 inches * 96 = 793.6992, where the raster engines
    // give 794 whole pixels.
    EXPECT_EQ(s.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<svg xml:space=\"preserve\" "
                      "width=\"793.6992\" height=\"1122.5184\"",
                      0),
              0u)
        << s;
    // The description was never set, yet its element is written all the same.
    EXPECT_NE(s.find("<title> A &amp; B </title>\r\n<desc>  </desc>\r\n"), std::string::npos);
    EXPECT_NE(s.find(i == 1 ? ">first page</text>\r\n" : ">second page</text>\r\n"), std::string::npos);
    // The closing tag is the very end of the file, with no line break after it.
    EXPECT_EQ(s.substr(s.size() - 6), "</svg>");
    expectRenders(f);
  }
  EXPECT_EQ(e.OutputFiles().size(), 2u);
}

TEST(SvgEngine, TextFollowsItsRectangleEscapedAndStyled) {
  qtest::TempDir dir("svg");
  const std::string s = onePage(dir, [](TgtSVGEngine& e) {
    e.Font().Name = "Courier New";
    e.Font().Size = 10;
    e.Font().Style = fsBold | fsItalic | fsUnderline;
    e.Font().Color = RGBColor(255, 0, 0);
    e.Brush().Style = TBrushStyle::bsClear;
    e.TextOut(25, 25, L"a < b & c");
  });
  // Measured on the raw text, as escapes must not widen the rectangle. The plain font serves for
  // the styled text because Courier New has one advance width in all its styles.
  const TSize extent = TextSize(TFont{"Courier New", 10}, "a < b & c");
  // The text's y is its baseline: the top at 25 plus the font size in pixels, 10 * 96 / 72 =
  // 13.3333.
  const std::string expected =
      "<rect x=\"25.0000\" y=\"25.0000\" width=\"" + SvgNumber(extent.cx) + "\" height=\"" +
      SvgNumber(extent.cy) +
      "\" fill=\"none\" />\r\n"
      "<text x=\"25.0000\" y=\"38.3333\" style=\"font-style: italic; font-weight: bold; "
      "font-family: Courier New; font-size: 10pt; text-decoration: underline; fill: "
      "#FF0000\">a &lt; b &amp; c</text>\r\n";
  EXPECT_NE(s.find(expected), std::string::npos) << s;
}

TEST(SvgEngine, RotatedTextAndLinks) {
  qtest::TempDir dir("svg");
  const std::string s = onePage(dir, [](TgtSVGEngine& e) {
    e.SetTextAngle(90);
    e.TextOut(100, 200, L"up");
    // The angle stays on the engine until it is reset, and would turn the next line too.
    e.SetTextAngle(0);
    // Mixes addresses with and without a scheme and a mail address. The comma and the ampersand
    // right after an address must stay outside its link, while the "?" and "=" within one belong
    // to it.
    e.TextOut(
        25, 300,
        L"see www.example.com/a?b=1 and http://x.org, www.example.com/a?b=1 & ftp://f.net& to a.b@c.de");
  });
  // The engine's angle runs anticlockwise and SVG's clockwise, so 90 becomes 360 - 90 = 270.
  EXPECT_NE(s.find("transform=\"rotate(270 100.0000 200.0000)\" fill="), std::string::npos) << s;
  // The baseline moves down by 10.6667, the pixel size of 8 points, but the turn is still about
  // the text's origin (100, 200), so text and rectangle stay together.
  EXPECT_NE(s.find("y=\"210.6667\" transform=\"rotate(270 100.0000 200.0000)\" style="), std::string::npos);
  // The repeated address gets its own anchor; the first anchor is left alone.
  EXPECT_NE(s.find(">see <a xlink:href=\"http://www.example.com/a?b=1\">www.example.com/a?b=1</a> and "
                   "<a xlink:href=\"http://x.org\">http://x.org</a>, "
                   "<a xlink:href=\"http://www.example.com/a?b=1\">www.example.com/a?b=1</a> &amp; "
                   "<a xlink:href=\"ftp://f.net\">ftp://f.net</a>&amp; to "
                   "<a xlink:href=\"mailto:a.b@c.de\">a.b@c.de</a></text>"),
            std::string::npos)
      << s;

  TgtSVGEngine plain;
  // Set before onePage begins the document, which is why this engine is passed in.
  plain.PlainSheetPreferences().SetActiveHyperLinks(false);
  const std::string off = onePage(
      dir, [](TgtSVGEngine& e) { e.TextOut(25, 25, L"www.example.com"); }, &plain);
  EXPECT_EQ(off.find("<a "), std::string::npos);
}

TEST(SvgEngine, HatchedBrushesArePatternsDefinedOnce) {
  qtest::TempDir dir("svg");
  const std::string s = onePage(dir, [](TgtSVGEngine& e) {
    // The rectangle and the ellipse share style and colour and so one pattern. The horizontal
    // brush needs a second one, and the solid brush none.
    e.Brush().Style = TBrushStyle::bsCross;
    e.Brush().Color = RGBColor(0, 0, 255);
    e.Rectangle(10, 10, 50, 50, true);
    e.Ellipse(60, 10, 100, 50, true);
    e.Brush().Style = TBrushStyle::bsHorizontal;
    e.Rectangle(10, 60, 50, 100, true);
    e.Pen().Style = TPenStyle::psDash;
    e.Pen().Width = 2;
    e.Brush().Style = TBrushStyle::bsSolid;
    e.Rectangle(60, 60, 100, 100, true);
  });
  EXPECT_EQ(count(s, "fill=\"url(#gtPattern0)\""), 2) << s;
  EXPECT_EQ(count(s, "fill=\"url(#gtPattern1)\""), 1);
  EXPECT_EQ(count(s, "<pattern "), 2);
  // Five units of the view box cover 10 pixels, so the lines through 2.5 fall in the middle of
  // each tile, 5 pixels from its edge.
  EXPECT_NE(
      s.find("<defs>\r\n<pattern id=\"gtPattern0\" patternUnits=\"userSpaceOnUse\"\r\n x=\"0\" y=\"0\" "
             "width=\"10\" height=\"10\" viewBox=\"0 0 5 5\">\r\n<path fill=\"none\" stroke=\"#0000FF\" "
             "d=\"M 2.5 0 L 2.5 5 M 0 2.5 L 5 2.5\" />\r\n</pattern>\r\n"),
      std::string::npos)
      << s;
  // The definitions come last, after the shapes that refer to them; SVG allows such forward
  // references.
  EXPECT_NE(s.find("</pattern>\r\n\r\n</defs>\r\n</svg>"), std::string::npos);
  EXPECT_NE(
      s.find("fill=\"#0000FF\" style=\"stroke:#000000; stroke-width:2; stroke-dasharray: 3mm,1mm;\" />"),
      std::string::npos);
}

TEST(SvgEngine, ShapeElements) {
  qtest::TempDir dir("svg");
  const std::string s = onePage(dir, [](TgtSVGEngine& e) {
    e.Brush().Color = RGBColor(0, 128, 0);
    // The same pie as in the ArcPaths test, now with its fill and pen attributes.
    e.Pie(40, 40, 60, 60, 60, 50, 50, 40, true);
    e.Line(1, 2, 3, 4);
    e.Polygon({{0, 0}, {10, 0}, {5, 8}}, true);
    e.Polyline({{0, 0}, {10, 0}});
    // A start point and then three points for each curve: five points make one curve, and the odd
    // (9, 9) is left out.
    e.PolyBezier({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {9, 9}});
    // The left and right edges are given swapped; the output still has x = 10 and a width of 60.
    // The last argument turns the fill off.
    e.RoundRect(70, 10, 10, 50, 6, 4, false);
  });
  const char* expected[] = {
      "<path d=\"M 60.0000 50.0000 A 10.0000 10.0000 0 0 0 50.0000 40.0000 L 50.0000 50.0000 z\" "
      "fill=\"#008000\" "
      "style=\"stroke:#000000; stroke-width:1;\" />\r\n",
      "<line x1=\"1.0000\" y1=\"2.0000\" x2=\"3.0000\" y2=\"4.0000\" fill=\"none\"",
      "<polygon points=\"0.0000,0.0000 10.0000,0.0000 5.0000,8.0000\" fill=\"#008000\"",
      "<polyline points=\"0.0000,0.0000 10.0000,0.0000\" fill=\"none\"",
      "<path d=\"M 0.0000,0.0000 C 1.0000,1.0000 2.0000,2.0000 3.0000,3.0000 \" fill=\"none\"",
      "<rect x=\"10.0000\" y=\"10.0000\" width=\"60.0000\" height=\"40.0000\" rx=\"6.0000\" ry=\"4.0000\" "
      "fill=\"none\"",
  };
  for (const char* x : expected)
    EXPECT_NE(s.find(x), std::string::npos) << x << "\n" << s;
}

TEST(SvgEngine, PicturesAreSideFilesWrittenOncePerAppearance) {
  qtest::TempDir dir("svg");
  TBitmap red(8, 6, TPixelFormat::pf24bit, RGBColor(255, 0, 0));
  const TgtGraphic g = TgtGraphic::FromBitmap(red);
  TgtSVGEngine e;
  // The side files are numbered from this counter, so it is read before drawing and the expected
  // names are built on it.
  const int before = e.SideFileCounter();
  const std::string s = onePage(
      dir,
      [&](TgtSVGEngine& en) {
        const int idx = en.AddImage(g);
        en.DrawImageByIndex(TRectD{10, 10, 50, 40}, idx);
        en.DrawImageByIndex(TRectD{100, 10, 140, 40}, idx); // same appearance: reused
        en.DrawImageByIndex(TRectD{10, 100, 90, 160}, idx); // another size
        // The size is that of the first picture again, so only the new format calls for another
        // file. Four drawings thus leave three files.
        en.ImageSettings().SetOutputImageFormat(ifPNG);
        en.DrawImageByIndex(TRectD{10, 200, 50, 230}, idx);
      },
      &e);
  const std::string base = (dir / "page").string();
  const std::vector<std::string> expected = {base + "_" + std::to_string(before) + "_I.jpg",
                                             base + "_" + std::to_string(before + 1) + "_I.jpg",
                                             base + "_" + std::to_string(before + 2) + "_I.png"};
  EXPECT_EQ(e.SideFiles(), expected);
  for (auto& f : expected)
    EXPECT_TRUE(fs::exists(f)) << f;
  // The link holds the bare file name without its directory, so a page and its pictures can be
  // moved together.
  EXPECT_EQ(count(s, "xlink:href=\"page_" + std::to_string(before) + "_I.jpg\""), 2) << s;
  EXPECT_NE(
      s.find("<image x=\"10.0000\" y=\"100.0000\" width=\"80.0000\" height=\"60.0000\" xlink:href=\"page_" +
             std::to_string(before + 1) + "_I.jpg\" />"),
      std::string::npos);
  EXPECT_EQ(qtest::readFile(expected[2]).substr(1, 3), "PNG");

  std::string message;
  // A refused format also fills in the message for the user.
  EXPECT_FALSE(e.CanUseImageFormat(ifBMP, message));
  EXPECT_EQ(message, "The SVG supports only JPEG and PNG image formats");
  EXPECT_TRUE(e.CanUseImageFormat(ifPNG, message));
}

TEST(SvgEngine, PolyPolygonsBecomeShapeBitmapsOverWhite) {
  qtest::TempDir dir("svg");
  TgtSVGEngine e;
  const std::string s = onePage(
      dir,
      [](TgtSVGEngine& en) {
        TMetafileCanvas c(200, 200);
        TBrush b;
        b.Color = RGBColor(0, 0, 255);
        c.SelectBrush(b);
        // Two triangles in one array; the counts below split it into points 0 to 2 and 3 to 5.
        const TPoint pts[] = {{10, 10}, {60, 10}, {35, 60}, {100, 100}, {150, 100}, {125, 150}};
        const std::uint32_t counts[] = {3, 3};
        c.PolyPolygon(pts, counts);
        en.PlayMetafileOnPage(c.Close());
      },
      &e);
  // Must stop here when the list is empty, as its first element is used next.
  ASSERT_EQ(e.SideFiles().size(), 1u);
  const std::string& f = e.SideFiles()[0];
  // Drawn shapes end in "_S", where pictures added by the caller end in "_I".
  EXPECT_EQ(f.substr(f.size() - 6), "_S.jpg");
  EXPECT_NE(s.find("<image x="), std::string::npos);
  // The file is read twice, for the address and for the length. Both strings live until the whole
  // statement ends, so the pointer holds during the decoding.
  const TBitmap shape = DecodeJPEG(
      {reinterpret_cast<const std::uint8_t*>(qtest::readFile(f).data()), qtest::readFile(f).size()});
  // The corner outside both triangles is white, not the black of an unflattened alpha.
  const TColor corner = shape.Pixel(shape.Width() - 2, 1);
  // White sums to 765; the margin allows for JPEG loss.
  EXPECT_GT(GetRValue(corner) + GetGValue(corner) + GetBValue(corner), 700);
}

TEST(SvgEngine, RotatedPictureTurnsWithItsFrameAndBackground) {
  QTEST_REQUIRE_TOOL("rsvg-convert", "librsvg2-bin");
  qtest::TempDir dir("svg");
  TBitmap red(8, 6, TPixelFormat::pf24bit, RGBColor(255, 0, 0));
  const std::string s = onePage(dir, [&](TgtSVGEngine& en) {
    const int idx = en.AddImage(TgtGraphic::FromBitmap(red));
    // The pen's width moves the frame's outer corner from (10, 10) to (8, 8), the centre of the
    // turn expected below.
    en.Pen().Width = 2;
    en.Brush().Color = clYellow;
    en.Brush().Style = TBrushStyle::bsSolid;
    en.Frame() = TgtFrame{true, true, true, true};
    en.ImageSettings().DrawFrame = true;
    en.ImageSettings().Angle = 30;
    en.DrawImageByIndex(TRectD{10, 10, 50, 40}, idx);
    // The second picture has the same frame and background but no angle, so none of its parts may
    // carry a transform.
    en.ImageSettings().Angle = 0;
    en.DrawImageByIndex(TRectD{100, 10, 140, 40}, idx);
    en.Rectangle(200, 10, 240, 40, true); // nothing left pending for the next shape
  });
  // Four frame sides, the background and the picture turn about the frame's outer corner.
  const std::string turn = "transform=\"rotate(330 8.0000 8.0000)\"";
  EXPECT_EQ(count(s, turn), 6) << s;
  // Any transform at all gives the same count, which proves that the upright picture and the last
  // rectangle have none.
  EXPECT_EQ(count(s, "transform="), 6) << s;
  EXPECT_NE(s.find("<image x=\"10.0000\" y=\"10.0000\" " + turn + " width=\"40.0000\" height=\"30.0000\""),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("<image x=\"100.0000\" y=\"10.0000\" width=\"40.0000\""), std::string::npos) << s;
}
