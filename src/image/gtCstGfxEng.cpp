// The raster writers' common part: page metafile, item drawing, page bitmap and page files.
#include "image/gtCstGfxEng.h"

#include "platform/base/CodePage.h"
#include "platform/gfx/FontFallback.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

namespace qb {

namespace {

// Put on the font only for text drawn without a clip rectangle; clipped text keeps the precision
// that LogFontOf chose.
constexpr std::uint8_t kOutTTOnlyPrecision = 7;

std::string ToCodePage(const std::wstring& text) {
  return Utf32ToAnsi(std::u32string(text.begin(), text.end())).text;
}

// Stands in for a null brush, so a shape with only an outline leaves what lies inside it
// unpainted.
TBrush ClearBrush() {
  TBrush b;
  b.Style = TBrushStyle::bsClear;
  return b;
}

// Each edge is rounded on its own, not the width, so neighbours that share a coordinate share a
// pixel edge. From 10.4 to 20.6 becomes 10 to 21, 11 pixels wide.
TRect RectOf(double x1, double y1, double x2, double y2) {
  return TRect{RoundPixel(x1), RoundPixel(y1), RoundPixel(x2), RoundPixel(y2)};
}

// A negative count is taken as 0 and one beyond the vector as its size, so a count of 5 with 3
// points yields 3. Callers test for an empty result.
std::vector<TPoint> PointsOf(const std::vector<TPointD>& points, int count) {
  std::vector<TPoint> out;
  const std::size_t n = std::min<std::size_t>(std::max(count, 0), points.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(TPoint{RoundPixel(points[i].x), RoundPixel(points[i].y)});
  return out;
}

// The graphic's pixels, decoding or playing it when it has none of its own.
TBitmap BitmapOfGraphic(const TgtGraphic& g) {
  // Ready pixels win over a metafile, and a metafile over encoded bytes; an empty bitmap or
  // metafile counts as absent and the next source is tried.
  if (g.Bitmap && !g.Bitmap->Empty())
    return *g.Bitmap;
  // A zero Width or Height falls back to the metafile's own size, each on its own; the outer max
  // keeps at least one pixel.
  if (g.Metafile && !g.Metafile->Empty())
    return RenderEmf(*g.Metafile, std::max(1, g.Width ? g.Width : g.Metafile->Width()),
                     std::max(1, g.Height ? g.Height : g.Metafile->Height()));
  if (!g.Encoded.empty())
    return DecodePicture({reinterpret_cast<const std::uint8_t*>(g.Encoded.data()), g.Encoded.size()});
  // No source at all gives an empty bitmap, which callers must check for before drawing.
  return {};
}

// The page's picture, played into this thread's page bitmap: made once per thread and size, not
// faulted in afresh for every page.
TBitmap& PlayPage(const TMetafile& metafile, int w, int h) {
  // The returned reference points at this bitmap, so it holds the page only until the next call on
  // the same thread.
  thread_local TBitmap page;
  // Encoders receive the bitmap by non-const reference and may change it, so format and alpha are
  // tested along with the size before it is used again.
  if (page.Width() != w || page.Height() != h || page.PixelFormat() != TPixelFormat::pf32bit ||
      page.HasAlpha())
    page = TBitmap(w, h, TPixelFormat::pf32bit, clWhite);
  else
    page.Fill(clWhite);
  // The metafile is stretched to the whole target rectangle, which is how the scale worked out in
  // EndPage takes effect.
  PlayEmf(metafile, page, TRect{0, 0, w, h});
  return page;
}

// Fills a rectangle of a bitmap (clipped to it) with one colour.
void FillBitmapRect(TBitmap& bmp, int x1, int y1, int x2, int y2, TColor c) {
  // x2 and y2 are exclusive: 0 to 2 fills columns 0 and 1. An empty or fully outside rectangle
  // fills nothing.
  for (int y = std::max(0, y1); y < std::min(bmp.Height(), y2); ++y)
    for (int x = std::max(0, x1); x < std::min(bmp.Width(), x2); ++x)
      bmp.SetPixel(x, y, c);
}

} // namespace

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundPixel(double v) {
  return static_cast<int>(std::nearbyint(v));
}

TgtCustomGraphicsEngine::TgtCustomGraphicsEngine() = default;
// Page output is cancelled here, not finished; a document that is to be kept must go through
// CloseDocumentOutput first.
TgtCustomGraphicsEngine::~TgtCustomGraphicsEngine() {
  StopBackgroundOutput();
}

void TgtCustomGraphicsEngine::SetActivePage(int pageNumber) {
  TgtCustomDocumentEngine::SetActivePage(pageNumber);
}

TMetafileCanvas& TgtCustomGraphicsEngine::Canvas() {
  // Items only arrive between BeginPage and EndPage; a canvas made here keeps a stray call harmless.
  if (!canvas_)
    canvas_ = std::make_unique<TMetafileCanvas>(1, 1, ScreenPPI());
  return *canvas_;
}

void TgtCustomGraphicsEngine::OpenDocumentOutput() {
  TgtCustomDocumentEngine::OpenDocumentOutput();
  outputOpen_ = true;
  // Starts as an empty recording, not a null pointer; EndPage replaces it with each page's own.
  pageMetafile_ = std::make_shared<const TMetafile>();
  pages_ = std::make_unique<TgtPageFiles>(WorkerThreads());
}

void TgtCustomGraphicsEngine::FinishPages() {
  if (pages_)
    pages_->Finish();
}

void TgtCustomGraphicsEngine::StopBackgroundOutput() {
  // Cancel comes before the reset that destroys the writer. With no writer left, a repeated call
  // does nothing.
  if (pages_)
    pages_->Cancel();
  pages_.reset();
}

void TgtCustomGraphicsEngine::CloseDocumentOutput() {
  // Every page is written before the document's files take their names.
  FinishPages();
  pages_.reset();
  TgtCustomDocumentEngine::CloseDocumentOutput();
  outputOpen_ = false;
  canvas_.reset();
}

void TgtCustomGraphicsEngine::BeginPage() {
  TgtCustomDocumentEngine::BeginPage();
  // CurrentPage counts from 1 and PageAt from 0. If there is no such page, the document-wide
  // settings give the size.
  const TgtPageItem* page = PageAt(CurrentPage() - 1);
  const TgtPageSettings& settings = page ? page->Settings : Page();
  // The recording is made at the unscaled page size; scaling waits until EndPage.
  const int w = std::max(1, RoundPixel(settings.PixelWidth()));
  const int h = std::max(1, RoundPixel(settings.PixelHeight()));
  canvas_ = std::make_unique<TMetafileCanvas>(w, h, ScreenPPI());
  // Recorded first, so that every item of the page lands on top of it.
  DrawBackground(w, h);
}

void TgtCustomGraphicsEngine::DrawBackground(int w, int h) {
  TBrush fill;
  fill.Color = BackgroundColor();
  canvas_->FillRect(TRect{0, 0, w, h}, fill);
  if (!BackgroundImage())
    return;
  const TBitmap picture = BitmapOfGraphic(*BackgroundImage());
  const int pw = picture.Width(), ph = picture.Height();
  // Besides skipping an empty picture, this keeps the tiling steps below above zero; a step of 0
  // would loop forever.
  if (pw <= 0 || ph <= 0)
    return;
  const TgtBackgroundDisplayType t = BackgroundDisplayType();
  if (t == dtTile) {
    // Tiles start at the top left and the last ones may run past the page: with w 100 and pw 30
    // they start at 0, 30, 60 and 90, the last reaching 120.
    for (int y = 0; y < h; y += ph)
      for (int x = 0; x < w; x += pw)
        canvas_->StretchDIBits(TRect{x, y, x + pw, y + ph}, picture);
    return;
  }
  // The first switch picks the column and the second the row; a type found in neither stays at the
  // top left. For dtCenter with w 800 and pw 200, x is 300. A picture wider than the page gets a
  // negative x, so its middle shows.
  int x = 0, y = 0;
  switch (t) {
  case dtTopCenter:
  case dtCenter:
  case dtBottomCenter:
    x = (w - pw) / 2;
    break;
  case dtTopRight:
  case dtCenterRight:
  case dtBottomRight:
    x = w - pw;
    break;
  default:
    break;
  }
  switch (t) {
  case dtCenterLeft:
  case dtCenter:
  case dtCenterRight:
    y = (h - ph) / 2;
    break;
  case dtBottomLeft:
  case dtBottomCenter:
  case dtBottomRight:
    y = h - ph;
    break;
  default:
    break;
  }
  canvas_->StretchDIBits(TRect{x, y, x + pw, y + ph}, picture);
}

void TgtCustomGraphicsEngine::EndPage() {
  if (!canvas_)
    return;
  // Closing the canvas ends the recording. The metafile is const and shared, so the queued page
  // keeps it alive after pageMetafile_ has moved on to the next page.
  auto metafile = std::make_shared<const TMetafile>(canvas_->Close());
  pageMetafile_ = metafile;
  canvas_.reset();
  TgtCustomDocumentEngine::EndPage();
  // A recording 800 wide with scaleX_ 1.5 is played at 1200. The drawing commands are scaled, not
  // finished pixels.
  const int w = std::max(1, RoundPixel(metafile->Width() * scaleX_));
  const int h = std::max(1, RoundPixel(metafile->Height() * scaleY_));
  // Played where it is encoded: only the recording needs the document, in page order.
  WritePage(PageEncoder(), [metafile, w, h]() -> TBitmap& { return PlayPage(*metafile, w, h); });
}

void TgtCustomGraphicsEngine::ReportMissingChars(const std::string& file) {
  // The set is cleared even when nobody listens, otherwise one page's characters would be reported
  // against the next page's file.
  if (!missingChars_.empty() && OnFontNotice)
    OnFontNotice(MissingCharsNotice(file, missingChars_));
  missingChars_.clear();
}

void TgtCustomGraphicsEngine::WritePage(TgtPageEncoder encode, std::function<TBitmap&()> play) {
  // With a user stream the page is played and encoded on the calling thread, and no file is made.
  if (Preferences().OutputToUserStream()) {
    // One stream takes the pages in order.
    FinishPages();
    ReportMissingChars(DocumentFileName());
    const std::string bytes = encode(play());
    if (std::ostream* s = UserStream())
      s->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  // The file is made here, in page order, so names and the document's list of files are those of
  // a serial run; the worker only fills it.
  std::string name = FileName() + std::to_string(CurrentPage());
  // The handler sees the name with its page number but without extension: "out" on page 3 arrives
  // as "out3", and "out3.bmp" is then the full name for a "bmp" engine.
  if (OnNeedFileName)
    OnNeedFileName(*this, name, CurrentPage());
  const std::string full = name + "." + FileExtension();
  ReportMissingChars(full);
  std::unique_ptr<std::ostream> file = CreateOutputFile(full);
  if (!pages_)
    pages_ = std::make_unique<TgtPageFiles>(1); // a page outside an open document: written here
  // The task owns the encoder and the play function, and through the latter the metafile, so it
  // needs nothing from the canvas of the page being recorded meanwhile.
  pages_->Write(std::move(file), full,
                [encode = std::move(encode), play = std::move(play)] { return encode(play()); });
}

// --- items ----------------------------------------------------------------------------------------

void TgtCustomGraphicsEngine::RenderText(TgtTextItem& item) {
  TgtCustomDocumentEngine::RenderText(item);
  // Only the first line is drawn, so an item without lines has nothing to show.
  if (item.Lines.empty())
    return;
  const std::wstring text = SubstituteVariables(item.Lines[0], true);
  const std::string bytes = UnicodeText ? std::string() : ToCodePage(text);
  TMetafileCanvas& c = Canvas();
  TLogFont lf = LogFontOf(item.Font, ScreenPPI());
  c.SelectFont(lf);
  c.SetTextColor(item.Font.Color);
  // A clear brush is see-through text, as is the window colour.
  const bool transparent =
      item.Brush.Style == TBrushStyle::bsClear || ColorToRGB(item.Brush.Color) == ColorToRGB(clWindow);
  if (transparent) {
    c.SetBkMode(TRANSPARENT);
  } else if (item.Angle != 0) {
    // A rotated cell cannot be painted as an upright rectangle, so the text's own background
    // colour fills behind it.
    c.SetBkMode(OPAQUE);
    c.SetBkColor(item.Brush.Color);
  } else {
    // The cell is painted from the item's top, not from the baseline less the face's ascent.
    const TSize extent = TextSize(text, item.Font);
    // Without a clear pen the cell would get an outline.
    TPen none;
    none.Style = TPenStyle::psClear;
    RenderRectangle(none, &item.Brush, item.X, item.Y, item.X + extent.cx, item.Y + extent.cy);
    c.SetBkMode(TRANSPARENT);
  }
  // Selected only now because RenderRectangle above leaves the default brush behind.
  c.SelectBrush(item.Brush);
  // The baseline sits a full em below the item's top, as in the PDF and SVG pages; the face's
  // ascent, which drawing from the top would use, is shorter by a pixel or two.
  const double em = item.Font.Size * ScreenPPI() / 72.0, angle = item.Angle * std::numbers::pi / 180.0;
  // At 12 points and 96 ppi em is 16. With angle 0 the baseline is 16 pixels below the item's top;
  // at 90 degrees it is 16 to the right instead.
  const int x = RoundPixel(item.X + em * std::sin(angle)), y = RoundPixel(item.Y + em * std::cos(angle));
  c.SetTextAlign(TA_BASELINE);
  auto drawText = [&](int x, int y, std::uint32_t options, const TRect* clip) {
    if (UnicodeText)
      DrawUnicodeText(lf, x, y, options, clip, text);
    else
      c.ExtTextOut(x, y, options, clip, bytes);
  };
  if (item.Clip) {
    const TRect clip =
        RectOf(item.ClipRect.left, item.ClipRect.top, item.ClipRect.right, item.ClipRect.bottom);
    drawText(x, y, ETO_CLIPPED, &clip);
  } else {
    // Escapement counts tenths of a degree, so 45 becomes 450. The canvas still holds the earlier
    // font, hence the second SelectFont; drawText refers to lf itself and sees the change too.
    lf.Escapement = item.Angle * 10;
    lf.OutPrecision = kOutTTOnlyPrecision;
    c.SelectFont(lf);
    drawText(x, y, 0, nullptr);
  }
}

void TgtCustomGraphicsEngine::DrawUnicodeText(const TLogFont& lf, int x, int y, std::uint32_t options,
                                              const TRect* clip, const std::wstring& text) {
  // One advance per UTF-16 unit: a pair's second unit adds nothing.
  const std::u32string chars = CombineSurrogates(text);
  // The face serves for measuring only. Drawing uses the font selected in the canvas, so the
  // caller must have selected this same lf.
  const TFontFacePtr face = GetFontFace(lf, ScreenPPI());
  std::u16string units;
  std::vector<int> advances;
  for (char32_t ch : chars) {
    const int w = face->CharWidthW(ch);
    if (ch > 0xFFFF) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D and its lower ten 0xDE00. Units
      // and advances must stay equal in length.
      units.push_back(static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF)));
      advances.push_back(w);
      advances.push_back(0);
    } else {
      units.push_back(static_cast<char16_t>(ch));
      advances.push_back(w);
    }
  }
  // Called for what it adds to missingChars_, the split itself being dropped; WritePage reports
  // the set. Pure ASCII text skips the work.
  if (std::any_of(chars.begin(), chars.end(), [](char32_t ch) { return ch >= 0x80; }))
    SplitByFace(face, chars, &missingChars_); // what the page draws as missing glyphs
  Canvas().ExtTextOutW(x, y, options, clip, units, advances);
}

void TgtCustomGraphicsEngine::RenderImage(TgtImageItem& item) {
  std::unique_ptr<TBitmap> picture = PrepareImageBitmap(item);
  if (!picture || picture->Empty())
    return;
  double x = item.X, y = item.Y;
  if (item.ImageSettings.DrawFrame) {
    // The frame is drawn into an enlarged copy of the picture, and only sides that are switched on
    // add to its size. A 100 by 50 picture with pen width 2 on all four sides becomes 104 by 54.
    const int pw = std::max(0, item.Pen.Width);
    const int l = item.Frame.IsLeft ? pw : 0, r = item.Frame.IsRight ? pw : 0;
    const int t = item.Frame.IsTop ? pw : 0, b = item.Frame.IsBottom ? pw : 0;
    TBitmap framed(picture->Width() + l + r, picture->Height() + t + b, TPixelFormat::pf24bit,
                   ColorToRGB(BackgroundColor()));
    const TColor pen = ColorToRGB(item.Pen.Color);
    // A pen line centred half its width inside an edge covers the outer pen width.
    if (item.Pen.Style != TPenStyle::psClear) {
      // With a clear pen the strips are not filled, so they keep the background colour but still
      // take up their room.
      if (l)
        FillBitmapRect(framed, 0, 0, l, framed.Height(), pen);
      if (r)
        FillBitmapRect(framed, framed.Width() - r, 0, framed.Width(), framed.Height(), pen);
      if (t)
        FillBitmapRect(framed, 0, 0, framed.Width(), t, pen);
      if (b)
        FillBitmapRect(framed, 0, framed.Height() - b, framed.Width(), framed.Height(), pen);
    }
    for (int py = 0; py < picture->Height(); ++py)
      for (int px = 0; px < picture->Width(); ++px)
        framed.SetPixel(px + l, py + t, picture->Pixel(px, py));
    *picture = std::move(framed);
    // Moving the corner out by the left and top strips keeps the picture's own pixels at item.X
    // and item.Y.
    x -= l;
    y -= t;
  }
  // Only the corner is rounded and the pixel size added to it, so the picture is drawn one to one;
  // rounding the far edge separately could stretch it by a pixel.
  const int ix = RoundPixel(x), iy = RoundPixel(y);
  Canvas().StretchDIBits(TRect{ix, iy, ix + picture->Width(), iy + picture->Height()}, *picture);
}

void TgtCustomGraphicsEngine::DrawGraphic(const TgtGraphic& graphic, int x, int y) {
  const TBitmap picture = BitmapOfGraphic(graphic);
  if (picture.Empty())
    return;
  Canvas().StretchDIBits(TRect{x, y, x + picture.Width(), y + picture.Height()}, picture);
}

void TgtCustomGraphicsEngine::RenderCustomItem(TgtDocumentItem& item) {
  auto* mf = dynamic_cast<TgtGfxMetafileItem*>(&item);
  // Other kinds of custom item draw nothing here, and neither does an index for which GetImage
  // returns null.
  if (!mf)
    return;
  if (const TgtGraphic* g = GetImage(mf->ImageIndex))
    DrawGraphic(*g, RoundPixel(mf->X), RoundPixel(mf->Y));
}

// --- shapes ---------------------------------------------------------------------------------------

void TgtCustomGraphicsEngine::SelectShapeObjects(const TPen& pen, const TBrush* brush) {
  // Selections persist in the canvas, so every shape calls this before drawing instead of relying
  // on what the previous one left.
  TMetafileCanvas& c = Canvas();
  c.SelectPen(pen);
  c.SelectBrush(brush ? *brush : ClearBrush());
}

void TgtCustomGraphicsEngine::ResetBrush(const TBrush* brush) {
  // After a filled shape the default brush goes back in, so its fill does not carry over. After a
  // null brush the clear one stays selected.
  if (brush)
    Canvas().SelectBrush(TBrush{});
}

void TgtCustomGraphicsEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  SelectShapeObjects(pen, nullptr);
  Canvas().MoveTo(RoundPixel(x1), RoundPixel(y1));
  Canvas().LineTo(RoundPixel(x2), RoundPixel(y2));
}

void TgtCustomGraphicsEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1,
                                              double x2, double y2) {
  SelectShapeObjects(pen, brush);
  const TRect r = RectOf(x1, y1, x2, y2);
  Canvas().Rectangle(r.left, r.top, r.right, r.bottom);
  ResetBrush(brush);
}

void TgtCustomGraphicsEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1,
                                              double x2, double y2, double x3, double y3) {
  SelectShapeObjects(pen, brush);
  const TRect r = RectOf(x1, y1, x2, y2);
  Canvas().RoundRect(r.left, r.top, r.right, r.bottom, RoundPixel(x3), RoundPixel(y3));
  ResetBrush(brush);
}

void TgtCustomGraphicsEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1,
                                            double x2, double y2) {
  SelectShapeObjects(pen, brush);
  const TRect r = RectOf(x1, y1, x2, y2);
  Canvas().Ellipse(r.left, r.top, r.right, r.bottom);
  ResetBrush(brush);
}

void TgtCustomGraphicsEngine::RenderPolygon(const std::vector<TPointD>& points, int count, bool closed,
                                            const TPen& pen, const TBrush* brush) {
  const std::vector<TPoint> pts = PointsOf(points, count);
  // Returns before any pen or brush is selected, so an empty shape leaves the canvas state alone.
  if (pts.empty())
    return;
  if (closed) {
    SelectShapeObjects(pen, brush);
    Canvas().Polygon(pts);
    ResetBrush(brush);
  } else {
    // An open figure has no inside to fill, so the brush passed in is ignored.
    SelectShapeObjects(pen, nullptr);
    Canvas().Polyline(pts);
  }
}

void TgtCustomGraphicsEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2,
                                        double x3, double y3, double x4, double y4) {
  // An arc is an outline, so no brush is taken; RenderPie and RenderChord close the figure and
  // fill it.
  SelectShapeObjects(pen, nullptr);
  Canvas().Arc(RoundPixel(x1), RoundPixel(y1), RoundPixel(x2), RoundPixel(y2), RoundPixel(x3), RoundPixel(y3),
               RoundPixel(x4), RoundPixel(y4));
}

void TgtCustomGraphicsEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                        double y2, double x3, double y3, double x4, double y4) {
  SelectShapeObjects(pen, brush);
  Canvas().Pie(RoundPixel(x1), RoundPixel(y1), RoundPixel(x2), RoundPixel(y2), RoundPixel(x3), RoundPixel(y3),
               RoundPixel(x4), RoundPixel(y4));
  ResetBrush(brush);
}

void TgtCustomGraphicsEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1,
                                          double x2, double y2, double x3, double y3, double x4, double y4) {
  SelectShapeObjects(pen, brush);
  Canvas().Chord(RoundPixel(x1), RoundPixel(y1), RoundPixel(x2), RoundPixel(y2), RoundPixel(x3),
                 RoundPixel(y3), RoundPixel(x4), RoundPixel(y4));
  ResetBrush(brush);
}

void TgtCustomGraphicsEngine::RenderPolyBezier(const std::vector<TPointD>& points, int count,
                                               const TPen& pen) {
  // The points go on unchanged in number. The usual GDI form is a start point and three more for
  // each curve, so two joined curves take 7.
  const std::vector<TPoint> pts = PointsOf(points, count);
  if (pts.empty())
    return;
  SelectShapeObjects(pen, nullptr);
  Canvas().PolyBezier(pts);
}

} // namespace qb
