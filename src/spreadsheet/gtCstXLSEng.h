#pragma once
// The Excel writer: cells laid out by the spreadsheet engine become BIFF5 NUMBER and LABEL records,
// sheets are emitted as they complete, and the workbook globals (fonts, cell formats, palette,
// sheet list) go in front of them at the end, wrapped into a compound file.
#include "spreadsheet/gtCstSpdEng.h"
#include "spreadsheet/gtCstSpdEngRecords.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qb {

class TgtExcelPreferences : public TgtSpreadSheetPreferences {
public:
  int PagesPerWorksheet = 0; // 0: all pages on one sheet
  bool PrintGridLines = false;
  bool PageMargins = false;
  bool MetafileAsImage = false;
  void Assign(const TgtPreferences& other) override;
};

enum TgtCellBorderStyle : std::uint8_t {
  cbsNone,
  cbsThin,
  cbsMedium,
  cbsDashed,
  cbsDotted,
  cbsThick,
  cbsDouble,
  cbsHair
};

struct TgtCellBorder {
  bool Enabled = false;
  TgtCellBorderStyle Style = cbsNone;
  TColor Color = 0;
};

using TgtOnNeedSheetName =
    std::function<void(TgtCustomDocumentEngine& sender, std::string& sheetName, int sheetNumber)>;

// Number format index of a cell type (built-in formats only).
int ExcelFormatIndex(TgtCellType type);

class TgtCustomExcelEngine : public TgtCustomSpreadSheetEngine {
public:
  TgtCustomExcelEngine();

  TgtExcelPreferences& Preferences();
  TPen& Pen() { return TgtCustomDocumentEngine::Pen(); }
  TBrush& Brush() { return TgtCustomDocumentEngine::Brush(); }
  TgtCellBorder& CellBorder() { return cellBorder_; }
  TgtOnNeedSheetName OnNeedSheetName;

  void OpenDocumentOutput() override;
  void RenderText(TgtTextItem& item) override;
  void EndPage() override;
  void CloseDocumentOutput() override;
  void SortTextItems(TgtItemList& items) override;
  bool CanUseImageFormat(TgtOutputImageFormat format, std::string& message) override;
  std::unique_ptr<TgtPreferences> PreferencesClass() override;

  int SheetCount() const { return static_cast<int>(sheets_.size()); }

protected:
  // Writes a sheet's background picture object (called while the sheet is finished).
  virtual void RenderBackgroundPicture(TRecordBytes& out) {} // 102
  TRecordBytes& SheetBuffer() { return sheetBuffer_; }
  // Row of the last cell written by RenderText, -1 when it wrote none.
  int LastCellRow() const { return lastCellRow_; }
  // Stops the document: the output is discarded and the error raised (or handed to OnErrorMessage).
  template <class E> void Fail(const E& e) {
    failed_ = true;
    DiscardOutput();
    Error(e);
  }
  bool Failed() const { return failed_; }
  void CheckColors();

private:
  void FinishSheet();
  std::string Globals();
  void DiscardOutput();

  TgtCellBorder cellBorder_;
  std::unique_ptr<std::ostream> file_;
  std::ostream* out_ = nullptr;
  TRecordBytes sheetData_;   // finished sheet substreams
  TRecordBytes sheetBuffer_; // cell records of the current sheet
  struct TSheet {
    std::string name;
    std::size_t end = 0; // position in sheetData_ just after its EOF
  };
  std::vector<TSheet> sheets_;
  int pagesDone_ = 0;
  bool failed_ = false;
  int lastCellRow_ = -1;
};

} // namespace qb
