#pragma once
// The Excel writer with drawing objects: pictures, shapes and text boxes of a page become BIFF5
// objects anchored to cells, and each sheet can carry a background picture.
#include "spreadsheet/gtCstXLSEng.h"
#include "spreadsheet/gtExXLSEngObj.h"

#include <vector>

namespace qb {

class TgtExExcelEngine : public TgtCustomExcelEngine {
public:
  TgtExExcelEngine() = default;

  TgtImageSettings& ImageSettings() { return TgtCustomDocumentEngine::ImageSettings(); }
  std::uint32_t ObjectCounter() const { return objectCounter_; }

  void BeginPage() override;
  void OpenDocumentOutput() override;
  void CloseDocumentOutput() override;
  void RenderText(TgtTextItem& item) override;
  void RenderTextBox(TgtTextBoxItem& item) override;
  void RenderImage(TgtImageItem& item) override;
  void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) override;
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                       double y2) override;
  void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                       double x3, double y3) override;
  void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                     double y2) override;
  void RenderPolygon(const std::vector<TPointD>& points, int count, bool closed, const TPen& pen,
                     const TBrush* brush) override;
  void RenderShapeBitmap(const TBitmap& bitmap, double x, double y) override;

  // Cell anchor of a rectangle in page pixels (rows of the background picture start at its sheet's row 0).
  biff::TObjAnchor Anchor(const TRectD& r, bool background = false);
  const std::vector<int>& RowHeights() const { return rowHeights_; }

protected:
  void RenderBackgroundPicture(TRecordBytes& out) override;

private:
  int ColumnPixels(int column) const;
  std::uint8_t PaletteNumber(TColor c) { return static_cast<std::uint8_t>(ColorIndex(c) + 8); }
  biff::TObjLine LineOf(const TPen& pen);
  void WriteShape(biff::TObjKind kind, const TPen& pen, const TBrush* brush, const TRectD& r,
                  std::uint16_t corner);
  void WriteBitmap(TRecordBytes& out, const TBitmap& bitmap, const TRectD& r, bool background,
                   std::string_view name);
  void WriteMetafile(TRecordBytes& out, const TBitmap& bitmap, const TRectD& r);
  void Append(const std::string& records);

  std::uint32_t objectCounter_ = 0;
  std::vector<int> rowHeights_;
  int trackedRow_ = -1;
  int trackedHeight_ = 0;
};

// The class the program uses.
class TgtExcelEngine : public TgtExExcelEngine {};

} // namespace qb
