// Page metafiles turned into items: our own recordings and EMF files written by another program.
#include "RecordingEngine.h"
#include "docengine/gtCstDocEng.h"
#include "docengine/gtMetafileProcessor.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qb;
using qtest::TRecordingEngine;

namespace {

// Records a page with `draw`, plays it into an open engine and keeps the items for inspection.
struct TPlayed {
  // Declared first because the lists below hold plain pointers to items this engine owns; they are
  // valid only while its primary list keeps those items.
  TRecordingEngine engine;
  std::vector<TgtDocumentItem*> items; // primary list
  std::vector<TgtTextItem*> texts;
  // The processor's return value: empty after a clean run, otherwise the reason it stopped. Items
  // produced before the stop are still collected.
  std::string problem;

  // Pixels are chosen before BeginDoc, so expected positions are the recorded coordinates plus (x,
  // y). The document is left open with its items on the primary list; a test that needs the
  // writer's output calls EndDoc itself.
  explicit TPlayed(const TMetafile& mf, double x = 0, double y = 0) {
    engine.SetMeasurementUnit(muPixels);
    engine.Preferences().SetShowSetupDialog(false);
    engine.BeginDoc();
    TgtMetafileProcessor proc(engine);
    problem = proc.ProcessMetafile(mf, x, y);
    for (auto& i : *engine.PrimaryList()) {
      items.push_back(i.get());
      if (auto* t = dynamic_cast<TgtTextItem*>(i.get()))
        texts.push_back(t);
    }
  }
  // Filters by dynamic type and keeps page order, so a result can be compared with the order of
  // the drawing calls. Types derived from T match as well.
  template <class T> std::vector<T*> Of() const {
    std::vector<T*> out;
    for (auto* i : items)
      if (auto* t = dynamic_cast<T*>(i))
        out.push_back(t);
    return out;
  }
};

// Records at the screen's resolution so that one recorded unit comes back as one pixel in the
// engine. The canvas lives only for this call, so `draw` must not keep a reference to it.
TMetafile Record(const std::function<void(TMetafileCanvas&)>& draw) {
  TMetafileCanvas c(800, 1100, ScreenPPI());
  draw(c);
  return c.Close();
}

TFont Courier(int size = 10) {
  TFont f;
  f.Name = "Courier New";
  f.Size = size;
  return f;
}

} // namespace

// Both strings share one background colour; the mode in force when a string is drawn decides
// whether its item gets a clear brush or a solid yellow one.
TEST(MetafileText, TransparentAndOpaqueBackgrounds) {
  const TMetafile mf = Record([](TMetafileCanvas& c) {
    c.SelectFont(Courier());
    c.SetTextColor(clRed);
    c.SetBkColor(clYellow);
    c.SetBkMode(TRANSPARENT);
    c.TextOut(10, 20, "clear");
    c.SetBkMode(OPAQUE);
    c.TextOut(10, 40, "solid");
  });
  TPlayed p(mf);
  ASSERT_EQ(p.texts.size(), 2u);
  EXPECT_EQ(p.texts[0]->Text(), L"clear");
  EXPECT_TRUE(p.texts[0]->FromMetafile);
  EXPECT_EQ(p.texts[0]->Brush.Style, TBrushStyle::bsClear);
  EXPECT_EQ(p.texts[0]->Font.Color, clRed);
  EXPECT_EQ(p.texts[0]->Font.Name, "Courier New");
  EXPECT_EQ(p.texts[0]->Font.Size, 10);
  EXPECT_EQ(p.texts[1]->Brush.Style, TBrushStyle::bsSolid);
  EXPECT_EQ(p.texts[1]->Brush.Color, clYellow);
  // Top-left alignment: the reference point itself; advances from the record.
  EXPECT_EQ(p.texts[0]->X, 10);
  EXPECT_EQ(p.texts[0]->Y, 20);
  // One advance per character: "clear" has five, and Courier New at 10 points advances 8 pixels
  // for each.
  ASSERT_EQ(p.texts[0]->CharWidths.size(), 5u);
  EXPECT_EQ(p.texts[0]->CharWidths[0], 8);
  EXPECT_EQ(p.problem, "");
}

// All three strings use x = 100 and are played at offset (5, 7), so the anchor lands at x = 105.
// Right alignment then subtracts the full width and centring half of it, while baseline alignment
// changes only y.
TEST(MetafileText, AlignmentMovesTheAnchorToTheTopLeft) {
  // Measured with the same font rather than written as a number, so the expectations follow the
  // font actually in use.
  const int w = TextSize(Courier(), "abcd").cx;
  const TMetafile mf = Record([](TMetafileCanvas& c) {
    c.SelectFont(Courier());
    c.SetTextAlign(TA_BASELINE);
    c.TextOut(100, 100, "abcd");
    c.SetTextAlign(TA_RIGHT | TA_TOP);
    c.TextOut(100, 200, "abcd");
    c.SetTextAlign(TA_CENTER | TA_TOP);
    c.TextOut(100, 300, "abcd");
  });
  TPlayed p(mf, 5, 7);
  ASSERT_EQ(p.texts.size(), 3u);
  // Baseline: up by the size in points less the descent in whole points (0 below an inch).
  EXPECT_DOUBLE_EQ(p.texts[0]->Y, 107 - 10);
  EXPECT_DOUBLE_EQ(p.texts[0]->X, 105);
  EXPECT_DOUBLE_EQ(p.texts[1]->X, 105 - w);
  EXPECT_DOUBLE_EQ(p.texts[1]->Y, 207);
  // Dividing by 2.0 keeps the half pixel when the width is odd; integer division would lose it.
  EXPECT_DOUBLE_EQ(p.texts[2]->X, 105 - w / 2.0);
}

// Pins bold to a weight of exactly 700: the neighbours 600 and 800 must both come out as not bold.
// The pitch value maps separately, with 1 as fixed, 2 as variable and 0 as default.
TEST(MetafileText, FontsPitchAndWeights) {
  struct {
    int weight;
    std::uint8_t pitch;
    bool bold;
    TFontPitch itemPitch;
  } cases[] = {{600, 1, false, TFontPitch::fpFixed},
               {700, 2, true, TFontPitch::fpVariable},
               {800, 0, false, TFontPitch::fpDefault},
               {400, 1, false, TFontPitch::fpFixed}};
  for (auto& k : cases) {
    const TMetafile mf = Record([&](TMetafileCanvas& c) {
      TLogFont lf;
      lf.FaceName = "Arial";
      // A negative height gives the character height without internal leading, so the size in
      // points is 16 * 72 / 96 = 12.
      lf.Height = -16;
      lf.Weight = k.weight;
      lf.PitchAndFamily = k.pitch;
      lf.Italic = true;
      c.SelectFont(lf);
      c.TextOut(0, 0, "w");
    });
    TPlayed p(mf);
    ASSERT_EQ(p.texts.size(), 1u) << k.weight;
    EXPECT_EQ(p.texts[0]->Font.bold(), k.bold) << k.weight;
    EXPECT_TRUE(p.texts[0]->Font.italic());
    EXPECT_EQ(p.texts[0]->Font.Pitch, k.itemPitch) << k.weight;
    EXPECT_EQ(p.texts[0]->Font.Size, 12) << "16 pixels at 96 per inch";
  }
}

// The metafile without its font records: text drawn before any font is selected counts as drawn
// in a symbol font (the marker starts at "symbol"), the same path an installed symbol face takes.
TMetafile WithoutFontRecords(const TMetafile& mf) {
  std::vector<std::uint8_t> out;
  std::uint32_t records = 0;
  mf.Enumerate([&](const TEmfRecord& r) {
    // Creation, selection and deletion must go together, since a selection left behind would name
    // an object that is never created. Selections of pens and brushes are dropped too, so this
    // suits recordings that contain text alone.
    if (r.Type == EMR_EXTCREATEFONTINDIRECTW || r.Type == EMR_SELECTOBJECT || r.Type == EMR_DELETEOBJECT)
      return;
    // The header is copied here like any other record, which is why its fields can be patched at
    // fixed offsets in `out` afterwards.
    out.insert(out.end(), r.Bytes.begin(), r.Bytes.end());
    ++records;
  });
  // Writes the value low byte first, as the format stores it: 0x1234 becomes 34 12 00 00.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
      out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  // The header still holds the totals of the longer recording. Both can be corrected only after
  // the loop, when the remaining bytes and records have been counted.
  put(48, static_cast<std::uint32_t>(out.size())); // nBytes
  put(52, records);                                // nRecords
  return TMetafile(out);
}

// The same two characters are played twice. With a named font they pass unchanged; on the symbol
// path 0x0416 becomes 0x16 and 0xF061 becomes 0x61, and there are still two advances.
TEST(MetafileText, SymbolFontsKeepOnlyTheLowByte) {
  const std::u16string text = u"\u0416\uF061";
  const TMetafile named = Record([&](TMetafileCanvas& c) {
    c.SelectFont(Courier());
    c.ExtTextOutW(0, 0, 0, nullptr, text);
  });
  TPlayed p(named);
  ASSERT_EQ(p.texts.size(), 1u);
  EXPECT_EQ(p.texts[0]->Text(), L"\u0416\uF061");

  TPlayed symbol(WithoutFontRecords(named));
  EXPECT_EQ(symbol.problem, "");
  ASSERT_EQ(symbol.texts.size(), 1u);
  EXPECT_EQ(symbol.texts[0]->Text(), L"\u0016\u0061");
  EXPECT_EQ(symbol.texts[0]->CharWidths.size(), 2u);
}

// The text starts at x = 0 but its clip starts at 20. The offset (0, 100) moves the clip from {20,
// 0, 100, 30} to {20, 100, 100, 130}, so the rectangle must be shifted along with the text.
TEST(MetafileText, ClippedTextAndTheTextSwitch) {
  const TMetafile mf = Record([](TMetafileCanvas& c) {
    c.SelectFont(Courier());
    const TRect clip{20, 0, 100, 30};
    c.ExtTextOut(0, 10, ETO_CLIPPED, &clip, "clipped text");
  });
  TPlayed p(mf, 0, 100);
  ASSERT_EQ(p.texts.size(), 1u);
  EXPECT_TRUE(p.texts[0]->Clip);
  EXPECT_EQ(p.texts[0]->ClipRect, (TRectD{20, 100, 100, 130}));
  p.engine.EndDoc(); // the writer sees it at the clip's left edge
  ASSERT_EQ(p.engine.texts.size(), 1u);
  EXPECT_EQ(p.engine.texts[0].x, 20);

  TRecordingEngine noText;
  // Leaving out irText must suppress text items while the same recording is played through the
  // engine's own entry point instead of TPlayed.
  noText.SetItemsToRender(irShape | irImage);
  noText.Preferences().SetShowSetupDialog(false);
  noText.BeginDoc();
  noText.PlayMetafileOnPage(mf);
  for (auto& i : *noText.PrimaryList())
    EXPECT_EQ(dynamic_cast<TgtTextItem*>(i.get()), nullptr);
}

// The fill covers the text exactly: 11 characters of 8 pixels span x from 10 to 98. It must become
// a shape of its own without an outline, and must not turn into an underline on the text.
TEST(MetafileFills, AFillUnderTextBecomesARectangle) {
  const TMetafile mf = Record([](TMetafileCanvas& c) {
    c.SelectFont(Courier());
    c.SetBkMode(TRANSPARENT);
    c.TextOut(10, 10, "highlighted");
    TBrush b;
    b.Color = clYellow;
    c.FillRect({10, 10, 98, 26}, b);
  });
  TPlayed p(mf);
  auto shapes = p.Of<TgtShapeItem>();
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0]->ShapeKind, skRectangle);
  EXPECT_TRUE(shapes[0]->HasBrush);
  EXPECT_EQ(shapes[0]->Brush.Color, clYellow);
  EXPECT_EQ(shapes[0]->Pen.Style, TPenStyle::psClear);
  EXPECT_EQ(shapes[0]->Points[0].x, 10);
  EXPECT_EQ(shapes[0]->Points[0].y, 10);
  EXPECT_FALSE(p.texts[0]->Font.underline());
}

// An AND blit followed by an OR blit into the same rectangle is the classic way to draw a
// transparent picture, so the pair must give one item. The later SRCCOPY elsewhere stays separate,
// which makes two pictures and two stored images.
TEST(MetafilePictures, MaskAndImageBlitsMergeIntoOnePicture) {
  TBitmap mask(4, 4, TPixelFormat::pf24bit, clBlack);
  mask.SetPixel(0, 0, clWhite); // kept from below
  TBitmap image(4, 4, TPixelFormat::pf24bit, clBlack);
  image.SetPixel(1, 1, clRed);
  const TMetafile mf = Record([&](TMetafileCanvas& c) {
    c.StretchDIBits({50, 60, 90, 100}, mask, SRCAND);
    c.StretchDIBits({50, 60, 90, 100}, image, SRCPAINT);
    c.StretchDIBits({200, 60, 240, 100}, image, SRCCOPY);
  });
  TPlayed p(mf);
  auto pics = p.Of<TgtImageItem>();
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_EQ(pics[0]->X, 50);
  EXPECT_EQ(pics[0]->Y, 60);
  EXPECT_EQ(pics[0]->Width, 40);
  EXPECT_EQ(pics[0]->Height, 40);
  EXPECT_EQ(p.engine.ImageCount(), 2);
  const TgtGraphic* g = p.engine.GetImage(pics[0]->ImageIndex);
  // Stops the test here if the picture was not stored, because the pixel checks below dereference
  // both pointers.
  ASSERT_TRUE(g && g->Bitmap);
  EXPECT_EQ(g->Bitmap->Pixel(0, 0), clWhite); // white & mask | black
  EXPECT_EQ(g->Bitmap->Pixel(1, 1), clRed);
  // Black in both bitmaps: white & black | black stays black, so a black image pixel is not
  // mistaken for a transparent one.
  EXPECT_EQ(g->Bitmap->Pixel(2, 2), clBlack);
  // The bitmap is 4 by 4 but the item is 40 by 40, so it has to be stretched to fill its
  // rectangle.
  EXPECT_TRUE(pics[0]->ImageSettings.Stretch);
}

// Three clip items are expected: the reset from RestoreDC, the selected rectangle and the reset
// from the empty region. IntersectClipRect adds none of its own. The line drawn after the restore
// must have the red pen of width 1, not the blue one of width 3.
TEST(MetafileState, RestoreDCEmitsAClipResetAndRestoresTheState) {
  const TMetafile mf = Record([](TMetafileCanvas& c) {
    TPen red;
    red.Color = clRed;
    c.SelectPen(red);
    c.SaveDC();
    TPen blue;
    blue.Color = clBlue;
    blue.Width = 3;
    c.SelectPen(blue);
    c.IntersectClipRect(0, 0, 50, 50);
    // -1 means the most recently saved state, here the one with the red pen and no clip.
    c.RestoreDC(-1);
    c.MoveTo(0, 0);
    c.LineTo(10, 10);
    const TRect r{5, 5, 25, 25};
    c.SelectClipRgn({&r, 1});
    c.SelectClipRgn({});
  });
  TPlayed p(mf);
  auto clips = p.Of<TgtClipItem>();
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_TRUE(clips[0]->Reset);
  EXPECT_FALSE(clips[1]->Reset);
  ASSERT_EQ(clips[1]->RectCount(), 1);
  EXPECT_EQ(clips[1]->Rects[0], (TRect{5, 5, 25, 25}));
  EXPECT_TRUE(clips[2]->Reset);
  auto lines = p.Of<TgtShapeItem>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->Pen.Color, clRed);
  EXPECT_EQ(lines[0]->Pen.Width, 1);
  ASSERT_FALSE(p.Of<TgtEOFItem>().empty());
}

TEST(MetafileShapes, SixteenBitPolylinesOnlyAndTheOtherShapes) {
  const TMetafile mf = Record([](TMetafileCanvas& c) {
    const TPoint small[] = {{1, 1}, {20, 5}, {30, 30}};
    // 40000 does not fit in a signed 16-bit coordinate (at most 32767), which forces the recorder
    // to use the 32-bit form of the record.
    const TPoint big[] = {{1, 1}, {40000, 5}, {30, 30}};
    c.Polyline(small);
    c.Polyline(big); // 32-bit points: not converted
    c.Polygon(small);
    c.Rectangle(10, 10, 20, 20);
    c.Ellipse(10, 10, 20, 20);
    c.RoundRect(10, 10, 40, 40, 6, 4);
    c.Pie(0, 0, 40, 40, 40, 20, 20, 0);
    const TPoint bez[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    c.PolyBezier(bez);
    const TPoint pp[] = {{0, 0}, {10, 0}, {10, 10}, {20, 20}, {30, 20}, {30, 30}};
    const std::uint32_t counts[] = {3, 3};
    c.PolyPolygon(pp, counts);
  });
  TPlayed p(mf);
  std::vector<int> kinds;
  for (auto* s : p.Of<TgtShapeItem>())
    kinds.push_back(s->ShapeKind);
  EXPECT_EQ(kinds, (std::vector<int>{skPolyline, skPolygon, skRectangle, skEllipse, skRoundRect, skPie,
                                     skPolyBezier}));
  auto shapes = p.Of<TgtShapeItem>();
  EXPECT_EQ(shapes[0]->PointCount(), 3);
  // The corner size of a rounded rectangle travels as a third point after its two corners, so {6,
  // 4} is a size and not a position.
  EXPECT_EQ(shapes[4]->Points[2], (TPointD{6, 4}));
  auto polys = p.Of<TgtPolyPolygonItem>();
  ASSERT_EQ(polys.size(), 1u);
  // The first entry is the total number of points and the rest are the points per polygon: 6 = 3 +
  // 3.
  EXPECT_EQ(polys[0]->Counts, (std::vector<int>{6, 3, 3}));

  TRecordingEngine noShapes;
  noShapes.SetItemsToRender(irText);
  noShapes.Preferences().SetShowSetupDialog(false);
  noShapes.BeginDoc();
  noShapes.PlayMetafileOnPage(mf);
  int count = 0;
  for (auto& i : *noShapes.PrimaryList())
    count += dynamic_cast<TgtShapeItem*>(i.get()) != nullptr;
  EXPECT_EQ(count, 1) << "only the ungated poly-Bezier";
}

// In the first mapping 1000 units span 100 by 200 pixels from origin (10, 20), so 500 gives 10 +
// 50 = 60 across and 20 + 100 = 120 down. In the second the transform doubles and adds 5, so 1
// becomes 7 and 2 becomes 9.
TEST(MetafileMapping, AnisotropicWindowAndWorldTransform) {
  const TMetafile mf = Record([](TMetafileCanvas& c) {
    c.SetMapMode(MM_ANISOTROPIC);
    c.SetWindowExtEx(1000, 1000);
    c.SetViewportExtEx(100, 200);
    c.SetViewportOrgEx(10, 20);
    c.Rectangle(0, 0, 500, 500);
    c.SetMapMode(MM_TEXT);
    c.SetWorldTransform(TXForm{2, 0, 0, 2, 5, 5});
    c.Rectangle(1, 1, 2, 2);
  });
  TPlayed p(mf);
  auto r = p.Of<TgtShapeItem>();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]->Points[0], (TPointD{10, 20}));
  EXPECT_EQ(r[0]->Points[1], (TPointD{60, 120}));
  EXPECT_EQ(r[1]->Points[0], (TPointD{7, 7}));
  EXPECT_EQ(r[1]->Points[1], (TPointD{9, 9}));
}

// Checks the reader against files that our recorder did not produce, so a mistake shared by
// recorder and reader cannot hide. Each block has its own scope and thus its own engine.
TEST(MetafileFixtures, FilesWrittenByAnotherProgram) {
  const auto dir = qtest::sourceDir() / "tests/platform/gfx/fixtures";
  {
    TPlayed p(TMetafile::LoadFromFile(dir / "libemf-shapes.emf"));
    EXPECT_EQ(p.problem, "");
    std::vector<int> kinds;
    for (auto* s : p.Of<TgtShapeItem>())
      kinds.push_back(s->ShapeKind);
    EXPECT_EQ(kinds, (std::vector<int>{skRectangle, skEllipse, skPolygon, skLine}));
    auto shapes = p.Of<TgtShapeItem>();
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0]->Points[0], (TPointD{10, 10}));
    EXPECT_EQ(shapes[0]->Points[1], (TPointD{110, 60}));
    EXPECT_EQ(shapes[0]->Brush.Color, clRed);
    EXPECT_EQ(shapes[0]->Pen.Width, 3);
    EXPECT_EQ(shapes[3]->Points[1], (TPointD{250, 180}));
  }
  {
    TPlayed p(TMetafile::LoadFromFile(dir / "libemf-text.emf"));
    EXPECT_EQ(p.problem, "");
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->Text(), L"Hello EMF");
    EXPECT_TRUE(p.texts[0]->Font.bold());
    EXPECT_EQ(p.texts[0]->Font.Name, "Arial");
    EXPECT_EQ(p.texts[0]->Font.Size, 18);
    EXPECT_EQ(p.texts[0]->Font.Color, RGBColor(128, 0, 0));
    EXPECT_EQ(p.texts[0]->Brush.Style, TBrushStyle::bsClear);
    EXPECT_EQ(p.texts[0]->X, 20);
    auto rects = p.Of<TgtShapeItem>();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0]->Points[0], (TPointD{20, 80}));
    EXPECT_EQ(rects[0]->Points[1], (TPointD{120, 140}));
    EXPECT_EQ(rects[0]->Pen.Style, TPenStyle::psClear);
    EXPECT_EQ(rects[0]->Brush.Color, clBlue);
  }
}

TEST(MetafileRobustness, TruncatedMetafileKeepsWhatCameBefore) {
  const TMetafile good = Record([](TMetafileCanvas& c) {
    c.SelectFont(Courier());
    c.TextOut(1, 1, "abc");
    c.Rectangle(1, 1, 5, 5);
  });
  std::vector<std::uint8_t> bytes = good.Bytes();
  // Cut inside the last records: what came before is converted, the reason is reported.
  bytes.resize(bytes.size() - 12);
  // The braces matter: with parentheses this line would declare a function named p that takes a
  // TMetafile.
  TPlayed p{TMetafile(bytes)};
  EXPECT_NE(p.problem, "");
  // The text record lies well before the cut, so its item must survive even though a problem is
  // reported.
  EXPECT_EQ(p.texts.size(), 1u);
}

TEST(MetafileRobustness, ObjectIndicesBeyondTheTableStillNameTheirObjects) {
  const TMetafile mf = Record([](TMetafileCanvas& c) {
    TPen red;
    red.Color = clRed;
    red.Width = 2;
    c.SelectPen(red);
    c.MoveTo(0, 0);
    c.LineTo(10, 10);
  });
  // Renumber the pen to index 9, as writers that keep sparse handle tables do.
  std::vector<std::uint8_t> bytes = mf.Bytes();
  // Index 0 stands for the metafile itself and never for a created object, so it can serve as "no
  // pen found yet".
  std::uint32_t penIndex = 0;
  // Enumerates the untouched recording while patching the copy in `bytes`. Record sizes do not
  // change, so an offset from one is valid in the other.
  mf.Enumerate([&](const TEmfRecord& r) {
    auto put = [&](std::size_t at, std::uint32_t v) {
      for (int k = 0; k < 4; ++k)
        bytes[r.Offset + at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    if (r.Type == EMR_CREATEPEN || r.Type == EMR_EXTCREATEPEN) {
      // The object index is the first field after the record's type and size, hence offset 8. The
      // old value is kept so that later selections and deletions of this pen, but not of other
      // objects, are renumbered with it.
      penIndex = r.U32(8);
      put(8, 9);
    } else if ((r.Type == EMR_SELECTOBJECT || r.Type == EMR_DELETEOBJECT) && r.U32(8) == penIndex) {
      put(8, 9);
    }
  });
  // Without a pen record nothing would have been renumbered, and the checks below would pass
  // without testing a sparse index.
  ASSERT_NE(penIndex, 0u);
  TPlayed p{TMetafile(bytes)};
  auto lines = p.Of<TgtShapeItem>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->Pen.Color, clRed);
  EXPECT_EQ(lines[0]->Pen.Width, 2);
}
