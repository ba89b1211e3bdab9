/*
 * Writes one Lotus WK1 worksheet from the text items of a document. RenderText turns items into
 * cell records held in memory and widens the used range; CloseDocumentOutput puts the opening
 * record, the range, the margins, the cells and the end record together and sends them in a single
 * write. The range stands before the cells but is known only after the last one, which is why the
 * cells have to wait. TgtSheetOutput hides whether the target is a created file or the user's
 * stream. After a failure failed_ turns the later calls into no-ops for this class.
 */
#include "spreadsheet/gtLotusEng.h"

#include "spreadsheet/gtLotusEngRecords.h"

#include <cerrno>
#include <filesystem>
#include <optional>

namespace qb {

std::uint8_t LotusFormatByte(TgtCellType type, std::string_view text, char decimalSeparator) {
  switch (type) {
  case TgtCellType::Integer:
    return 0x80;
  case TgtCellType::Float: {
    // Trimmed first so that trailing blanks do not count as decimals: "12.50 " with a point as
    // separator has 2, giving 0x82.
    const std::string t = TrimText(text);
    const auto dec = t.find(decimalSeparator);
    const std::size_t decimals = dec == std::string::npos ? 0 : t.size() - dec - 1;
    return static_cast<std::uint8_t>(0x80 + decimals);
  }
  case TgtCellType::Currency:
    return 0xA0;
  default:
    return 0xF5;
  }
}

void TgtSheetOutput::Open(TgtCustomDocumentEngine& engine, bool toUserStream) {
  engine_ = &engine;
  // file_ owns a created file and stays null for the user's stream, which is only borrowed;
  // Discard relies on that difference.
  file_.reset();
  out_ = nullptr;
  if (toUserStream) {
    out_ = engine.UserStream();
  } else {
    file_ = engine.CreateOutputFile(engine.DocumentFileName());
    out_ = file_.get();
  }
}

bool TgtSheetOutput::Write(const std::string& bytes) {
  // With no stream open there is nothing to write, and this counts as success.
  if (!out_)
    return true;
  // Cleared so that an older error is not reported as the reason for this one. The flush brings
  // buffered write errors out before the result is read.
  errno = 0;
  out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out_->flush();
  error_ = *out_ ? 0 : errno;
  return static_cast<bool>(*out_);
}

void TgtSheetOutput::Close() {
  file_.reset();
  out_ = nullptr;
}

void TgtSheetOutput::Discard(const std::string& fileName) {
  // Remembered before Close, which resets file_. The file is closed before it is removed, and a
  // user stream is left with whatever it holds.
  const bool created = file_ != nullptr;
  Close();
  if (created && engine_)
    engine_->DiscardOutputFile(fileName);
}

TgtLotusEngine::TgtLotusEngine() {
  SetFileExtension("WK1");
  SetFileDescription("Lotus 1-2-3");
  SetCapabilities(ecText);
}

void TgtLotusEngine::OpenDocumentOutput() {
  TgtCustomSpreadSheetEngine::OpenDocumentOutput();
  failed_ = false;
  output_.Open(*this, Preferences().OutputToUserStream());
  buffer_.clear();
  // The beginning of the file is kept with the rest so that nothing reaches the output until
  // the worksheet is known to be complete.
  head_.clear();
  head_.bytes(lotus::BOF());
  firstColumn_ = firstRow_ = 0;
  lastColumn_ = lastRow_ = -1;
}

void TgtLotusEngine::RenderText(TgtTextItem& item) {
  TgtCustomSpreadSheetEngine::RenderText(item);
  auto* cell = dynamic_cast<TgtFmTextItem*>(&item);
  if (failed_ || !cell)
    return;
  const std::string text = CellText(item);
  // Blank text makes no cell and does not widen the used range.
  if (TrimText(text).empty())
    return;
  TgtCellType type;
  if (auto* sheetItem = dynamic_cast<TgtSheetTextItem*>(cell))
    type = static_cast<TgtCellType>(sheetItem->CellType);
  else
    type = ClassifyCellText(text);
  // RowOffset places this page's rows below those of earlier pages.
  const int row = cell->Row + RowOffset();
  try {
    CheckCell(row, cell->Column, lotus::kMaxRows, lotus::kMaxColumns, "a Lotus 1-2-3");
  } catch (const ESheetLimitError& e) {
    // A cell outside the sheet's limits ends the whole document: Fail drops the collected cells
    // and discards the output.
    Fail(e);
    return;
  }
  const std::uint8_t format = LotusFormatByte(type, text, Locale().DecimalSeparator);
  std::optional<double> value;
  if (type == TgtCellType::Integer || type == TgtCellType::Float || type == TgtCellType::Currency)
    value = NumberCellValue(text, Locale());
  const auto c16 = static_cast<std::uint16_t>(cell->Column), r16 = static_cast<std::uint16_t>(row);
  // The first cell sets both ends of the range. Taking the minimum with the initial 0 would make a
  // sheet that starts at column 3 begin at column 0.
  if (lastRow_ < 0) {
    firstColumn_ = lastColumn_ = cell->Column;
    firstRow_ = lastRow_ = row;
  } else {
    firstColumn_ = std::min(firstColumn_, cell->Column);
    lastColumn_ = std::max(lastColumn_, cell->Column);
    firstRow_ = std::min(firstRow_, row);
    lastRow_ = std::max(lastRow_, row);
  }
  // A cell without a numeric value is written as a label with its original text.
  buffer_.bytes(value ? lotus::Number(format, c16, r16, *value) : lotus::Label(format, c16, r16, text));
}

void TgtLotusEngine::CloseDocumentOutput() {
  TgtCustomSpreadSheetEngine::CloseDocumentOutput();
  if (failed_)
    return;
  // Set before the margins are read below, as they are written in pixels.
  SetMeasurementUnit(muPixels);
  TRecordBytes all = std::move(head_);
  // An empty sheet's range is its first cell.
  all.bytes(lotus::Range(static_cast<std::uint16_t>(firstColumn_), static_cast<std::uint16_t>(firstRow_),
                         static_cast<std::uint16_t>(std::max(lastColumn_, 0)),
                         static_cast<std::uint16_t>(std::max(lastRow_, 0))));
  all.bytes(lotus::Margins(static_cast<std::uint16_t>(RoundEven(Page().PixelLeftMargin())),
                           static_cast<std::uint16_t>(RoundEven(Page().PixelRightMargin())),
                           static_cast<std::uint16_t>(RoundEven(Page().PixelHeight())),
                           static_cast<std::uint16_t>(RoundEven(Page().PixelTopMargin())),
                           static_cast<std::uint16_t>(RoundEven(Page().PixelBottomMargin()))));
  // A sheet without cells gets one blank cell, matching the range written above.
  if (lastRow_ < 0)
    all.bytes(lotus::Blank(0xF5, 0, 0));
  all.bytes(buffer_.str());
  all.bytes(lotus::EOFRecord());
  buffer_.clear();
  head_.clear();
  if (!output_.Write(all.str())) {
    failed_ = true;
    const int err = output_.Error();
    // Closes and removes an incomplete created file before the error is reported, so Close is not
    // needed on this path.
    output_.Discard(DocumentFileName());
    Error(EgtDocumentError(IncompleteWriteMessage(DocumentFileName(), "worksheet", err)));
    return;
  }
  output_.Close();
}

} // namespace qb
