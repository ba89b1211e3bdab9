/*
 * Tests the metafile code from writing to playback. samplePage draws on a TMetafileCanvas, and
 * Close turns the calls into the bytes that the other tests enumerate, parse, damage or render.
 * Record checks look at the types and fields in the file; render checks play it into a bitmap and
 * probe single pixels, whose places follow from the coordinates in samplePage. Changing that page
 * therefore means revisiting the probes and the byte offsets used for damage.
 */
#include "platform/gfx/Emf.h"
#include "platform/gfx/GfxError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace qb;

namespace {

// Lists the record types in file order, header and end record included, so its length can be
// compared with the header's record count.
std::vector<std::uint32_t> types(const TMetafile& mf) {
  std::vector<std::uint32_t> t;
  mf.Enumerate([&](const TEmfRecord& r) { t.push_back(r.Type); });
  return t;
}

bool has(const std::vector<std::uint32_t>& v, std::uint32_t t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}

TFont courier() {
  TFont f;
  f.Name = "Courier New";
  f.Size = 10;
  return f;
}

// A page using most of the canvas: text, shapes, a fill, a clip and a picture.
TMetafile samplePage() {
  TMetafileCanvas c(300, 200, 96);
  // The page is painted white first so that later probes can tell untouched ground from drawn
  // shapes.
  c.FillRect({0, 0, 300, 200}, TBrush{clWhite});
  c.SelectFont(courier());
  c.SetBkMode(TRANSPARENT);
  c.SetTextColor(clBlack);
  c.TextOut(10, 10, "Hello EMF");
  c.SelectPen(TPen{clBlue, 3});
  c.SelectBrush(TBrush{clRed});
  c.Rectangle(20, 50, 120, 100);
  // The saved state covers both the clip and the brush: after RestoreDC the triangle is red again
  // and is no longer cut to the clip rectangle.
  c.SaveDC();
  c.IntersectClipRect(150, 50, 200, 100);
  c.SelectBrush(TBrush{clLime});
  // The ellipse has its centre at (200, 100) and radius 60, so the clip leaves only a part of its
  // upper left quarter.
  c.Ellipse(140, 40, 260, 160);
  c.RestoreDC();
  TPoint tri[] = {{20, 190}, {60, 120}, {100, 190}};
  c.Polygon(tri);
  TPoint bez[] = {{200, 180}, {220, 120}, {260, 120}, {290, 180}};
  c.PolyBezier(bez);
  TBitmap pic(4, 4, TPixelFormat::pf24bit, clYellow);
  // A 4 by 4 picture is stretched to 30 by 30, so playback has to scale it rather than copy it.
  c.StretchDIBits({260, 10, 290, 40}, pic);
  return c.Close();
}

} // namespace

TEST(Emf, CanvasWritesACompleteMetafile) {
  TMetafile mf = samplePage();
  EXPECT_EQ(mf.Width(), 300);
  EXPECT_EQ(mf.Height(), 200);
  EXPECT_EQ(mf.Header().Bytes, mf.Bytes().size());
  auto t = types(mf);
  EXPECT_EQ(mf.Header().Records, t.size());
  // This stops the test before front and back are called on an empty list.
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t.front(), EMR_HEADER);
  EXPECT_EQ(t.back(), EMR_EOF);
  for (std::uint32_t want : {EMR_EXTCREATEFONTINDIRECTW, EMR_EXTTEXTOUTW, EMR_BITBLT, EMR_RECTANGLE,
                             EMR_ELLIPSE, EMR_SAVEDC, EMR_INTERSECTCLIPRECT, EMR_RESTOREDC, EMR_POLYGON16,
                             EMR_POLYBEZIER16, EMR_STRETCHDIBITS, EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT})
    EXPECT_TRUE(has(t, want)) << EmfRecordName(want);
  auto res = mf.Enumerate([](const TEmfRecord&) {});
  EXPECT_TRUE(res.Complete) << res.Error;
}

TEST(Emf, TextAndFontRecordsCarryWhatTheProcessorReads) {
  TMetafileCanvas c(100, 50, 96);
  c.SelectFont(courier());
  // Three different advances reveal a lost, swapped or recomputed value, which equal ones would
  // hide.
  int adv[] = {8, 9, 10};
  TRect clip{1, 2, 30, 40};
  // The byte E9 must come out as the UTF-16 character U+00E9. The z is no hex digit, so it ends
  // the escape.
  c.ExtTextOut(5, 7, ETO_CLIPPED, &clip, "a\xE9z", adv);
  TMetafile mf = c.Close();
  // Counts the records that were really checked; without it the test would pass if the callback
  // met neither a font nor a text.
  int seen = 0;
  mf.Enumerate([&](const TEmfRecord& r) {
    if (auto f = ParseEmfFont(r)) {
      EXPECT_EQ(f->Font.FaceName, "Courier New");
      // 10 points at 96 PPI are 10*96/72 = 13.3, rounded to 13; the minus sign marks an em height
      // rather than a cell height.
      EXPECT_EQ(f->Font.Height, -13);
      EXPECT_EQ(f->Font.Weight, FW_NORMAL);
      EXPECT_EQ(r.Size, 332u);
      ++seen;
    }
    if (r.Type == EMR_EXTTEXTOUTW) {
      auto t = ParseEmfText(r);
      // An assertion in a lambda leaves only the lambda, which is enough here to avoid
      // dereferencing an empty result.
      ASSERT_TRUE(t);
      EXPECT_EQ(t->Chars, u"a\u00E9z");
      EXPECT_EQ(t->Dx, (std::vector<std::int32_t>{8, 9, 10}));
      EXPECT_EQ(t->Reference, (TPoint{5, 7}));
      EXPECT_EQ(t->Options, ETO_CLIPPED);
      EXPECT_EQ(t->Rect, (TRect{1, 2, 30, 40}));
      ++seen;
    }
  });
  EXPECT_EQ(seen, 2);
  // Default advances are the face's own.
  TMetafileCanvas d(100, 50, 96);
  d.SelectFont(courier());
  d.TextOut(0, 0, "abc");
  d.Close().Enumerate([](const TEmfRecord& r) {
    if (r.Type == EMR_EXTTEXTOUTW) {
      EXPECT_EQ(ParseEmfText(r)->Dx, (std::vector<std::int32_t>{8, 8, 8}));
    }
  });
}

TEST(Emf, PointsUseShortRecordsOnlyWhenTheyFit) {
  TMetafileCanvas c(100, 100, 96);
  // The last point has the largest and the smallest value that 16 bits can hold, so this line must
  // still get the short record.
  TPoint small[] = {{0, 0}, {10, 10}, {32767, -32768}};
  // One coordinate above 32767 is enough to put the whole line in the 32-bit record; cut to 16
  // bits, 40000 would come back as -25536.
  TPoint large[] = {{0, 0}, {40000, 10}, {5, 5}};
  c.Polyline(small);
  c.Polyline(large);
  TMetafile mf = c.Close();
  auto t = types(mf);
  EXPECT_TRUE(has(t, EMR_POLYLINE16));
  EXPECT_TRUE(has(t, EMR_POLYLINE));
  mf.Enumerate([](const TEmfRecord& r) {
    if (r.Type == EMR_POLYLINE) {
      EXPECT_EQ(ParseEmfPoly(r)->Points[1], (TPoint{40000, 10}));
    }
    if (r.Type == EMR_POLYLINE16) {
      EXPECT_EQ(ParseEmfPoly(r)->Points[2], (TPoint{32767, -32768}));
    }
  });
}

// A damaged file ends the enumeration cleanly, after the sound records, and says why.
TEST(Emf, ReaderStopsAtTruncatedOrLyingRecords) {
  std::vector<std::uint8_t> good = samplePage().Bytes();
  std::size_t second = 108; // the first record after the header
  // Takes the vector by value, so each case damages its own copy and good stays intact. The value
  // is written low byte first, as EMF stores it.
  auto setU32 = [](std::vector<std::uint8_t> v, std::size_t off, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
      v[off + i] = static_cast<std::uint8_t>(x >> (8 * i));
    return v;
  };
  // Each false size breaks one rule alone: 0x7FFFFFF0 is a multiple of 4 but runs past the end, 13
  // is long enough but uneven, and 4 is even but shorter than the type and size fields themselves.
  // The size field lies 4 bytes into the record, hence second + 4.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // How many whole records must reach the callback before the reader stops. The cut at 150
    // leaves 42 bytes after the header, which hold two complete records and the start of a third.
    std::size_t records;
  } cases[] = {
      {"cut inside a record", std::vector<std::uint8_t>(good.begin(), good.begin() + 150), 3},
      {"size past the end", setU32(good, second + 4, 0x7FFFFFF0), 1},
      {"size not a multiple of 4", setU32(good, second + 4, 13), 1},
      {"size below 8", setU32(good, second + 4, 4), 1},
      {"no signature", setU32(good, 40, 0), 0},
      {"empty", {}, 0},
      {"no end record", std::vector<std::uint8_t>(good.begin(), good.end() - 20),
       types(samplePage()).size() - 1},
  };
  for (const Case& c : cases) {
    std::size_t n = 0;
    auto res = EnumerateEmf(c.bytes, [&](const TEmfRecord&) { ++n; });
    EXPECT_FALSE(res.Complete) << c.what;
    EXPECT_FALSE(res.Error.empty()) << c.what;
    EXPECT_EQ(n, c.records) << c.what << ": " << res.Error;
    EXPECT_EQ(res.Records, n);
  }
  // The constructor throws on bytes that are no metafile, whereas EnumerateEmf reports the failure
  // in its result.
  EXPECT_THROW(TMetafile(std::vector<std::uint8_t>(10, 0)), EGfxError);
}

TEST(Emf, TypedViewsRefuseCountsThatPointOutside) {
  auto record = [](std::uint32_t type, std::vector<std::uint32_t> words) {
    std::vector<std::uint8_t> b;
    // The size is computed before the two words go in, so 2 is added for them: 7 words of payload
    // give (7 + 2)*4 = 36 bytes.
    words.insert(words.begin(), {type, static_cast<std::uint32_t>((words.size() + 2) * 4)});
    for (auto w : words)
      for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return b;
  };
  auto view = [](const std::vector<std::uint8_t>& b) {
    TEmfRecord r;
    r.Bytes = b;
    r.Type = r.U32(0);
    // The size is taken from the real length, so the record's frame is honest and only the counts
    // and offsets inside it lie.
    r.Size = static_cast<std::uint32_t>(b.size());
    return r;
  };
  // The count is chosen to overflow: 0x40000000 points of 4 bytes are 2^32 bytes, which is 0 in
  // 32-bit arithmetic and would seem to fit.
  auto poly = record(EMR_POLYLINE16, {0, 0, 10, 10, 0x40000000, 1, 2});
  EXPECT_FALSE(ParseEmfPoly(view(poly)));
  auto polypoly = record(EMR_POLYPOLYGON16, {0, 0, 10, 10, 2, 3, 1, 1, 0, 0, 0});
  EXPECT_FALSE(ParseEmfPolyPoly(view(polypoly))); // counts 1 + 1 != total 3
  std::vector<std::uint32_t> text(17, 0);
  // Index i lies at byte 8 + 4*i of the record, so the count is at byte 44 and the string offset
  // at byte 48.
  text[9] = 5;          // characters
  text[10] = 0xFFFFFF0; // string offset far outside
  EXPECT_FALSE(ParseEmfText(view(record(EMR_EXTTEXTOUTW, text))));
  std::vector<std::uint32_t> blt(24, 0);
  // Offset plus length, 0x7FFFFFFF + 40, exceeds a signed 32-bit integer, so a check that adds
  // them in that type would wrap.
  blt[10] = 0x7FFFFFFF, blt[11] = 40, blt[12] = 0, blt[13] = 4; // info outside the record
  EXPECT_FALSE(ParseEmfBlt(view(record(EMR_STRETCHDIBITS, blt))));
  // The region data is 48 bytes, a 32-byte header and one 16-byte rectangle, yet its count claims
  // 1000 rectangles.
  auto rgn = record(EMR_EXTSELECTCLIPRGN, {48, RGN_COPY, 32, 1, 1000, 16, 0, 0, 1, 1, 0, 0, 1, 1});
  EXPECT_FALSE(ParseEmfRegion(view(rgn)));
  TEmfRecord empty;
  // Reads outside a record give 0 or an empty slice instead of touching memory beyond it.
  EXPECT_EQ(empty.U32(0), 0u);
  EXPECT_TRUE(empty.Slice(0, 4).empty());
}

TEST(Emf, OutsideReaderShowsTheSameText) {
  QTEST_REQUIRE_TOOL("emf2svg-conv", "emf2svg");
  qtest::TempDir dir;
  samplePage().SaveToFile(dir / "page.emf");
  auto r = qtest::run({"emf2svg-conv", "-i", (dir / "page.emf").string(), "-o", (dir / "page.svg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string svg = qtest::readFile(dir / "page.svg");
  // The words must survive as text in the SVG; glyphs turned into outlines would not be found.
  EXPECT_NE(svg.find("Hello EMF"), std::string::npos);
  EXPECT_NE(svg.find("font-family=\"Courier New\""), std::string::npos);
  EXPECT_NE(svg.find("<image"), std::string::npos);
}

namespace {
struct Probe {
  int x, y;
  TColor color;
};
void expectPixels(const TBitmap& b, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes)
    EXPECT_EQ(b.Pixel(p.x, p.y), p.color) << "at " << p.x << "," << p.y;
}
// Pixels clearly darker than the white page.
int darkPixels(const TBitmap& b, int l, int t, int r, int bt) {
  int n = 0;
  // The right and bottom bounds are exclusive. The limit is 3*128, an average channel below half:
  // pure red sums to 255 and counts as dark, yellow sums to 510 and does not.
  for (int y = t; y < bt; ++y)
    for (int x = l; x < r; ++x)
      if (TColor c = b.Pixel(x, y); GetRValue(c) + GetGValue(c) + GetBValue(c) < 384)
        ++n;
  return n;
}
} // namespace

TEST(Emf, PlayerDrawsShapesClipsPicturesAndText) {
  TBitmap b = RenderEmf(samplePage(), 300, 200);
  expectPixels(b, {{70, 75, clRed},             // rectangle inside
                   {20, 75, clBlue},            // its 3-pixel outline
                   {5, 150, clWhite},           // outside everything
                   {175, 75, clLime},           // ellipse inside the clip
                   {145, 100, clWhite},         // ellipse outside the clip is cut away
                   {275, 25, clYellow},         // stretched picture
                   {60, 170, clRed}});          // polygon after the restore
  EXPECT_GT(darkPixels(b, 10, 10, 90, 25), 40); // "Hello EMF" in black
  // Scaled playback keeps positions in proportion.
  TBitmap big = RenderEmf(samplePage(), 600, 400);
  // At twice the size every probe is a doubled page position: (140, 150) is (70, 75) in the
  // rectangle and (550, 50) is (275, 25) in the picture.
  expectPixels(big, {{140, 150, clRed}, {550, 50, clYellow}, {10, 300, clWhite}});
}

TEST(Emf, PlayerFollowsMappingModesAndTransforms) {
  TMetafileCanvas c(200, 200, 96);
  // The mode comes before the extents because GDI ignores extents while a fixed mode such as
  // MM_TEXT is set. 1000 logical units on 100 pixels then scale by 0.1.
  c.SetMapMode(MM_ANISOTROPIC);
  c.SetWindowExtEx(1000, 1000);
  c.SetViewportExtEx(100, 100);
  // Without an outline the filled area alone decides what the probes near the edges see.
  c.SelectPen(TPen{clBlack, 1, TPenStyle::psClear});
  c.SelectBrush(TBrush{clRed});
  c.Rectangle(100, 100, 500, 500); // device 10..50
  c.SetMapMode(MM_TEXT);
  // GDI accepts a world transform only in advanced graphics mode, so this must precede the next
  // call.
  c.SetGraphicsMode(GM_ADVANCED);
  c.SetWorldTransform(TXForm{1, 0, 0, 1, 100, 100});
  c.SelectBrush(TBrush{clBlue});
  c.Rectangle(0, 0, 50, 50); // device 100..150
  // MWT_IDENTITY resets the transform and ignores the matrix passed; otherwise the shift by 100
  // would carry over into the next rectangle.
  c.ModifyWorldTransform(TXForm{}, MWT_IDENTITY);
  c.SetMapMode(MM_LOMETRIC); // 0.1 mm, y up
  c.SelectBrush(TBrush{clLime});
  c.Rectangle(0, -1300, 100, -1500); // about 0..38 px across, 491..567 px down: off the page
  TBitmap b = RenderEmf(c.Close(), 200, 200);
  expectPixels(b, {{30, 30, clRed}, {60, 60, clWhite}, {125, 125, clBlue}, {160, 160, clWhite}});
}

TEST(Emf, ForeignFilesEnumerateAndPlay) {
  struct Case {
    const char* file;
    std::initializer_list<Probe> probes;
  };
  const std::string dir = std::string(QUORBEL_TEST_DIR) + "/fixtures/";
  {
    TMetafile mf = TMetafile::LoadFromFile(dir + "libemf-shapes.emf");
    auto res = mf.Enumerate([](const TEmfRecord&) {});
    EXPECT_TRUE(res.Complete) << res.Error;
    // The frame starts 10 pixels left of and above the origin.
    TBitmap b = RenderEmf(mf, mf.Width(), mf.Height());
    expectPixels(
        b,
        {{70, 45, clRed}, {190, 60, RGBColor(0, 160, 0)}, {80, 145, RGBColor(0, 160, 0)}, {5, 190, clWhite}});
  }
  {
    TMetafile mf = TMetafile::LoadFromFile(dir + "libemf-text.emf");
    auto res = mf.Enumerate([](const TEmfRecord&) {});
    EXPECT_TRUE(res.Complete) << res.Error;
    TBitmap b = RenderEmf(mf, mf.Width(), mf.Height());
    expectPixels(b, {{80, 120, clBlue}, {20, 20, clWhite}});
    EXPECT_GT(darkPixels(b, 30, 30, 130, 60), 100); // the dark red heading
  }
}

// Damaged copies of a real page never crash the player (the fuzz target does this at scale).
TEST(Emf, PlayerSurvivesDamagedFiles) {
  std::vector<std::uint8_t> good = samplePage().Bytes();
  // The fixed seed gives the same damage on every run, so a crash can be reproduced.
  std::mt19937 rng(1234);
  TBitmap b(64, 64);
  TBitmapCairoView v(b);
  for (int i = 0; i < 300; ++i) {
    auto bytes = good;
    // Rounds damage 1 to 8 bytes in turn. Indexes start at 108 so that the header stays whole and
    // playback gets as far as the damaged records.
    for (int k = 0; k < 1 + i % 8; ++k)
      bytes[108 + rng() % (bytes.size() - 108)] = static_cast<std::uint8_t>(rng());
    PlayEmf(bytes, v.Context(), TRectD{0, 0, 64, 64});
  }
  SUCCEED();
}
