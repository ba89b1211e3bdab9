/*
 * Turns rendered text items into one notebook sheet. Opening resets the tables, rendering appends
 * cell records to buffer_ while fonts and attributes gather in the base class's tables, and
 * closing writes those tables ahead of the buffered cells. The cells have to wait because the
 * tables are complete only after the last item. Once failed_ is set, later items add nothing and
 * closing only cleans up.
 */
#include "spreadsheet/gtQProEng.h"

#include "spreadsheet/gtQProEngRecords.h"

#include <optional>

namespace qb {

std::uint8_t QuattroFormatCode(TgtCellType type) {
  switch (type) {
  case TgtCellType::Text:
    return 2;
  case TgtCellType::Integer:
  case TgtCellType::Float:
    return 0;
  case TgtCellType::Currency:
    return 0x30;
  case TgtCellType::Time:
    return 0x0C;
  case TgtCellType::Date:
    return 8;
  case TgtCellType::DateTime:
    return 5;
  }
  // Reached by a value outside the enumerators, possible because RenderText casts a stored cell
  // type; it is treated as text.
  return 2;
}

TgtQuattroProEngine::TgtQuattroProEngine() {
  SetFileExtension("wb1");
  SetFileDescription("Quattro Pro for Windows");
  SetCapabilities(ecText);
}

void TgtQuattroProEngine::OpenDocumentOutput() {
  TgtCustomSpreadSheetEngine::OpenDocumentOutput();
  failed_ = false;
  output_.Open(*this, Preferences().OutputToUserStream());
  buffer_.clear();
  ClearTables();
  // White goes into the cleared colour table first, so that it holds index 0, the entry
  // NarrowColorIndex falls back on.
  ColorIndex(clWhite);
  const int f = AddFont(Font());
  // Attributes number fonts from one, hence f + 1; CloseDocumentOutput subtracts the one again.
  AddCellAttrib(f + 1, 0, false, TBrush{BackgroundColor(), TBrushStyle::bsSolid}, 2);
}

void TgtQuattroProEngine::RenderText(TgtTextItem& item) {
  TgtCustomSpreadSheetEngine::RenderText(item);
  auto* cell = dynamic_cast<TgtFmTextItem*>(&item);
  if (failed_ || !cell)
    return;
  const std::string text = CellText(item);
  if (TrimText(text).empty())
    return;
  TgtCellType type;
  std::uint8_t alignment = 0;
  if (auto* sheetItem = dynamic_cast<TgtSheetTextItem*>(cell)) {
    type = static_cast<TgtCellType>(sheetItem->CellType);
    alignment = sheetItem->Alignment;
  } else {
    type = ClassifyCellText(text);
  }
  const int row = cell->Row + RowOffset();
  try {
    // Has to precede the narrowing casts below: a column within the 256 allowed fits eight bits, a
    // larger one would wrap onto another cell.
    CheckCell(row, cell->Column, qpro::kMaxRows, qpro::kMaxColumns, "a Quattro Pro");
  } catch (const ESheetLimitError& e) {
    Fail(e);
    return;
  }
  const int fontNumber = AddFont(item.Font) + 1;
  const std::uint8_t code = QuattroFormatCode(type);
  const int attr = AddCellAttrib(fontNumber, alignment, false, item.Brush, code);
  // The style word is the one-based attribute number times eight: attribute 0 gives 8, attribute 2
  // gives 24.
  const auto style = static_cast<std::uint16_t>((attr + 1) * 8);
  std::optional<double> value;
  if (type == TgtCellType::Integer || type == TgtCellType::Float)
    value = NumberCellValue(text, Locale());
  const auto c8 = static_cast<std::uint8_t>(cell->Column);
  const auto r16 = static_cast<std::uint16_t>(row);
  // Without a parsed value the cell becomes a label holding its text; currency, date and time
  // cells take this path too, keeping their own format code in the style.
  buffer_.bytes(value ? qpro::Number(c8, r16, style, *value) : qpro::Label(c8, r16, style, text));
}

void TgtQuattroProEngine::CloseDocumentOutput() {
  bool writeError = false;
  int writeErrno = 0;
  if (!failed_) {
    TRecordBytes all;
    all.bytes(qpro::BOF());
    for (const TFont& f : Fonts()) {
      // Enters the font's colour in the table before the palette is built from it.
      ColorIndex(f.Color);
      all.bytes(qpro::Font(f));
    }
    std::vector<TColor> rgb;
    for (TColor c : Colors())
      rgb.push_back(ColorToRGB(c));
    all.bytes(qpro::Palette(rgb));
    const int white = ColorIndex(clWhite);
    for (const TgtCellAttrib& a : CellAttribs()) {
      const int fontColor = a.FontIndex >= 1 && a.FontIndex <= static_cast<int>(Fonts().size())
                                ? ColorIndex(Fonts()[a.FontIndex - 1].Color)
                                : 0;
      all.bytes(qpro::Style(static_cast<std::uint8_t>(a.FormatIndex), a.Alignment,
                            qpro::ColourWord(white, ColorIndex(a.Brush.Color), fontColor),
                            static_cast<std::uint8_t>(a.FontIndex)));
    }
    all.bytes(qpro::SheetStart());
    all.bytes(buffer_.str());
    all.bytes(qpro::SheetEnd());
    all.bytes(qpro::EOFRecord());
    if (output_.Write(all.str())) {
      output_.Close();
    } else {
      failed_ = writeError = true;
      // Read before Discard, so the code reported is the one left by the failed write.
      writeErrno = output_.Error();
      output_.Discard(DocumentFileName());
    }
  }
  buffer_.clear();
  ClearTables();
  TgtCustomSpreadSheetEngine::CloseDocumentOutput();
  // Reported last, so the buffer and tables are cleared and the base class has closed even if
  // Error does not return.
  if (writeError)
    Error(EgtDocumentError(IncompleteWriteMessage(DocumentFileName(), "notebook", writeErrno)));
}

} // namespace qb
