// The engine's own drawing operations: each turns caller values (measurement unit, relative to the
// reference area) into page items.
#include "docengine/gtCstDocEng.h"

#include "docengine/gtCstDocEngInternals.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace qb {

// Takes page pixels, not caller units, so callers convert and add the area's origin first. The
// test is half-open: with an area from 0 to 800, x = 0 is inside and x = 800 is outside. Callers
// pass an item's starting point, so an item that starts inside may still extend past the edge.
bool TgtCustomDocumentEngine::InsideReference(double x, double y) const {
  return x >= refArea_.left && x < refArea_.right && y >= refArea_.top && y < refArea_.bottom;
}

// Expects page pixels. The item takes the engine's font, brush, effects, angle and flag as they
// stand at the call, so callers that need another look set the engine fields first or overwrite
// the item's fields afterwards.
std::unique_ptr<TgtTextItem> TgtCustomDocumentEngine::MakeTextItem(double px, double py,
                                                                   const std::wstring& text) {
  auto t = std::make_unique<TgtTextItem>();
  t->X = px;
  t->Y = py;
  t->Lines.assign(1, text);
  t->Angle = textAngle_;
  t->Font = font_;
  t->Brush = brush_;
  t->TextEffects = textEffects_;
  t->TextFlag = textFlag_;
  return t;
}

// --- text -----------------------------------------------------------------------------------------

void TgtCustomDocumentEngine::TextOut(double x, double y, const std::wstring& text) {
  if (!ItemEnabled(irText))
    return;
  // refArea_ is in pixels, so its origin is added after the unit conversion, not before.
  const double px = ConvX(x) + refArea_.left, py = ConvY(y) + refArea_.top;
  if (!InsideReference(px, py))
    return;
  AddTextItem(MakeTextItem(px, py, text));
}

// Cuts the text at style tags and adds one text item per run, moving px right by each run's
// measured width. font_ itself is the working state because MakeTextItem and TextSize are given
// it, and the caller's font is put back at the end. Tags do not nest: one closing tag clears the
// style however often it was opened, even if the caller's font already had it. Unknown tags come
// out as ordinary text.
void TgtCustomDocumentEngine::FormattedTextOut(double x, double y, const std::wstring& text) {
  if (!ItemEnabled(irText))
    return;
  const TFont saved = font_;
  double px = ConvX(x) + refArea_.left;
  const double py = ConvY(y) + refArea_.top;
  struct TTag {
    const wchar_t* text;
    TFontStyle style;
    bool on;
  };
  static const TTag tags[] = {{L"<b>", fsBold, true},      {L"</b>", fsBold, false},
                              {L"<i>", fsItalic, true},    {L"</i>", fsItalic, false},
                              {L"<u>", fsUnderline, true}, {L"</u>", fsUnderline, false},
                              {L"<s>", fsStrikeOut, true}, {L"</s>", fsStrikeOut, false}};
  std::wstring run;
  auto flush = [&] {
    // TextSize gives an empty text width 1, so without this return adjacent tags such as "<b><i>"
    // would each push the next run one pixel right.
    if (run.empty())
      return;
    // A run that starts outside the area is dropped, but px still advances, so the following runs
    // keep their places.
    if (InsideReference(px, py))
      AddTextItem(MakeTextItem(px, py, run));
    px += TextSize(run, font_).cx;
    run.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const TTag* hit = nullptr;
    if (text[i] == L'<')
      for (const TTag& t : tags) {
        const std::wstring_view tag(t.text);
        // The length test comes first so that the comparison cannot run past the end of the text.
        // The text is lower-cased and the table is already lower case, so "<B>" matches "<b>".
        if (i + tag.size() <= text.size() &&
            std::equal(tag.begin(), tag.end(), text.begin() + i,
                       [](wchar_t a, wchar_t b) { return a == static_cast<wchar_t>(std::towlower(b)); })) {
          hit = &t;
          break;
        }
      }
    if (!hit) {
      run += text[i++];
      continue;
    }
    // The pending run must be measured and added with the old style before the tag changes it.
    flush();
    font_.Style = hit->on ? (font_.Style | hit->style) : (font_.Style & ~hit->style);
    i += std::wstring_view(hit->text).size();
  }
  // The last run has no tag after it to trigger a flush.
  flush();
  font_ = saved;
}

// Sends the characters one by one through TextOut, so each is tested against the reference area on
// its own. The step is the character's height, turned by the text angle: at angle 0 and direction
// 1, sin is 0 and cos is 1, so the characters stack downwards; a direction other than 1 reverses
// the step.
void TgtCustomDocumentEngine::VerticalTextOut(double x, double y, const std::wstring& text, int direction) {
  if (!ItemEnabled(irText))
    return;
  const double a = textAngle_ * M_PI / 180.0;
  const double sign = direction == 1 ? 1.0 : -1.0;
  // TextOut takes caller units while the measured height is in pixels, so each step is divided by
  // the pixels in one unit.
  const double perUnitX = ConvX(1.0), perUnitY = ConvY(1.0);
  for (wchar_t c : text) {
    const std::wstring one(1, c);
    TextOut(x, y, one);
    const double h = TextSize(one, font_).cy;
    x += sign * h * std::sin(a) / perUnitX;
    y += sign * h * std::cos(a) / perUnitY;
  }
}

// The text's start point, not the rectangle, decides whether the item is added. The text is kept
// whole and the rectangle travels with the item as its clip.
void TgtCustomDocumentEngine::TextRect(const TRectD& rect, double x, double y, const std::wstring& text) {
  if (!ItemEnabled(irText))
    return;
  const double px = ConvX(x) + refArea_.left, py = ConvY(y) + refArea_.top;
  if (!InsideReference(px, py))
    return;
  auto t = MakeTextItem(px, py, text);
  t->Clip = true;
  t->ClipRect = {ConvX(rect.left) + refArea_.left, ConvY(rect.top) + refArea_.top,
                 ConvX(rect.right) + refArea_.left, ConvY(rect.bottom) + refArea_.top};
  AddTextItem(std::move(t));
}

void TgtCustomDocumentEngine::TextBox(const TRectD& rect, const std::wstring& text, int hAlign, int vAlign) {
  if (!ItemEnabled(irText))
    return;
  double l = ConvX(rect.left) + refArea_.left, t = ConvY(rect.top) + refArea_.top;
  double r = ConvX(rect.right) + refArea_.left, b = ConvY(rect.bottom) + refArea_.top;
  if (!InsideReference(l, t))
    return;
  // The right and bottom edges are cut to the reference area before the width is used, so the text
  // wraps to the visible box. With an area ending at 800, a box from 700 to 900 becomes 100 pixels
  // wide.
  r = std::min(r, refArea_.right);
  b = std::min(b, refArea_.bottom);
  auto box = std::make_unique<TgtTextBoxItem>();
  // Assigns just the text-item part of the box, so it starts with the same engine settings as a
  // plain text item; the empty text stands in until the lines are wrapped below.
  static_cast<TgtTextItem&>(*box) = *MakeTextItem(l, t, L"");
  box->Width = r - l;
  box->Height = b - t;
  box->Frame = frame_;
  box->Pen = pen_;
  box->HAlignment = hAlign;
  box->VAlignment = vAlign;
  const double inner = box->Width - frame_.LeftMargin - frame_.RightMargin;
  // Variables are replaced before wrapping so that the line breaks fit the substituted values. The
  // wrap width leaves out the frame's side margins.
  WrapText(SubstituteVariables(text, false), box->Lines, font_, false, inner, inner);
  AddItem(std::move(box));
}

int TgtCustomDocumentEngine::SetTextAngle(int degrees) {
  // The remainder keeps the sign in C++, hence the added 360: -90 gives -90, then 270. The stored
  // angle is therefore within 0 to 359.
  textAngle_ = ((degrees % 360) + 360) % 360;
  // Returns the whole turns, truncated towards zero: 450 stores 90 and returns 1, while -90 stores
  // 270 and returns 0.
  return degrees / 360;
}

void TgtCustomDocumentEngine::SetTextFlag(bool v) {
  textFlag_ = v;
}

// --- paragraphs -----------------------------------------------------------------------------------

void TgtCustomDocumentEngine::BeginParagraph(double x, double y, double width) {
  if (!ItemEnabled(irText))
    return;
  // Font, brush, formatting and effects are fixed here for the whole paragraph; later engine
  // changes to them do not affect its lines. The angle and the text flag are read in EndParagraph
  // instead.
  auto p = std::make_unique<TgtParagraphItem>();
  p->X = ConvX(x) + refArea_.left;
  p->Y = ConvY(y) + refArea_.top;
  p->Width = ConvX(width);
  p->Font = font_;
  p->Brush = brush_;
  p->TextFormatting = textFormatting_;
  p->TextEffects = textEffects_;
  // A paragraph still open is replaced, and its collected lines are dropped without reaching the
  // page.
  in_->paragraph = std::move(p);
  in_->paragraphY = 0;
}

// Wraps the text and collects the lines; nothing goes to the page until EndParagraph. Returns the
// height this call added, in the measurement unit, or -1 when no paragraph is open.
double TgtCustomDocumentEngine::ParagraphTextOut(const std::wstring& text) {
  if (!documentActive_ || !in_->paragraph)
    return -1;
  TgtParagraphItem& p = *in_->paragraph;
  const TgtTextFormatting& f = p.TextFormatting;
  const double width = p.Width - f.PixelLeftIndent() - f.PixelRightIndent();
  // The first-line indent narrows just the paragraph's very first line. A later call starts on a
  // new line at full width rather than continuing the previous one.
  const double first = p.Lines.empty() ? width - f.PixelFirstLineIndent() : width;
  TWideStrings lines;
  WrapText(SubstituteVariables(text, false), lines, p.Font, false, first, width);
  for (auto& l : lines) {
    // Line ends are stripped so that EndParagraph does not measure or output them. A line left
    // empty stays in the list and keeps its height.
    while (!l.empty() && (l.back() == L'\n' || l.back() == L'\r'))
      l.pop_back();
    p.Lines.push_back(l);
  }
  // Must match the line height in EndParagraph, or the returned height would differ from the space
  // the lines take. Three lines of 16 pixels with 4 of spacing use 60 pixels, which is 0.625 at 96
  // pixels per unit.
  const double lineHeight = TextSize(L" ", p.Font).cy + f.PixelLineSpacing();
  const double used = lineHeight * lines.size();
  p.Height += used;
  return used / ConvY(1.0);
}

void TgtCustomDocumentEngine::EndParagraph() {
  if (!documentActive_ || !in_->paragraph)
    return;
  // Moving the paragraph out closes it before any page break below, so code that runs during
  // NewPage finds no open paragraph.
  std::unique_ptr<TgtParagraphItem> p = std::move(in_->paragraph);
  const TgtTextFormatting& f = p->TextFormatting;
  const double lineHeight = TextSize(L" ", p->Font).cy + f.PixelLineSpacing();
  double y = p->Y;
  for (std::size_t i = 0; i < p->Lines.size(); ++i) {
    // A line that ends exactly on the bottom edge stays: with bottom 1000 and height 20, y = 980
    // fits and y = 981 breaks. The test against the top keeps a line taller than the area from
    // leaving an empty page in front of it.
    if (autoPaginate_ && y + lineHeight > refArea_.bottom && y > refArea_.top) {
      NewPage();
      // Read again after NewPage, so the text continues at the current area's top and not at the
      // paragraph's original Y.
      y = refArea_.top;
    }
    const std::wstring& line = p->Lines[i];
    const double w = TextSize(line, p->Font).cx;
    const double left = p->X + f.PixelLeftIndent() + (i == 0 ? f.PixelFirstLineIndent() : 0);
    const double right = p->X + p->Width - f.PixelRightIndent();
    double x = left;
    if (f.Alignment == haRight)
      x = right - w;
    if (f.Alignment == haCenter)
      x = left + (right - left - w) / 2;
    auto t = std::make_unique<TgtTextItem>();
    t->X = x;
    t->Y = y;
    t->Lines.assign(1, line);
    t->Angle = textAngle_;
    t->Font = p->Font;
    t->Brush = p->Brush;
    t->TextEffects = p->TextEffects;
    t->TextFlag = textFlag_;
    AddTextItem(std::move(t));
    y += lineHeight;
  }
}

// --- tables ---------------------------------------------------------------------------------------

std::vector<TgtColumn>* TgtCustomDocumentEngine::BeginTable(int columnCount, double x, double y) {
  if (!ItemEnabled(irText) || columnCount <= 0)
    return nullptr;
  // One table can be open at a time; an earlier one is finished and added first.
  if (in_->table)
    EndTable();
  auto t = std::make_unique<TgtTableItem>();
  t->Engine = this;
  t->X = ConvX(x) + refArea_.left;
  t->Y = ConvY(y) + refArea_.top;
  t->ColCount = columnCount;
  t->Font = font_;
  t->Brush = brush_;
  t->Pen = pen_;
  t->TableSettings = tableSettings_;
  t->TextEffects = textEffects_;
  t->Columns.assign(columnCount, TgtColumn{tableSettings_.PixelDefaultColumnWidth(), haLeft});
  in_->table = std::move(t);
  // Lets the caller set widths and alignments. The pointer belongs to the open table, so it must
  // not be kept past EndTable or past a NewTableRow that moves the table to another page, where a
  // copy of the columns takes over.
  return &in_->table->Columns;
}

// Needs an open table. It leaves none open, and a table without rows is discarded instead of
// added.
void TgtCustomDocumentEngine::CloseTableOnPage() {
  std::unique_ptr<TgtTableItem> t = std::move(in_->table);
  t->Open = false;
  if (t->RowCount > 0)
    AddItem(std::move(t));
}

// Adds a row and returns the height still free below it, in the measurement unit, or -1 without an
// open table. The cell operations work on the newest row, so they need this call first.
double TgtCustomDocumentEngine::NewTableRow(double height) {
  if (!documentActive_ || !in_->table)
    return -1;
  double h = ConvY(height);
  TgtTableItem* t = in_->table.get();
  // With Y = 100, 850 pixels of rows and a new row of 60, the end is 1010, so a bottom of 1000
  // forces a break. The row count test keeps a table's first row where it is, cut to fit, instead
  // of moving an empty table.
  if (autoPaginate_ && t->RowCount > 0 && t->Y + t->TotalHeight() + h > refArea_.bottom) {
    // The rest of the table continues at the top of the next page with the same columns.
    auto next = std::make_unique<TgtTableItem>();
    // The settings are copied while t is still owned here; closing the table hands it on or
    // destroys it.
    next->Engine = this;
    next->X = t->X;
    next->ColCount = t->ColCount;
    next->Font = t->Font;
    next->Brush = t->Brush;
    next->Pen = t->Pen;
    next->Columns = t->Columns;
    next->TableSettings = t->TableSettings;
    next->TextEffects = t->TextEffects;
    // The finished part has to be added before NewPage so that it lands on the page its rows were
    // laid out for.
    CloseTableOnPage();
    NewPage();
    // Set after NewPage so that it uses the new page's reference area.
    next->Y = refArea_.top;
    in_->table = std::move(next);
    t = in_->table.get();
  }
  // The row is cut to the space left, and never goes below zero: a 60-pixel row with 40 left
  // becomes 40, and past the bottom edge it becomes 0.
  h = std::max(0.0, std::min(h, refArea_.bottom - (t->Y + t->TotalHeight())));
  t->RowHeights.push_back(h);
  ++t->RowCount;
  // Cells are stored row by row, so a cell's index is row * ColCount + column, as the cell
  // operations compute it.
  t->Cells.resize(static_cast<std::size_t>(t->RowCount) * t->ColCount);
  return (refArea_.bottom - (t->Y + t->TotalHeight())) / ConvY(1.0);
}

double TgtCustomDocumentEngine::NewTableRowDefault() {
  if (!documentActive_ || !in_->table)
    return -1;
  // The default is in pixels and NewTableRow expects caller units, so it is converted here and
  // converted back there.
  return NewTableRow(in_->table->TableSettings.PixelDefaultRowHeight() / ConvY(1.0));
}

// Lays wrapped text into a cell of the newest row. The items are held by the cell, not added to
// the page's text list, so they go out with the table.
void TgtCustomDocumentEngine::TableCellTextOut(int column, const std::wstring& text) {
  if (!documentActive_ || !in_->table || !ItemEnabled(irText))
    return;
  TgtTableItem& t = *in_->table;
  if (t.RowCount == 0 || column < 0 || column >= t.ColCount)
    return;
  const int row = t.RowCount - 1;
  const double pad = t.TableSettings.PixelCellPadding();
  const double width = t.Columns[column].Width - 2 * pad;
  TWideStrings lines;
  WrapText(SubstituteVariables(text, false), lines, t.Font, false, width, width);
  const double lineHeight = TextSize(L" ", t.Font).cy;
  auto& cell = t.Cells[static_cast<std::size_t>(row) * t.ColCount + column];
  double y = t.Y + t.RowTop(row) + pad;
  for (auto& l : lines) {
    while (!l.empty() && (l.back() == L'\n' || l.back() == L'\r'))
      l.pop_back();
    // Lines that would end below the row are dropped, with half a pixel allowed for rounding. In a
    // 40-pixel row with padding 2 and lines of 18, the first two end at 20 and 38; the third would
    // end at 56 and is left out.
    if (y + lineHeight > t.Y + t.RowTop(row) + t.RowHeights[row] + 0.5)
      break;
    // X is a placeholder until the line's width is known. The font comes from the table, while the
    // brush, effects and angle are the engine's current ones.
    auto item = MakeTextItem(0, y, l);
    item->Font = t.Font;
    const double w = TextSize(l, t.Font).cx, left = t.X + t.ColumnLeft(column) + pad;
    item->X = left;
    if (t.Columns[column].Alignment == haRight)
      item->X = left + width - w;
    if (t.Columns[column].Alignment == haCenter)
      item->X = left + (width - w) / 2;
    cell.push_back(std::move(item));
    y += lineHeight;
  }
}

void TgtCustomDocumentEngine::TableCellImage(int column, const TgtGraphic& graphic, double width,
                                             double height) {
  if (!documentActive_ || !in_->table || !ItemEnabled(irImage))
    return;
  TgtTableItem& t = *in_->table;
  if (t.RowCount == 0 || column < 0 || column >= t.ColCount)
    return;
  // Comes after the row and column checks so that a refused call adds nothing to the image list.
  const int index = AddImage(graphic);
  if (index < 0)
    return;
  const int row = t.RowCount - 1;
  const double pad = t.TableSettings.PixelCellPadding();
  auto im = std::make_unique<TgtImageItem>();
  const double x = t.X + t.ColumnLeft(column) + pad, y = t.Y + t.RowTop(row) + pad;
  // Width and height are each capped at the cell's inner size, independently, so a capped picture
  // may change its proportions. A column of 100 with padding 4 allows at most 92.
  im->SetRect(x, y, x + std::min(ConvX(width), t.Columns[column].Width - 2 * pad),
              y + std::min(ConvY(height), t.RowHeights[row] - 2 * pad));
  im->ImageIndex = index;
  im->ImageSettings.Assign(imageSettings_);
  im->Brush = brush_;
  im->Pen = pen_;
  t.Cells[static_cast<std::size_t>(row) * t.ColCount + column].push_back(std::move(im));
}

void TgtCustomDocumentEngine::EndTable() {
  if (!documentActive_ || !in_->table)
    return;
  CloseTableOnPage();
}

// --- images ---------------------------------------------------------------------------------------

namespace {
// Common end of the image operations: takes over the item, fills it from the engine's current
// settings and returns it. Coordinates are page pixels. The item may be a derived type, as
// DrawImageStream passes one, and it remains that type.
std::unique_ptr<TgtImageItem> ImageItemFor(TgtCustomDocumentEngine& e, std::unique_ptr<TgtImageItem> im,
                                           double x1, double y1, double x2, double y2, int index) {
  im->SetRect(x1, y1, x2, y2);
  im->ImageIndex = index;
  im->ImageSettings.Assign(e.ImageSettings());
  im->Brush = e.Brush();
  // Frame and pen are set just when a frame is asked for; otherwise the item keeps its own
  // defaults.
  if (e.ImageSettings().DrawFrame) {
    im->Frame = e.Frame();
    im->Pen = e.Pen();
  }
  return im;
}
} // namespace

void TgtCustomDocumentEngine::DrawImageStream(const TRectD& rect, int param1, int param2,
                                              TgtMemoryStream& stream) {
  if (!ItemEnabled(irImage))
    return;
  const double l = ConvX(rect.left) + refArea_.left, t = ConvY(rect.top) + refArea_.top;
  if (!InsideReference(l, t))
    return;
  TgtGraphic g;
  // The bytes are not decoded here. They go into the image list as an entry of unspecified kind
  // and also into the item itself, with the two parameters passed along for the writer.
  g.Kind = TgtGraphicKind::gkOther;
  g.Encoded = stream.Bytes();
  const int index = AppendImage(std::move(g));
  auto im = std::make_unique<TgtImageStream>();
  im->Data = stream.Bytes();
  im->Param1 = param1;
  im->Param2 = param2;
  AddItem(ImageItemFor(*this, std::move(im), l, t, ConvX(rect.right) + refArea_.left,
                       ConvY(rect.bottom) + refArea_.top, index));
}

void TgtCustomDocumentEngine::DrawImage(double x, double y, const TgtGraphic& graphic) {
  if (!ItemEnabled(irImage))
    return;
  const double px = ConvX(x) + refArea_.left, py = ConvY(y) + refArea_.top;
  if (!InsideReference(px, py))
    return;
  const int index = AddImage(graphic);
  if (index < 0)
    return;
  // The graphic's size is taken as 96 pixels per inch and scaled to the screen: at 120 per inch, a
  // width of 192 becomes 240.
  const double scale = ScreenPPI() / 96.0;
  AddItem(ImageItemFor(*this, std::make_unique<TgtImageItem>(), px, py, px + graphic.Width * scale,
                       py + graphic.Height * scale, index));
}

void TgtCustomDocumentEngine::StretchDrawImage(const TRectD& rect, const TgtGraphic& graphic) {
  if (!ItemEnabled(irImage))
    return;
  const double l = ConvX(rect.left) + refArea_.left, t = ConvY(rect.top) + refArea_.top;
  if (!InsideReference(l, t))
    return;
  const int index = AddImage(graphic);
  if (index < 0)
    return;
  // Just the top left corner was tested; unlike in TextBox, the right and bottom edges are not cut
  // to the area.
  AddItem(ImageItemFor(*this, std::make_unique<TgtImageItem>(), l, t, ConvX(rect.right) + refArea_.left,
                       ConvY(rect.bottom) + refArea_.top, index));
}

void TgtCustomDocumentEngine::DrawImageByIndex(const TRectD& rect, int imageIndex) {
  // Reuses an existing list entry, so drawing one picture many times stores it once. An index
  // without an image draws nothing.
  if (!ItemEnabled(irImage) || !GetImage(imageIndex))
    return;
  const double l = ConvX(rect.left) + refArea_.left, t = ConvY(rect.top) + refArea_.top;
  if (!InsideReference(l, t))
    return;
  AddItem(ImageItemFor(*this, std::make_unique<TgtImageItem>(), l, t, ConvX(rect.right) + refArea_.left,
                       ConvY(rect.bottom) + refArea_.top, imageIndex));
}

// Draws on the page's canvas instead of adding an item; the picture reaches the page when the
// canvas is completed and played into items. Without a canvas it does nothing.
void TgtCustomDocumentEngine::DrawGraphic(const TRectD& rect, const TgtGraphic& graphic) {
  TMetafileCanvas* canvas = PageCanvas();
  if (!canvas || !ItemEnabled(irImage))
    return;
  const TRect dest{
      static_cast<int>(std::lround(ConvX(rect.left))), static_cast<int>(std::lround(ConvY(rect.top))),
      static_cast<int>(std::lround(ConvX(rect.right))), static_cast<int>(std::lround(ConvY(rect.bottom)))};
  // The first form present wins: bitmap, then metafile, then JPEG data, which is decoded on each
  // call. The metafile branch asks for at least one pixel each way, so an empty or reversed target
  // still gives a valid bitmap size.
  if (graphic.Bitmap) {
    canvas->StretchDIBits(dest, *graphic.Bitmap);
  } else if (graphic.Metafile) {
    // The page canvas takes pictures as bitmaps: the metafile is drawn at the target size.
    TBitmap bmp = RenderEmf(*graphic.Metafile, std::max(1, dest.width()), std::max(1, dest.height()));
    canvas->StretchDIBits(dest, bmp);
  } else if (graphic.Kind == TgtGraphicKind::gkJPEG && !graphic.Encoded.empty()) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(graphic.Encoded.data());
    canvas->StretchDIBits(dest, DecodeJPEG({b, graphic.Encoded.size()}));
  } else {
    // Throws unless an error handler is assigned; with a handler, the call returns with nothing
    // drawn.
    Error(EUnsupportedGraphics());
  }
}

// --- shapes ---------------------------------------------------------------------------------------

std::unique_ptr<TgtShapeItem> TgtCustomDocumentEngine::MakeShape(std::uint8_t kind, std::vector<TPointD> pts,
                                                                 bool withBrush) {
  auto s = std::make_unique<TgtShapeItem>();
  s->ShapeKind = kind;
  s->Pen = pen_;
  // Tells the writer side whether to fill; the brush is left at its default when this is false.
  s->HasBrush = withBrush;
  if (withBrush)
    s->Brush = brush_;
  // Treats every point as a position. The points were passed by value, so the caller's list is
  // unchanged.
  for (auto& p : pts)
    p = {ConvX(p.x) + refArea_.left, ConvY(p.y) + refArea_.top};
  s->Points = std::move(pts);
  return s;
}

// The first point alone decides: a shape starting inside is kept whole even if it runs out of the
// area, and one starting outside is dropped entirely. An empty point list adds nothing.
void TgtCustomDocumentEngine::AddShape(std::unique_ptr<TgtShapeItem> shape) {
  if (shape->Points.empty() || !InsideReference(shape->Points[0].x, shape->Points[0].y))
    return;
  AddItem(std::move(shape));
}

void TgtCustomDocumentEngine::Line(double x1, double y1, double x2, double y2) {
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skLine, {{x1, y1}, {x2, y2}}, false));
}
void TgtCustomDocumentEngine::Rectangle(double x1, double y1, double x2, double y2, bool filled) {
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skRectangle, {{x1, y1}, {x2, y2}}, filled));
}
void TgtCustomDocumentEngine::RoundRect(double x1, double y1, double x2, double y2, double cw, double ch,
                                        bool filled) {
  if (!ItemEnabled(irShape))
    return;
  auto s = MakeShape(skRoundRect, {{x1, y1}, {x2, y2}}, filled);
  // Added after MakeShape so that it gets no area offset: at 96 pixels per unit, 0.25 stays 24
  // even when the area starts at 50. It follows the two corners as Points[2].
  s->Points.push_back({ConvX(cw), ConvY(ch)}); // corner size: not a position
  AddShape(std::move(s));
}
void TgtCustomDocumentEngine::Ellipse(double x1, double y1, double x2, double y2, bool filled) {
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skEllipse, {{x1, y1}, {x2, y2}}, filled));
}
// An empty list is accepted and simply yields no item, because AddShape discards it.
void TgtCustomDocumentEngine::Polygon(const std::vector<TPointD>& points, bool filled) {
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skPolygon, points, filled));
}
void TgtCustomDocumentEngine::Polyline(const std::vector<TPointD>& points) {
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skPolyline, points, false));
}
void TgtCustomDocumentEngine::Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4) {
  // All four points are converted as positions and stay in argument order, as in Pie and Chord;
  // just the first is tested against the area.
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skArc, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}}, false));
}
void TgtCustomDocumentEngine::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4, bool filled) {
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skPie, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}}, filled));
}
void TgtCustomDocumentEngine::Chord(double x1, double y1, double x2, double y2, double x3, double y3,
                                    double x4, double y4, bool filled) {
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skChord, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}}, filled));
}
void TgtCustomDocumentEngine::PolyBezier(const std::vector<TPointD>& points) {
  if (ItemEnabled(irShape))
    AddShape(MakeShape(skPolyBezier, points, false));
}

} // namespace qb
