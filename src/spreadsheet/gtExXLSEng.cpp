/*
 * Turns the pictures, shapes and text boxes of a page into BIFF5 object records for the sheet. A
 * drawing method converts its pixel rectangle into cell positions with Anchor, has a biff function
 * build the bytes and hands them to Append. RenderText adds no object of its own but notes row
 * heights as text arrives, and Anchor reads them, so an object is placed by the rows known at the
 * moment it is drawn. BeginPage starts that list again. The background picture goes to a buffer
 * supplied by the caller instead.
 */
#include "spreadsheet/gtExXLSEng.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"
#include "spreadsheet/gtCstXLSEngBiff.h"

#include <algorithm>
#include <cmath>

namespace qb {

namespace {

// A 24-bit copy of a bitmap at the given size (nearest pixel).
TBitmap scaledCopy(const TBitmap& src, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  TBitmap out(width, height, TPixelFormat::pf24bit, clWhite);
  // An empty source gives a plain white picture of the requested size, not an empty one.
  if (src.Empty())
    return out;
  // Multiplying before dividing keeps the index inside the source: going from 100 pixels to 40, x
  // = 39 reads pixel 3900 / 40 = 97.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.SetPixel(x, y, src.Pixel(x * src.Width() / width, y * src.Height() / height));
  return out;
}

// The graphic drawn on a 24-bit bitmap of the given size; empty when it has nothing to draw.
TBitmap graphicBitmap(const TgtGraphic& g, int width, int height) {
  // A metafile wins over a bitmap, and encoded JPEG data is decoded when neither is present.
  if (g.Metafile)
    return RenderEmf(*g.Metafile, std::max(width, 1), std::max(height, 1));
  if (g.Bitmap)
    return scaledCopy(*g.Bitmap, width, height);
  if (g.Kind == TgtGraphicKind::gkJPEG && !g.Encoded.empty()) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(g.Encoded.data());
    return scaledCopy(DecodeJPEG({p, g.Encoded.size()}), width, height);
  }
  return TBitmap();
}

} // namespace

void TgtExExcelEngine::BeginPage() {
  TgtCustomExcelEngine::BeginPage();
  // -1 means no row has been seen yet. Heights are kept per page because Anchor looks them up by
  // the row within the page and adds RowOffset afterwards.
  trackedRow_ = -1;
  trackedHeight_ = 0;
  rowHeights_.clear();
}

void TgtExExcelEngine::OpenDocumentOutput() {
  TgtCustomExcelEngine::OpenDocumentOutput();
  rowHeights_.clear();
}

void TgtExExcelEngine::CloseDocumentOutput() {
  TgtCustomExcelEngine::CloseDocumentOutput();
  rowHeights_.clear();
}

void TgtExExcelEngine::Append(const std::string& records) {
  // Records are dropped silently once the document has failed or when none is active.
  if (!Failed() && DocumentActive())
    SheetBuffer().bytes(records);
}

void TgtExExcelEngine::RenderText(TgtTextItem& item) {
  TgtCustomExcelEngine::RenderText(item);
  const int row = LastCellRow();
  if (row < 0)
    return;
  // More text in the same row can raise its height but not lower it.
  if (row == trackedRow_) {
    trackedHeight_ = std::max(trackedHeight_, TextSize(L"W", item.Font).cy);
    return;
  }
  // A row's height is stored when the next row begins, and skipped rows get the default height.
  // Starting at row 2 stores rows 0 and 1, and moving on to row 4 stores rows 2 and 3, so an index
  // in the list is a row number. That holds only while rows arrive in ascending order.
  if (trackedRow_ != -1)
    rowHeights_.push_back(trackedHeight_);
  for (int r = trackedRow_ + 1; r < row; ++r)
    rowHeights_.push_back(UnscaledRowHeight());
  trackedHeight_ = UnscaledRowHeight();
  trackedRow_ = row;
}

// An entry of 8.43 gives the same pixels as a column without an entry: with ColumnWidth 64 and
// scale 1, a width of 16.86 gives 128. The result is at least 1 because Anchor divides by it and
// subtracts it in a loop.
int TgtExExcelEngine::ColumnPixels(int column) const {
  const double sx = Formatting().ScaleX();
  for (const auto& cw : ColumnWidths())
    if (cw.Column == column)
      return std::max(1, RoundEven(ColumnWidth() * cw.Width / sx / 8.43));
  return std::max(1, RoundEven(ColumnWidth() / sx));
}

// The left and top edges are located on the uniform grid of ColumnWidth and RowHeight, while the
// offsets and the far edges use the real column pixels and the recorded row heights.
biff::TObjAnchor TgtExExcelEngine::Anchor(const TRectD& r, bool background) {
  biff::TObjAnchor a;
  const double cw = ColumnWidth() > 0 ? ColumnWidth() : 1;
  const double c = r.left / cw;
  int col = static_cast<int>(std::trunc(c));
  a.leftColumn = static_cast<std::uint16_t>(col);
  a.leftOffset = static_cast<std::uint16_t>(std::trunc((c - col) * cw / ColumnPixels(col) * 1024));
  // Measured from the left border of the first column. With columns of 64 pixels, left 80 and
  // right 200 start in column 1 at offset 16 / 64 * 1024 = 256; the remaining 16 + 120 = 136
  // passes two columns and ends 8 pixels into column 3, offset 128.
  double remaining = (c - col) * cw + (r.right - r.left);
  while (remaining > ColumnPixels(col)) {
    remaining -= ColumnPixels(col);
    ++col;
  }
  a.rightColumn = static_cast<std::uint16_t>(col);
  a.rightOffset = static_cast<std::uint16_t>(RoundEven(remaining / ColumnPixels(col) * 1024));

  const double rh = RowHeight() > 0 ? RowHeight() : 1;
  const int unscaled = std::max(1, UnscaledRowHeight());
  const double d = r.top / rh;
  const int top = static_cast<int>(std::trunc(std::fabs(d)));
  const double h = top < static_cast<int>(rowHeights_.size()) ? rowHeights_[top] : unscaled;
  const int topOffset = std::min(256, static_cast<int>(std::trunc((d - top) * rh / h * 256)));
  int bottom = top, bottomOffset = 0;
  // Distance of the bottom edge below the top row; a negative value means the object ends within
  // that row.
  const double extent = (r.bottom - r.top) - h + h * topOffset / 256.0;
  if (extent < 0) {
    bottomOffset = RoundEven((h + extent) / h * 256);
  } else {
    // Walks down the recorded rows; sum is the height already passed below the top row.
    double sum = 0;
    std::size_t i = static_cast<std::size_t>(top) + 1;
    bool found = false;
    for (; i < rowHeights_.size(); ++i) {
      if (extent < sum + rowHeights_[i]) {
        bottom = static_cast<int>(i);
        bottomOffset = static_cast<int>(std::trunc((extent - sum) / rowHeights_[i] * 256));
        found = true;
        break;
      }
      sum += rowHeights_[i];
    }
    if (!found) {
      // Below the recorded rows the default height applies. With rows of 20, none recorded, top 30
      // and bottom 75, the top is row 1 at offset 128, extent is 35 and q is 1.75, which gives row
      // 3 at offset 192.
      const double q = (extent - sum) / unscaled;
      bottom = static_cast<int>(i) + static_cast<int>(std::trunc(q));
      bottomOffset = static_cast<int>(std::trunc((q - std::trunc(q)) * 256));
      // Anchor is more than a calculation: an object reaching below the page's last row moves that
      // maximum down.
      if (bottom > PageRowMaximum())
        SetPageRowMaximum(bottom);
    }
  }
  // Turns rows of the page into rows of the sheet; the background picture is not shifted.
  const int offset = background ? 0 : RowOffset();
  a.topRow = static_cast<std::uint16_t>(std::min(top + offset, biff::kMaxRows - 1));
  a.topOffset = static_cast<std::uint16_t>(topOffset);
  a.bottomRow = static_cast<std::uint16_t>(std::min(bottom + offset, biff::kMaxRows - 1));
  a.bottomOffset = static_cast<std::uint16_t>(bottomOffset);
  return a;
}

biff::TObjLine TgtExExcelEngine::LineOf(const TPen& pen) {
  // The record has one byte for the width, so a pen of 300 is written as 255.
  return {PaletteNumber(pen.Color), static_cast<std::uint8_t>(pen.Style),
          static_cast<std::uint8_t>(std::clamp(pen.Width, 0, 255))};
}

void TgtExExcelEngine::WriteShape(biff::TObjKind kind, const TPen& pen, const TBrush* brush, const TRectD& r,
                                  std::uint16_t corner) {
  if (Failed() || !DocumentActive())
    return;
  const std::uint8_t white = PaletteNumber(clWhite);
  // Without a brush a null pointer is passed, and ShapeObject then leaves both fill bytes zero.
  std::uint8_t fill = brush ? PaletteNumber(brush->Color) : 0;
  const auto line = LineOf(pen);
  Append(biff::ShapeObject(objectCounter_, kind, Anchor(r), white, brush ? &fill : nullptr,
                           brush ? biff::FillPattern(brush->Style) : 0, line, corner));
}

void TgtExExcelEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  if (Failed() || !DocumentActive())
    return;
  const auto line = LineOf(pen);
  Append(biff::LineObject(objectCounter_, Anchor({x1, y1, x2, y2}), line));
}

void TgtExExcelEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                       double y2) {
  WriteShape(biff::okRectangle, pen, brush, {x1, y1, x2, y2}, 0);
}

void TgtExExcelEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                       double y2, double x3, double y3) {
  // The result is odd, so it differs from the 0 of a square corner even when x3 and y3 are 0; 10
  // and 14 give 4 * 12 + 1 = 49.
  WriteShape(biff::okRectangle, pen, brush, {x1, y1, x2, y2},
             static_cast<std::uint16_t>(4 * RoundEven((x3 + y3) / 2) + 1));
}

void TgtExExcelEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                     double y2) {
  WriteShape(biff::okEllipse, pen, brush, {x1, y1, x2, y2}, 0);
}

void TgtExExcelEngine::RenderPolygon(const std::vector<TPointD>& points, int count, bool closed,
                                     const TPen& pen, const TBrush* brush) {
  if (Failed() || !DocumentActive() || count <= 0 || points.empty())
    return;
  // A count larger than the list is cut to the points that exist.
  count = std::min<int>(count, static_cast<int>(points.size()));
  TRectD box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 0; i < count; ++i) {
    box.left = std::min(box.left, points[i].x);
    box.top = std::min(box.top, points[i].y);
    box.right = std::max(box.right, points[i].x);
    box.bottom = std::max(box.bottom, points[i].y);
  }
  std::vector<std::pair<std::int16_t, std::int16_t>> rel;
  for (int i = 0; i < count; ++i)
    rel.emplace_back(RoundEven(points[i].x - box.left), RoundEven(points[i].y - box.top));
  // A closed outline repeats its first point at the end, so a triangle is written with 4 points.
  if (closed)
    rel.push_back(rel.front());
  // A record holds at most 16383 points.
  if (rel.size() > 0xFFFF / 4)
    rel.resize(0xFFFF / 4);
  const std::uint8_t white = PaletteNumber(clWhite);
  std::uint8_t fill = brush ? PaletteNumber(brush->Color) : 0;
  const auto line = LineOf(pen);
  // The object record states the number of points and the coordinate list after it supplies them,
  // so both are taken from the same shortened list.
  Append(biff::PolygonObject(objectCounter_, Anchor(box), white, brush ? &fill : nullptr,
                             brush ? biff::FillPattern(brush->Style) : 0, line, closed,
                             static_cast<std::uint16_t>(rel.size())));
  Append(biff::CoordList(rel));
}

void TgtExExcelEngine::WriteBitmap(TRecordBytes& out, const TBitmap& bitmap, const TRectD& r, bool background,
                                   std::string_view name) {
  // The copy keeps the size and changes the format to 24 bits, which is the depth
  // BitmapPictureData declares in its header.
  TBitmap bmp = scaledCopy(bitmap, bitmap.Width(), bitmap.Height());
  const TDibParts dib = EncodeDIB(bmp);
  out.bytes(biff::PictureObject(objectCounter_, Anchor(r, background), false, name));
  out.bytes(biff::BitmapPictureData(
      bmp.Width(), bmp.Height(),
      std::string_view(reinterpret_cast<const char*>(dib.Bits.data()), dib.Bits.size())));
}

void TgtExExcelEngine::RenderImage(TgtImageItem& item) {
  // Counted before the tests below, so an image that writes nothing still uses up a number.
  ++objectCounter_;
  if (Failed() || !DocumentActive())
    return;
  const TgtGraphic* g = GetImage(item.ImageIndex);
  if (!g)
    return;
  const int w = std::max(1, RoundEven(item.Width)), h = std::max(1, RoundEven(item.Height));
  TBitmap bmp = graphicBitmap(*g, w, h);
  if (bmp.Empty())
    return;
  const TRectD r{item.X, item.Y, item.X + item.Width, item.Y + item.Height};
  // The object record and its picture data are collected here and reach the sheet together.
  TRecordBytes records;
  // Only a bitmap asked for as one stays bitmap data; any other picture is metafile data.
  if (g->Bitmap && item.ImageSettings.OutputImageFormat() == ifBMP)
    WriteBitmap(records, bmp, r, false, {});
  else
    WriteMetafile(records, bmp, r);
  Append(records.str());
}

// The picture drawn on the screen at its size, in a metafile framed in hundredths of a millimetre.
void TgtExExcelEngine::WriteMetafile(TRecordBytes& out, const TBitmap& bitmap, const TRectD& r) {
  TBitmap bmp = scaledCopy(bitmap, bitmap.Width(), bitmap.Height());
  const TDibParts dib = EncodeDIB(bmp);
  // At 96 pixels per inch, 96 pixels become 2540, one inch in hundredths of a millimetre.
  auto hundredthsOfMm = [](int px) { return static_cast<int>(std::lround(px * 2540.0 / ScreenPPI())); };
  out.bytes(biff::PictureObject(objectCounter_, Anchor(r, false), true, {}));
  out.bytes(biff::MetafilePictureData(
      bmp.Width(), bmp.Height(), hundredthsOfMm(bmp.Width()), hundredthsOfMm(bmp.Height()),
      std::string_view(reinterpret_cast<const char*>(dib.Info.data()), dib.Info.size()),
      std::string_view(reinterpret_cast<const char*>(dib.Bits.data()), dib.Bits.size())));
}

void TgtExExcelEngine::RenderShapeBitmap(const TBitmap& bitmap, double x, double y) {
  if (Failed() || !DocumentActive() || bitmap.Empty())
    return;
  // The bitmap is placed at its own size, one bitmap pixel to one page pixel.
  TRecordBytes records;
  WriteBitmap(records, bitmap, {x, y, x + bitmap.Width(), y + bitmap.Height()}, false, {});
  Append(records.str());
}

void TgtExExcelEngine::RenderBackgroundPicture(TRecordBytes& out) {
  const auto& g = BackgroundImage();
  if (!g)
    return;
  // Behind white cells: the picture's clear parts show white.
  const TBitmap bmp = OpaqueOver(graphicBitmap(*g, g->Width, g->Height), clWhite);
  if (bmp.Empty())
    return;
  // Written as bitmap data under a fixed name, with the flag that keeps Anchor from adding the
  // page's row offset.
  WriteBitmap(out, bmp, {0, 0, double(bmp.Width()), double(bmp.Height())}, true, "__BkgndObj");
}

void TgtExExcelEngine::RenderTextBox(TgtTextBoxItem& item) {
  if (Failed() || !DocumentActive())
    return;
  std::wstring joined;
  for (const auto& line : item.Lines)
    joined += TrimWide(line);
  // Variables are replaced before the conversion to bytes, since TextBoxObject takes the length of
  // the final byte string.
  const std::string text = ToAnsi(SubstituteVariables(joined, true));
  biff::TTextBoxFields f;
  f.white = PaletteNumber(clWhite);
  f.fillColor = PaletteNumber(item.Brush.Color);
  f.pattern = biff::FillPattern(item.Brush.Style);
  f.pen = LineOf(item.Pen);
  f.fontNumber = static_cast<std::uint16_t>(AddFont(item.Font) + 5);
  // The alignments are passed as enum values; TextBoxObject translates them into record codes.
  f.hAlign = static_cast<std::uint8_t>(item.HAlignment);
  f.vAlign = static_cast<std::uint8_t>(item.VAlignment);
  Append(biff::TextBoxObject(objectCounter_,
                             Anchor({item.X, item.Y, item.X + item.Width, item.Y + item.Height}), f, text));
}

} // namespace qb
