#pragma once
// The common base of the spreadsheet writers: turns each page's positioned text into cells (row
// and column numbers), keeps the font, colour and cell-attribute tables a writer emits, and counts
// the sheet rows every page occupies so that pages follow one another down the sheet.
#include "docengine/gtCstDocEng.h"
#include "spreadsheet/gtCstSpdEngText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class TgtSheetFormatting {
public:
  // -1: columns follow the horizontal position; k >= 0: used columns renumbered with k empty
  // columns between them (-1..256).
  int ColumnSpacing() const { return columnSpacing_; }
  // -1: rows follow the vertical position; k >= 0: each new row k + 1 below the previous (-1..65536).
  int RowSpacing() const { return rowSpacing_; }
  float ScaleX() const { return scaleX_; }
  float ScaleY() const { return scaleY_; }
  // Out-of-range values are refused with std::out_of_range naming the range.
  void SetColumnSpacing(int v);
  void SetRowSpacing(int v);
  void SetScaleX(float v);
  void SetScaleY(float v);

private:
  int columnSpacing_ = -1;
  int rowSpacing_ = -1;
  float scaleX_ = 1.0f;
  float scaleY_ = 1.0f;
};

class TgtSpreadSheetPreferences : public TgtPreferences {
public:
  bool AutoFormatCells = false;
  bool ApplyAlignment = false;
  bool MultiPass = false;
  bool WordWrap = false;
  bool UseDefaultPalette = false;
  void Assign(const TgtPreferences& other) override;
};

// A text item with its cell.
class TgtFmTextItem : public TgtTextItem {
public:
  int Row = 0;
  int Column = 0;
};

// A cell placed directly by a caller (SheetTextOut): keeps its row and column.
class TgtSheetTextItem : public TgtFmTextItem {
public:
  std::uint8_t Alignment = 0;
  std::uint8_t CellType = 0;
  bool WordWrap = false;
};

struct TgtCellAttrib {
  int FontIndex = 0;   // already offset for the writer's font list
  int FormatIndex = 0; // the writer's number-format code
  std::uint8_t Alignment = 0;
  TBrush Brush;
  bool WordWrap = false;
  bool SameAs(int fontIndex, std::uint8_t alignment, bool wordWrap, const TBrush& brush,
              int formatIndex) const;
};

struct TgtColumnWidth {
  int Column = 0;
  double Width = 0; // in character widths
};

// Raised when a document needs more rows, columns or colours than the format can address.
class ESheetLimitError : public EgtDocumentError {
public:
  using EgtDocumentError::EgtDocumentError;
};

class TgtCustomSpreadSheetEngine : public TgtCustomDocumentEngine {
public:
  TgtCustomSpreadSheetEngine();

  TgtSpreadSheetPreferences& Preferences();
  TgtSheetFormatting& Formatting() { return formatting_; }
  const TgtSheetFormatting& Formatting() const { return formatting_; }
  // Separators and currency string for classifying cell text; the C library's locale by default.
  TgtSheetLocale& Locale() { return locale_; }

  // Hooks.
  void BeginPage() override;
  void EndPage() override;
  void OpenDocumentOutput() override;
  void CloseDocumentOutput() override;
  void RenderText(TgtTextItem& item) override;
  void RenderTextBox(TgtTextBoxItem& item) override;
  void SortTextItems(TgtItemList& items) override;
  std::unique_ptr<TgtPreferences> PreferencesClass() override;

  virtual void AddColumnWidth(int column, double width); // 98
  virtual int ColorIndex(TColor color);                  // 99
  virtual void SheetTextOut(int row, int column, std::uint8_t cellType, std::uint8_t alignment,
                            const std::wstring& text); // 100
  virtual void SheetTextOutEx(int row, int column, bool wordWrap, std::uint8_t cellType,
                              std::uint8_t alignment,
                              const std::wstring& text); // 101

  // Services for the writers.
  int AddFont(const TFont& font);
  int AddCellAttrib(int fontIndex, std::uint8_t alignment, bool wordWrap, const TBrush& brush,
                    int formatIndex);
  TgtCellType ClassifyCellText(std::string_view text);
  std::string CleanNumberText(std::string_view text) const;

  double ColumnWidth() const { return columnWidth_; }
  int UnscaledRowHeight() const { return unscaledRowHeight_; }
  int RowOffset() const { return rowOffset_; }
  int PageRowMaximum() const { return pageRowMax_; }
  const std::vector<TFont>& Fonts() const { return fonts_; }
  const std::vector<TColor>& Colors() const { return colors_; }
  const std::vector<TgtCellAttrib>& CellAttribs() const { return cellAttribs_; }
  const std::vector<TgtColumnWidth>& ColumnWidths() const { return columnWidths_; }

protected:
  void SetRowOffset(int v) { rowOffset_ = v; }
  void SetPageRowMaximum(int v) { pageRowMax_ = v; }
  void ClearTables();
  // Line 0 after variables, in the code page (unmappable characters as '?').
  std::string CellText(const TgtTextItem& item);
  static std::string ToAnsi(const std::wstring& text);
  // The cell's column and absolute row, checked against what the format can address.
  void CheckCell(int row, int column, int maxRows, int maxColumns, const char* formatName) const;

private:
  void LayoutColumns(std::vector<TgtFmTextItem*>& items, std::vector<std::vector<TgtFmTextItem*>>& columns);
  int LayoutRows(std::vector<TgtFmTextItem*>& items, std::vector<std::vector<TgtFmTextItem*>>& columns);
  TSize LineSize(const TgtTextItem& item, bool trimmed) const;

  TgtSheetFormatting formatting_;
  TgtSheetLocale locale_;
  double columnWidth_ = 0;
  int unscaledRowHeight_ = 0;
  int rowOffset_ = 0;
  int pageRowMax_ = -1;
  std::vector<TgtColumnWidth> columnWidths_;
  std::vector<TFont> fonts_;
  std::vector<TColor> colors_;
  std::vector<TgtCellAttrib> cellAttribs_;
};

// Round to the nearest integer, halves to even.
int RoundEven(double v);
std::wstring TrimWide(const std::wstring& s);
// "FILE: the WHAT could not be written completely", with the system's reason err (a full disk)
// when the failed stream left one.
std::string IncompleteWriteMessage(const std::string& file, const char* what, int err);

} // namespace qb
