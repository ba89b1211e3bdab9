/*
 * Collects a document's cells as BIFF5 records and writes the finished workbook in one go when the
 * document closes. RenderText appends a record per cell to a buffer for the current sheet, and
 * FinishSheet wraps that buffer in a worksheet substream and moves it to sheetData_. Nothing is
 * written out before CloseDocumentOutput, because the globals in front hold fonts, formats and
 * colours gathered during rendering, and their size decides each sheet's offset. Once failed_ is
 * set, the engine's own rendering and finishing steps are skipped until OpenDocumentOutput clears
 * it.
 */
#include "spreadsheet/gtCstXLSEng.h"

#include "platform/base/CodePage.h"
#include "platform/gfx/Fonts.h"
#include "spreadsheet/gtCstXLSEngBiff.h"
#include "spreadsheet/gtCstXLSEngCfb.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace qb {

void TgtExcelPreferences::Assign(const TgtPreferences& other) {
  TgtSpreadSheetPreferences::Assign(other);
  // Preferences of another kind carry none of these fields, so the current values stay.
  if (auto* o = dynamic_cast<const TgtExcelPreferences*>(&other)) {
    PagesPerWorksheet = o->PagesPerWorksheet;
    PrintGridLines = o->PrintGridLines;
    PageMargins = o->PageMargins;
    MetafileAsImage = o->MetafileAsImage;
  }
}

// These are Excel's built-in formats: 0 is General, 1 whole numbers, 2 two decimals, 5 currency,
// 15 a date, 19 a time with seconds and AM/PM, 22 date and time.
int ExcelFormatIndex(TgtCellType type) {
  switch (type) {
  case TgtCellType::Text:
    return 0;
  case TgtCellType::Integer:
    return 1;
  case TgtCellType::Float:
    return 2;
  case TgtCellType::Currency:
    return 5;
  case TgtCellType::Time:
    return 19;
  case TgtCellType::Date:
    return 15;
  case TgtCellType::DateTime:
    return 22;
  }
  // Reached for a value outside the enumeration, which RenderText's cast of an item's CellType can
  // produce.
  return 0;
}

TgtCustomExcelEngine::TgtCustomExcelEngine() {
  SetFileExtension("xls");
  SetFileDescription("Microsoft Excel Workbook");
  SetItemsToRender(irText | irImage);
  ImageSettings().SetOutputImageFormat(ifMetafile);
}

TgtExcelPreferences& TgtCustomExcelEngine::Preferences() {
  // The cast is unchecked, so the preferences object must be a TgtExcelPreferences, the type
  // PreferencesClass creates.
  return static_cast<TgtExcelPreferences&>(TgtCustomDocumentEngine::Preferences());
}

std::unique_ptr<TgtPreferences> TgtCustomExcelEngine::PreferencesClass() {
  return std::make_unique<TgtExcelPreferences>();
}

bool TgtCustomExcelEngine::CanUseImageFormat(TgtOutputImageFormat format, std::string& message) {
  if (format == ifBMP || format == ifMetafile)
    return true;
  message = "The Excel Engine supports only  BMP and Metafile image formats";
  return false;
}

// out_ only borrows the stream. file_ owns it when the engine creates the file, and stays empty
// for a user stream.
void TgtCustomExcelEngine::OpenDocumentOutput() {
  TgtCustomSpreadSheetEngine::OpenDocumentOutput();
  file_.reset();
  out_ = nullptr;
  if (Preferences().OutputToUserStream()) {
    out_ = UserStream();
  } else {
    file_ = CreateOutputFile(DocumentFileName());
    out_ = file_.get();
  }
  sheetData_.clear();
  sheetBuffer_.clear();
  sheets_.clear();
  ClearTables();
  pagesDone_ = 0;
  failed_ = false;
}

void TgtCustomExcelEngine::DiscardOutput() {
  sheetData_.clear();
  sheetBuffer_.clear();
  if (file_) {
    // The file is closed before it is discarded. A user stream is left alone, as it belongs to the
    // caller.
    file_.reset();
    DiscardOutputFile(DocumentFileName());
  }
  out_ = nullptr;
}

void TgtCustomExcelEngine::CheckColors() {
  if (static_cast<int>(Colors().size()) > biff::kMaxPaletteColors)
    throw ESheetLimitError(DocumentFileName() + ": the text uses " + std::to_string(Colors().size()) +
                           " colours, but an Excel workbook's palette holds only " +
                           std::to_string(biff::kMaxPaletteColors));
}

void TgtCustomExcelEngine::RenderText(TgtTextItem& item) {
  TgtCustomSpreadSheetEngine::RenderText(item);
  lastCellRow_ = -1;
  auto* cell = dynamic_cast<TgtFmTextItem*>(&item);
  if (failed_ || !cell)
    return;
  std::string text = TrimText(CellText(item));
  if (text.empty())
    return;
  // Accounting style trailing minus: "123-" is -123.
  std::string bare;
  for (char c : text)
    if (c != ',' && c != '-' && c != '.')
      bare += c;
  // With commas, dots and minus signs set aside, only digits may remain: "1,234.50-" becomes
  // "-1,234.50", while "ABC-" and a lone "-" stay as they are.
  if (!bare.empty() && std::all_of(bare.begin(), bare.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      text.back() == '-')
    text = "-" + text.substr(0, text.size() - 1);

  bool wordWrap = Preferences().WordWrap;
  TgtCellType type;
  // 4 is general alignment, which lets Excel place numbers to the right and text to the left.
  std::uint8_t alignment = 4;
  if (auto* sheetItem = dynamic_cast<TgtSheetTextItem*>(cell)) {
    wordWrap = sheetItem->WordWrap;
    type = static_cast<TgtCellType>(sheetItem->CellType);
    alignment = sheetItem->Alignment;
  } else {
    type = ClassifyCellText(text);
  }
  try {
    // BIFF has no font number 4. Globals writes four default fonts as 0 to 3, so the first
    // document font is number 5.
    const int font = AddFont(item.Font);
    const int attr = AddCellAttrib(font + 5, alignment, wordWrap, item.Brush, ExcelFormatIndex(type));
    CheckColors();
    const int row = cell->Row + RowOffset();
    // The limits are checked before row and column are narrowed to 16 bits.
    CheckCell(row, cell->Column, biff::kMaxRows, biff::kMaxColumns, "an Excel");
    const auto r16 = static_cast<std::uint16_t>(row), c16 = static_cast<std::uint16_t>(cell->Column),
               xf = static_cast<std::uint16_t>(attr + 16);
    std::optional<double> value;
    // Only these three types can become Number records. Times and dates, and number cells whose
    // text does not convert, are written as Label.
    if (type == TgtCellType::Integer || type == TgtCellType::Float || type == TgtCellType::Currency)
      value = NumberCellValue(text, Locale());
    sheetBuffer_.bytes(value ? biff::Number(r16, c16, xf, *value) : biff::Label(r16, c16, xf, text));
    // This is the row within the page, without RowOffset().
    lastCellRow_ = cell->Row;
  } catch (const ESheetLimitError& e) {
    Fail(e);
  }
}

// With 16300 rows used, a page of 90 would reach 16390, past the limit of 16384, so the sheet is
// finished first. An offset of 0 is left out because a new sheet would give such a page no more
// room.
void TgtCustomExcelEngine::SortTextItems(TgtItemList& items) {
  TgtCustomSpreadSheetEngine::SortTextItems(items);
  // A page that would run past the sheet's last row starts a new sheet instead.
  if (!failed_ && !items.empty() && RowOffset() > 0 && RowOffset() + PageRowMaximum() >= biff::kMaxRows) {
    // FinishSheet zeroes the page's row maximum, but the page about to be rendered still needs it
    // on the new sheet.
    const int pageRows = PageRowMaximum();
    FinishSheet();
    SetPageRowMaximum(pageRows);
  }
}

void TgtCustomExcelEngine::EndPage() {
  TgtCustomSpreadSheetEngine::EndPage();
  ++pagesDone_;
  const int perSheet = Preferences().PagesPerWorksheet;
  // Pages are counted over the whole document: with 2 pages per sheet, sheets end after pages 2, 4
  // and so on.
  if (!failed_ && perSheet != 0 && pagesDone_ % perSheet == 0)
    FinishSheet();
}

void TgtCustomExcelEngine::FinishSheet() {
  const int s = static_cast<int>(sheets_.size()) + 1;
  TRecordBytes& out = sheetData_;
  out.bytes(biff::BOF(0x0000, biff::bofWorksheet));
  for (const auto& cw : ColumnWidths())
    out.bytes(biff::ColInfo(static_cast<std::uint16_t>(cw.Column), cw.Width));
  out.bytes(biff::Dimensions());
  if (s == 1)
    out.bytes(biff::Window2());
  if (Preferences().PageMargins) {
    // Margins are stored in inches: 96 pixels at 96 pixels per inch become 1.0.
    const double ppi = ScreenPPI();
    out.bytes(biff::Margin(biff::idLeftMargin, Page().PixelLeftMargin() / ppi));
    out.bytes(biff::Margin(biff::idRightMargin, Page().PixelRightMargin() / ppi));
    out.bytes(biff::Margin(biff::idTopMargin, Page().PixelTopMargin() / ppi));
    out.bytes(biff::Margin(biff::idBottomMargin, Page().PixelBottomMargin() / ppi));
  }
  if (Preferences().PrintGridLines)
    out.bytes(biff::PrintGridLines());
  RenderBackgroundPicture(out);
  out.bytes(sheetBuffer_.str());
  sheetBuffer_.clear();
  out.bytes(biff::EOFRecord());

  const std::string fallback = "Sheet" + std::to_string(s);
  std::string name = fallback;
  // The handler starts from the default name and may replace it. A name already taken falls back
  // to the default.
  if (OnNeedSheetName)
    OnNeedSheetName(*this, name, s);
  if (std::any_of(sheets_.begin(), sheets_.end(), [&](const TSheet& t) { return t.name == name; }))
    name = fallback;
  // The cut matches the one in BoundSheet, so the lengths Globals adds up are the lengths written.
  sheets_.push_back({name.substr(0, 255), out.size()});
  SetRowOffset(0);
  SetPageRowMaximum(0);
}

// Fonts and cell formats are numbered by their position, so their order here must match the
// numbers RenderText has already put into the cell records.
std::string TgtCustomExcelEngine::Globals() {
  TRecordBytes g;
  g.bytes(biff::BOF(0x0500, biff::bofWorkbookGlobals));
  g.bytes(biff::Codepage(static_cast<std::uint16_t>(AnsiCodePage())));
  g.bytes(biff::Window1());

  auto paletteNumber = [&](TColor c) -> std::uint16_t {
    auto it = std::find(Colors().begin(), Colors().end(), c);
    return it == Colors().end() ? 7 : static_cast<std::uint16_t>(it - Colors().begin() + 8);
  };
  // The result is dropped: the call is there so that the default font's colour is listed before
  // paletteNumber looks for it.
  ColorIndex(Font().Color);
  for (int i = 0; i < 4; ++i)
    g.bytes(biff::Font(Font(), paletteNumber(Font().Color)));
  for (const TFont& f : Fonts())
    g.bytes(biff::Font(f, paletteNumber(f.Color)));

  // These are formats 0 to 14. The default cell format below is 15, and the attributes follow from
  // 16, hence the attr + 16 in RenderText.
  for (int i = 0; i < 15; ++i)
    g.bytes(biff::StyleXF());
  // Packs two palette numbers into one word: white at position 0 and a brush colour at position 2
  // give 8 * 128 + 10 = 1034.
  auto fillOf = [&](const TBrush& brush) {
    const int white = ColorIndex(clWhite) + 8;
    const int colour = ColorIndex(brush.Color) + 8;
    return biff::TXFFill{static_cast<std::uint16_t>(white * 128 + colour), biff::FillPattern(brush.Style)};
  };
  std::optional<biff::TXFFill> defaultFill;
  if (ColorToRGB(BackgroundColor()) != ColorToRGB(clWindow))
    defaultFill = fillOf(TBrush{BackgroundColor(), TBrushStyle::bsSolid});
  g.bytes(biff::CellXF(0, 0, 4, Preferences().WordWrap, defaultFill));
  for (const TgtCellAttrib& a : CellAttribs()) {
    const auto fill = fillOf(a.Brush);
    g.bytes(biff::CellXF(static_cast<std::uint16_t>(a.FontIndex), static_cast<std::uint16_t>(a.FormatIndex),
                         a.Alignment, a.WordWrap, fill));
  }
  g.bytes(biff::Style());
  // Checked again because the default font and the fills may have added colours since the last
  // cell. The palette must come after them for the same reason.
  CheckColors();
  std::vector<TColor> rgb;
  for (TColor c : Colors())
    rgb.push_back(ColorToRGB(c));
  g.bytes(biff::Palette(rgb));

  // Sheets follow the globals: their offsets need the globals' final size.
  std::size_t globalsSize = g.size() + 4;
  // Each entry takes a 4-byte record header, 7 fixed bytes and the name, so "Sheet1" needs 17. The
  // 4 added above is the closing EOF record.
  for (const TSheet& s : sheets_)
    globalsSize += 4 + 7 + s.name.size();
  std::size_t start = 0;
  for (const TSheet& s : sheets_) {
    g.bytes(biff::BoundSheet(static_cast<std::uint32_t>(globalsSize + start), s.name));
    // A sheet starts where the one before it ended, as sheetData_ holds them back to back.
    start = s.end;
  }
  g.bytes(biff::EOFRecord());
  return g.take();
}

// An error is kept as a copy in raise and reported last, so files, buffers and the base class are
// closed even if Error throws.
void TgtCustomExcelEngine::CloseDocumentOutput() {
  std::function<void()> raise;
  if (!failed_) {
    try {
      const int perSheet = Preferences().PagesPerWorksheet;
      // With 2 pages per sheet, 5 pages leave one page pending here and 4 leave none. A document
      // without pages still gets one sheet.
      if (perSheet == 0 || pagesDone_ % perSheet != 0 || sheets_.empty())
        FinishSheet();
      std::string book = Globals();
      book += sheetData_.str();
      const std::string container = cfb::WrapWorkbook(book);
      if (out_) {
        // Cleared so that the message cannot report an older error. The flush brings delayed write
        // failures out before the stream is tested.
        errno = 0;
        out_->write(container.data(), static_cast<std::streamsize>(container.size()));
        out_->flush();
        if (!*out_)
          throw EgtDocumentError(IncompleteWriteMessage(DocumentFileName(), "workbook", errno));
      }
    } catch (const ESheetLimitError& e) {
      raise = [this, e] { Error(e); };
    } catch (const EgtDocumentError& e) {
      raise = [this, e] { Error(e); };
    }
    if (raise) {
      failed_ = true;
      DiscardOutput();
    }
  }
  file_.reset();
  out_ = nullptr;
  sheetData_.clear();
  sheetBuffer_.clear();
  sheets_.clear();
  ClearTables();
  TgtCustomSpreadSheetEngine::CloseDocumentOutput();
  if (raise)
    raise();
}

} // namespace qb
