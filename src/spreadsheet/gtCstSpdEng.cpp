/*
 * Turns positioned text into spreadsheet cells and keeps the font, colour and attribute tables
 * that cells refer to by index. OpenDocumentOutput measures the column width and row height first,
 * since the layout divides positions by them. For a page, SortTextItems swaps plain text items for
 * cell items, gives them columns from left to right, then rows from top to bottom. The highest row
 * found is left in pageRowMax_, and EndPage uses it to move rowOffset_ past the page. Cells placed
 * through SheetTextOut go into the same item list but keep the row and column they were given.
 */
#include "spreadsheet/gtCstSpdEng.h"

#include "platform/base/CodePage.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qb {

// Halves go to the even neighbour only under the default floating-point rounding mode: 2.5 gives 2
// and 3.5 gives 4. The result must fit an int.
int RoundEven(double v) {
  return static_cast<int>(std::nearbyint(v));
}

std::string IncompleteWriteMessage(const std::string& file, const char* what, int err) {
  std::string message = file + ": the " + what + " could not be written completely";
  if (err != 0)
    message += std::string(" (") + std::strerror(err) + ")";
  return message;
}

// Strips everything up to and including the space character, so tabs and line ends go too, while a
// no-break space stays. Text of blanks alone comes back empty, which the layout uses as its test
// for a blank item.
std::wstring TrimWide(const std::wstring& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= L' ')
    ++b;
  while (e > b && s[e - 1] <= L' ')
    --e;
  return s.substr(b, e - b);
}

// --- settings --------------------------------------------------------------------------------

void TgtSheetFormatting::SetColumnSpacing(int v) {
  // The check comes before the assignment, so a refused value leaves the old setting in place.
  if (v < -1 || v > 256)
    throw std::out_of_range("column spacing must be between -1 and 256");
  columnSpacing_ = v;
}
void TgtSheetFormatting::SetRowSpacing(int v) {
  if (v < -1 || v > 65536)
    throw std::out_of_range("row spacing must be between -1 and 65536");
  rowSpacing_ = v;
}
void TgtSheetFormatting::SetScaleX(float v) {
  // Written as a negated comparison so that NaN is refused along with zero and negative numbers;
  // infinity needs the second test.
  if (!(v > 0) || !std::isfinite(v))
    throw std::out_of_range("scale X must be a positive number");
  scaleX_ = v;
}
void TgtSheetFormatting::SetScaleY(float v) {
  if (!(v > 0) || !std::isfinite(v))
    throw std::out_of_range("scale Y must be a positive number");
  scaleY_ = v;
}

void TgtSpreadSheetPreferences::Assign(const TgtPreferences& other) {
  TgtPreferences::Assign(other);
  // Preferences of another kind still hand over the base part, and the spreadsheet options then
  // keep their present values.
  if (auto* o = dynamic_cast<const TgtSpreadSheetPreferences*>(&other)) {
    AutoFormatCells = o->AutoFormatCells;
    ApplyAlignment = o->ApplyAlignment;
    MultiPass = o->MultiPass;
    WordWrap = o->WordWrap;
    UseDefaultPalette = o->UseDefaultPalette;
  }
}

// Brush styles are compared by their low seven bits, so 0x01 and 0x81 count as the same style and
// share one table entry.
bool TgtCellAttrib::SameAs(int fontIndex, std::uint8_t alignment, bool wordWrap, const TBrush& brush,
                           int formatIndex) const {
  return FontIndex == fontIndex && FormatIndex == formatIndex && Alignment == alignment &&
         WordWrap == wordWrap && Brush.Color == brush.Color &&
         (static_cast<int>(Brush.Style) & 0x7F) == (static_cast<int>(brush.Style) & 0x7F);
}

// --- engine ------------------------------------------------------------------------------------

TgtCustomSpreadSheetEngine::TgtCustomSpreadSheetEngine() : locale_(TgtSheetLocale::FromSystem()) {
  SetItemsToRender(irText);
  SetSortText(true);
}

TgtSpreadSheetPreferences& TgtCustomSpreadSheetEngine::Preferences() {
  // The cast relies on the object being of the type PreferencesClass makes, so an override of that
  // method must return this class or one derived from it.
  return static_cast<TgtSpreadSheetPreferences&>(TgtCustomDocumentEngine::Preferences());
}

std::unique_ptr<TgtPreferences> TgtCustomSpreadSheetEngine::PreferencesClass() {
  return std::make_unique<TgtSpreadSheetPreferences>();
}

void TgtCustomSpreadSheetEngine::BeginPage() {
  TgtCustomDocumentEngine::BeginPage();
  // -1 means that no row is used yet; a page's first row is 0.
  pageRowMax_ = -1;
}

void TgtCustomSpreadSheetEngine::EndPage() {
  double pageHeight = Page().PixelHeight();
  if (PageCount() > 0)
    if (TgtPageItem* last = PageAt(PageCount() - 1))
      pageHeight = last->Settings.PixelHeight();
  // Whole rows that fit the page at the unscaled height, so ScaleY does not change the count. A
  // height of 1056 with rows of 16 gives 66; without a measured row height the count is 0 and only
  // the rows used matter.
  const int pageRows =
      unscaledRowHeight_ > 0 ? RoundEven(RoundEven(pageHeight) / double(unscaledRowHeight_)) : 0;
  // The larger of page height and last used row decides, so a page that overflows cannot run into
  // the next one. With 66 page rows and last row 40 the offset grows by 67; with last row 70 it
  // grows by 71.
  rowOffset_ += std::max(pageRows, pageRowMax_) + 1;
  pageRowMax_ = -1;
  TgtCustomDocumentEngine::EndPage();
}

void TgtCustomSpreadSheetEngine::OpenDocumentOutput() {
  TgtCustomDocumentEngine::OpenDocumentOutput();
  TFont arial;
  arial.Name = "Arial";
  arial.Size = 10;
  const TSize a = TextSize(L"a", arial);
  // With an "a" 7 units wide and a scale of 1, a column is 59.01 units wide. The width stays a
  // fraction, because rounding it would shift columns far to the right.
  columnWidth_ = a.cx * 8.43 * formatting_.ScaleX();
  SetRowHeight(a.cy * double(formatting_.ScaleY()));
  unscaledRowHeight_ = a.cy;
  // Widths and row counters start afresh with each document, but the font, colour and attribute
  // tables do not; ClearTables empties those.
  columnWidths_.clear();
  rowOffset_ = 0;
  pageRowMax_ = -1;
}

void TgtCustomSpreadSheetEngine::CloseDocumentOutput() {
  TgtCustomDocumentEngine::CloseDocumentOutput();
  columnWidths_.clear();
}

void TgtCustomSpreadSheetEngine::RenderText(TgtTextItem& item) {
  TgtCustomDocumentEngine::RenderText(item);
}

// Text boxes are deliberately given no output here; a writer that wants them must override this.
void TgtCustomSpreadSheetEngine::RenderTextBox(TgtTextBoxItem&) {}

void TgtCustomSpreadSheetEngine::AddColumnWidth(int column, double width) {
  // Calls outside an active document are dropped, as opening and closing both empty the list.
  // Entries are appended as they come, so a column set twice appears twice.
  if (DocumentActive())
    columnWidths_.push_back({column, width});
}

// Entries are only appended, so an index stays valid until ClearTables. AddFont and AddCellAttrib
// call this virtually, so a writer's override sees their colours as well.
int TgtCustomSpreadSheetEngine::ColorIndex(TColor color) {
  auto it = std::find(colors_.begin(), colors_.end(), color);
  if (it != colors_.end())
    return static_cast<int>(it - colors_.begin());
  colors_.push_back(color);
  return static_cast<int>(colors_.size() - 1);
}

void TgtCustomSpreadSheetEngine::SheetTextOut(int row, int column, std::uint8_t cellType,
                                              std::uint8_t alignment, const std::wstring& text) {
  SheetTextOutEx(row, column, Preferences().WordWrap, cellType, alignment, text);
}

void TgtCustomSpreadSheetEngine::SheetTextOutEx(int row, int column, bool wordWrap, std::uint8_t cellType,
                                                std::uint8_t alignment, const std::wstring& text) {
  if (!DocumentActive() || !ItemEnabled(irText))
    return;
  auto item = std::make_unique<TgtSheetTextItem>();
  item->Row = row;
  item->Column = column;
  // The position is worked back from the cell so that the item sorts among the page's other text.
  // The layout itself leaves Row and Column of such items alone.
  item->X = column * columnWidth_;
  item->Y = row * RowHeight();
  item->Lines = {text};
  item->Font = Font();
  item->Brush = Brush();
  item->WordWrap = wordWrap;
  item->CellType = cellType;
  item->Alignment = alignment;
  AddTextItem(std::move(item));
}

int TgtCustomSpreadSheetEngine::AddFont(const TFont& font) {
  // The stored copy may have had its colour changed, so the incoming font is compared in the
  // same form; otherwise every cell in window-coloured text would add another entry.
  TFont copy = font;
  if (ColorToRGB(copy.Color) == ColorToRGB(clWindow))
    copy.Color = clWindowText;
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    const TFont& f = fonts_[i];
    if (f.Name == copy.Name && f.Size == copy.Size && f.Color == copy.Color && f.Style == copy.Style)
      return static_cast<int>(i);
  }
  // Only a new font needs this, since a matching one had its colour registered when it was stored.
  ColorIndex(copy.Color);
  fonts_.push_back(copy);
  return static_cast<int>(fonts_.size() - 1);
}

int TgtCustomSpreadSheetEngine::AddCellAttrib(int fontIndex, std::uint8_t alignment, bool wordWrap,
                                              const TBrush& brush, int formatIndex) {
  // Equal attributes share the first matching entry. The font index is part of the comparison, so
  // the caller must pass it with the same offset each time.
  for (std::size_t i = 0; i < cellAttribs_.size(); ++i)
    if (cellAttribs_[i].SameAs(fontIndex, alignment, wordWrap, brush, formatIndex))
      return static_cast<int>(i);
  TgtCellAttrib a;
  a.FontIndex = fontIndex;
  a.FormatIndex = formatIndex;
  a.Alignment = alignment;
  a.Brush = brush;
  a.WordWrap = wordWrap;
  ColorIndex(brush.Color);
  cellAttribs_.push_back(a);
  return static_cast<int>(cellAttribs_.size() - 1);
}

// With AutoFormatCells off, even text such as 123 stays text and the locale is not consulted.
TgtCellType TgtCustomSpreadSheetEngine::ClassifyCellText(std::string_view text) {
  if (!Preferences().AutoFormatCells)
    return TgtCellType::Text;
  return qb::ClassifyCellText(text, locale_);
}

std::string TgtCustomSpreadSheetEngine::CleanNumberText(std::string_view text) const {
  return qb::CleanNumberText(text, locale_);
}

// Indices handed out earlier mean nothing after this, so all three tables go together: attributes
// hold font indices, and both fonts and attributes have colours in the colour table.
void TgtCustomSpreadSheetEngine::ClearTables() {
  fonts_.clear();
  colors_.clear();
  cellAttribs_.clear();
}

std::string TgtCustomSpreadSheetEngine::ToAnsi(const std::wstring& text) {
  // Each wchar_t is copied as one code point, which needs a 32-bit wchar_t.
  std::u32string wide(text.begin(), text.end());
  return Utf32ToAnsi(wide).text;
}

std::string TgtCustomSpreadSheetEngine::CellText(const TgtTextItem& item) {
  const std::wstring line = item.Lines.empty() ? std::wstring() : item.Lines[0];
  return ToAnsi(SubstituteVariables(line, true));
}

void TgtCustomSpreadSheetEngine::CheckCell(int row, int column, int maxRows, int maxColumns,
                                           const char* formatName) const {
  // Rows and columns count from 0 but the message counts from 1: with 256 columns, column 255
  // passes and column 256 is reported as 257.
  if (column >= maxColumns)
    throw ESheetLimitError(DocumentFileName() + ": the text needs column " + std::to_string(column + 1) +
                           ", but " + formatName + " sheet has only " + std::to_string(maxColumns) +
                           " columns (use a smaller column spacing)");
  if (row >= maxRows)
    throw ESheetLimitError(DocumentFileName() + ": the text needs row " + std::to_string(row + 1) + ", but " +
                           formatName + " sheet has only " + std::to_string(maxRows) + " rows");
}

TSize TgtCustomSpreadSheetEngine::LineSize(const TgtTextItem& item, bool trimmed) const {
  std::wstring line = item.Lines.empty() ? std::wstring() : item.Lines[0];
  return TextSize(trimmed ? TrimWide(line) : line, item.Font);
}

// --- cell layout -------------------------------------------------------------------------------

void TgtCustomSpreadSheetEngine::SortTextItems(TgtItemList& items) {
  // 1. Every text item not placed by a caller becomes a cell item.
  for (auto& p : items) {
    // Items placed by a caller are passed over, as their cells are already settled.
    auto* text = dynamic_cast<TgtTextItem*>(p.get());
    if (!text || dynamic_cast<TgtSheetTextItem*>(text))
      continue;
    auto fm = std::make_unique<TgtFmTextItem>();
    // Copies just the text part into the new cell item, which then takes the old one's slot in the
    // list. The old item is destroyed there, so text must not be used after that.
    static_cast<TgtTextItem&>(*fm) = *text;
    fm->Row = fm->Column = 0;
    p = std::move(fm);
  }
  // 2. Order by X, stable.
  StableSortItems(items, [](const TgtDocumentItem& p) {
    auto* t = dynamic_cast<const TgtTextItem*>(&p);
    return t ? t->X : 0.0;
  });

  // Gathers the cell items in the list's current order, so it has to be called again after each
  // sort. The column lists keep raw pointers across the second sort, which may reorder the items
  // but must not replace them.
  auto layoutItems = [&] {
    std::vector<TgtFmTextItem*> v;
    for (auto& p : items)
      if (auto* fm = dynamic_cast<TgtFmTextItem*>(p.get()); fm && !dynamic_cast<TgtSheetTextItem*>(fm))
        v.push_back(fm);
    return v;
  };
  std::vector<std::vector<TgtFmTextItem*>> columns;
  auto byX = layoutItems();
  LayoutColumns(byX, columns);
  // 4. Order by rows (Y, then X within equal Y).
  TgtCustomDocumentEngine::SortTextItems(items);
  auto byRow = layoutItems();
  const int lastRow = LayoutRows(byRow, columns);
  // 6. Column spacing.
  if (formatting_.ColumnSpacing() != -1) {
    // With a spacing of 1 the used columns become 1, 3 and 5; with 0 they become 0, 1 and 2. Empty
    // lists are positions that no text used and take no number.
    int counter = formatting_.ColumnSpacing();
    for (auto& list : columns) {
      if (list.empty())
        continue;
      for (auto* it : list)
        it->Column = counter;
      counter += formatting_.ColumnSpacing() + 1;
    }
  }
  // 7.
  pageRowMax_ = std::max(pageRowMax_, lastRow);
}

// Expects items in X order. An item at or beyond bound opens a column; the others join the current
// one. With a width of 60, items at 0 and 10 share column 0, and one at 130 rounds to column 2,
// leaving column 1 empty.
void TgtCustomSpreadSheetEngine::LayoutColumns(std::vector<TgtFmTextItem*>& items,
                                               std::vector<std::vector<TgtFmTextItem*>>& columns) {
  const double cw = columnWidth_ > 0 ? columnWidth_ : 1;
  double bound = 0;
  int column = -1, lastColumn = -1, overlap = 0;
  TgtFmTextItem* ref = nullptr;
  for (TgtFmTextItem* item : items) {
    if (bound == 0 || item->X >= bound) {
      bound = item->X + cw;
      const int c = RoundEven(item->X / cw);
      // A bound narrowed below can let two columns round to the same number. After column 1, text
      // at 70 with a width of 60 gives 1 again and is moved to 2.
      column = lastColumn >= c ? c + 1 : c;
      // Text left of the page edge still lands in the first column.
      column = std::max(column, 0);
      lastColumn = column;
      overlap = 0;
      while (static_cast<int>(columns.size()) <= column)
        columns.emplace_back();
    } else {
      if (overlap <= 2)
        ++overlap;
      // The first text that joins a column becomes the reference and the second is compared with
      // it to find a shared alignment. Once one is found the count moves on to 3, and bound stays
      // put until the next column opens.
      if (overlap == 1) {
        ref = item;
      } else if (overlap == 2) {
        const std::wstring t = item->Lines.empty() ? std::wstring() : TrimWide(item->Lines[0]);
        if (!t.empty()) {
          const double w = TextSize(t, item->Font).cx;
          const double wr = LineSize(*ref, true).cx;
          // Equal right edges mean right-aligned text, equal middles centred text. A reference at
          // 10 of width 40 and an item at 20 of width 30 both end at 50, so text from 50 on opens
          // a new column. With neither match, the item becomes the new reference.
          if (ref->X + wr != item->X + w) {
            if (ref->X + wr / 2 != item->X + w / 2) {
              overlap = 1;
              ref = item;
            } else {
              bound = item->X + w / 2;
            }
          } else {
            bound = item->X + w;
          }
        } else {
          // Blank text shows no alignment, so the count steps back and the reference waits for the
          // next item.
          overlap = 1;
        }
      }
    }
    item->Column = column;
    columns.back().push_back(item);
  }
}

// Expects items ordered by Y, then X, and returns the last row used, or -1 if all were blank. It
// may also split columns, so the column lists must already be filled.
int TgtCustomSpreadSheetEngine::LayoutRows(std::vector<TgtFmTextItem*>& items,
                                           std::vector<std::vector<TgtFmTextItem*>>& columns) {
  const double rh = RowHeight() > 0 ? RowHeight() : 1;
  const int spacing = formatting_.RowSpacing();
  int row = -1;
  // Makes the first item, whose Y is at least 0, fall outside the band and open a row by its own
  // position.
  double bandTop = -rh;
  TgtFmTextItem* ref = nullptr;
  std::vector<TgtFmTextItem*> placed;
  for (TgtFmTextItem* item : items) {
    if (item->Lines.empty() || TrimWide(item->Lines[0]).empty())
      continue;
    if (item->Y < 0)
      item->Y = 0;
    if (bandTop + rh > item->Y) {
      // An item starting above the middle of the reference shares its row. With a reference at
      // 100, 16 high, and a row height of 16, an item at 105 joins it, while one at 110 opens the
      // next row although it lies in the band.
      if (ref && ref->Y + LineSize(*ref, false).cy / 2.0 > item->Y) {
        item->Row = row;
        // Looks back through the same row for text already in this column. An item that starts at
        // or below the middle of such text moves down a row, so the two do not share a cell.
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
          TgtFmTextItem* p = *it;
          if (p->Row < item->Row)
            break; // rows only grow down the list, and so does this item's
          if (p->Row != item->Row || p->Column != item->Column)
            continue;
          if (!(item->Y < p->Y + LineSize(*p, true).cy / 2.0)) {
            ++row;
            item->Row = row;
          } else {
            ref = p;
          }
        }
      } else {
        row += spacing == -1 ? 1 : spacing + 1;
        item->Row = row;
        bandTop = item->Y;
      }
      // Column split: text of the same column starting right of the reference's end moves on.
      if (ref && item->Column == ref->Column && item->X != ref->X) {
        const double splitBound = ref->X + LineSize(*ref, false).cx;
        const std::size_t c = static_cast<std::size_t>(item->Column);
        if (c < columns.size()) {
          bool shifted = false;
          // An empty neighbour is reused for the split. An occupied one, with everything to its
          // right, is first moved along by one.
          if (c + 1 < columns.size() && !columns[c + 1].empty()) {
            for (std::size_t k = c + 1; k < columns.size(); ++k)
              for (auto* moved : columns[k])
                ++moved->Column;
            shifted = true;
          }
          if (shifted || c + 1 == columns.size())
            columns.insert(columns.begin() + c + 1, std::vector<TgtFmTextItem*>());
          // Taken only after the insert, which may reallocate the outer vector and leave earlier
          // references dangling.
          auto& from = columns[c];
          auto& to = columns[c + 1];
          for (auto it = from.begin(); it != from.end();) {
            // With a reference at 10 of width 40, items of this column from 50 on move right,
            // including ones whose row is not yet set.
            if ((*it)->X >= splitBound) {
              ++(*it)->Column;
              to.push_back(*it);
              it = from.erase(it);
            } else {
              ++it;
            }
          }
        }
      }
    } else {
      bandTop = item->Y;
      // By position, Y 80 with a row height of 16 gives row 5. If row 5 is already used the item
      // takes 6, so rows never go back up.
      if (spacing == -1) {
        const int r = RoundEven(item->Y / rh);
        row = row < r ? r : row + 1;
      } else {
        row += spacing + 1;
      }
      item->Row = row;
    }
    ref = item;
    placed.push_back(item);
  }
  return row;
}

} // namespace qb
