#pragma once
// The spreadsheet writers' dialogs: TgtSpreadSheetDlg adds the "Formatting" page (cell
// classification, column and row spacing, scales); "Excel Setup", "Lotus Setup" and "Quattro Pro
// Setup" derive from it.
#include "app/dialogs/gtDocumentDlg.h"
#include "spreadsheet/gtCstSpdEng.h"

namespace qapp {

class TgtSpreadSheetDlg : public TgtDocumentDlg {
  Q_OBJECT
public:
  explicit TgtSpreadSheetDlg(QWidget* parent = nullptr);

  QWidget* tsFormatting;
  QCheckBox* cbAutoFormatCells;
  QLineEdit* edColumnSpacing;
  QLineEdit* edRowSpacing;
  QLineEdit* edScaleX;
  QLineEdit* edScaleY;

protected:
  void LoadSettings() override;
  bool CheckSettings() override;
  void StoreSettings() override;
  qb::TgtCustomSpreadSheetEngine& Sheet() const;

private:
  qb::TgtSheetFormatting formatting_; // the checked values, stored on OK
};

class TgtExcelEngineDlg : public TgtSpreadSheetDlg {
  Q_OBJECT
public:
  explicit TgtExcelEngineDlg(QWidget* parent = nullptr);
  QLineEdit* edPagePerWorkSheet;
  QCheckBox* cbPageMargins;
  QCheckBox* cbPrintGridLines;

protected:
  void LoadSettings() override;
  bool CheckSettings() override;
  void StoreSettings() override;

private:
  int pagesPerWorksheet_ = 0;
};

class TgtLotusEngineDlg : public TgtSpreadSheetDlg {
  Q_OBJECT
public:
  explicit TgtLotusEngineDlg(QWidget* parent = nullptr);
};

// Keeps the background colour of the Background page; the picture controls are hidden.
class TgtQuattroProEngineDlg : public TgtSpreadSheetDlg {
  Q_OBJECT
public:
  explicit TgtQuattroProEngineDlg(QWidget* parent = nullptr);

protected:
  void LoadSettings() override;
  void StoreSettings() override;
};

} // namespace qapp
