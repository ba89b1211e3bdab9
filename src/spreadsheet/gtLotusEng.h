#pragma once
// The Lotus 1-2-3 writer: one WK1 worksheet, every page one block of rows below the other.
#include "spreadsheet/gtCstSpdEng.h"
#include "spreadsheet/gtCstSpdEngRecords.h"

#include <memory>
#include <ostream>

namespace qb {

// Format byte of a cell: 0x80 integer, 0x80 + decimals for other numbers, 0xA0 currency, else 0xF5.
std::uint8_t LotusFormatByte(TgtCellType type, std::string_view text, char decimalSeparator);

// Opens the output of a record-stream sheet writer (a created file or the user stream) and
// removes a created file again when the document fails.
class TgtSheetOutput {
public:
  void Open(TgtCustomDocumentEngine& engine, bool toUserStream);
  // Writes everything; false when the stream failed, with the system's reason in Error().
  bool Write(const std::string& bytes);
  int Error() const { return error_; }
  void Close();
  void Discard(const std::string& fileName);
  bool IsOpen() const { return out_ != nullptr; }

private:
  std::unique_ptr<std::ostream> file_;
  std::ostream* out_ = nullptr;
  TgtCustomDocumentEngine* engine_ = nullptr; // holds the file until the document ends
  int error_ = 0;
};

class TgtLotusEngine : public TgtCustomSpreadSheetEngine {
public:
  TgtLotusEngine();
  void OpenDocumentOutput() override;
  void RenderText(TgtTextItem& item) override;
  void CloseDocumentOutput() override;

private:
  template <class E> void Fail(const E& e) {
    failed_ = true;
    buffer_.clear();
    output_.Discard(DocumentFileName());
    Error(e);
  }
  TgtSheetOutput output_;
  TRecordBytes head_;   // what goes before the cells
  TRecordBytes buffer_; // cell records
  bool failed_ = false;
  // The used range so far; none while first > last.
  int firstColumn_ = 0, firstRow_ = 0, lastColumn_ = -1, lastRow_ = -1;
};

} // namespace qb
