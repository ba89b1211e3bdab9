#pragma once
// The Quattro Pro writer: one WB1 notebook sheet with fonts, a 16-colour palette and cell styles.
#include "spreadsheet/gtCstSpdEng.h"
#include "spreadsheet/gtCstSpdEngRecords.h"
#include "spreadsheet/gtLotusEng.h"

namespace qb {

// Format code of a cell type.
std::uint8_t QuattroFormatCode(TgtCellType type);

class TgtQuattroProEngine : public TgtCustomSpreadSheetEngine {
public:
  TgtQuattroProEngine();
  TBrush& Brush() { return TgtCustomDocumentEngine::Brush(); }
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
  TRecordBytes buffer_;
  bool failed_ = false;
};

} // namespace qb
