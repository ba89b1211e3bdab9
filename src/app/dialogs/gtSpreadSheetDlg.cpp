/*
 * Edits spreadsheet engine settings, with a shared base dialog for cell formatting and derived
 * dialogs for Excel, Lotus and Quattro Pro. Each derived dialog drops the pages or controls it
 * does not offer and adds its own. Values pass from the engine to the controls in LoadSettings,
 * are checked into members by CheckSettings, and reach the engine in StoreSettings. The overrides
 * call the base class's version too, so one load, check or store covers the whole chain.
 * StoreSettings relies on the members that a successful CheckSettings filled.
 */
#include "app/dialogs/gtSpreadSheetDlg.h"

#include "app/dialogs/gtDlgStrings.h"
#include "spreadsheet/gtCstXLSEng.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace qapp {

TgtSpreadSheetDlg::TgtSpreadSheetDlg(QWidget* parent) : TgtDocumentDlg(parent) {
  QVBoxLayout* layout;
  // NewPage sets the layout pointer through its argument, so layout must not be used before this
  // call.
  tsFormatting = NewPage(layout);
  tsFormatting->setObjectName("tsFormatting");
  cbAutoFormatCells = new QCheckBox(Caption(dlgstr::AutoFormatCells), tsFormatting);
  cbAutoFormatCells->setObjectName("cbAutoFormatCells");
  layout->addWidget(cbAutoFormatCells);
  auto* group = new QGroupBox;
  edColumnSpacing = NewEdit(group, "edColumnSpacing");
  edRowSpacing = NewEdit(group, "edRowSpacing");
  edScaleX = NewEdit(group, "edScaleX");
  edScaleY = NewEdit(group, "edScaleY");
  // Spacings are read as signed whole numbers, the scales below as fractional ones, hence the
  // different input filters.
  FilterSigned(edColumnSpacing);
  FilterSigned(edRowSpacing);
  FilterNumber(edScaleX);
  FilterNumber(edScaleY);
  auto* form = new QFormLayout(group);
  form->addRow(Caption(dlgstr::ColumnSpacing), edColumnSpacing);
  form->addRow(Caption(dlgstr::RowSpacing), edRowSpacing);
  form->addRow(Caption(dlgstr::ScaleX), edScaleX);
  form->addRow(Caption(dlgstr::ScaleY), edScaleY);
  layout->addWidget(group);
  layout->addStretch(1);
  AddPage(Caption(dlgstr::Formatting), tsFormatting);
}

// Throws std::bad_cast when Engine is not a spreadsheet engine; Engine must already be set.
qb::TgtCustomSpreadSheetEngine& TgtSpreadSheetDlg::Sheet() const {
  return dynamic_cast<qb::TgtCustomSpreadSheetEngine&>(*Engine);
}

void TgtSpreadSheetDlg::LoadSettings() {
  qb::TgtCustomSpreadSheetEngine& e = Sheet();
  cbAutoFormatCells->setChecked(e.Preferences().AutoFormatCells);
  cbText->setChecked(e.ItemsToRender() & qb::irText);
  cbShape->setChecked(e.ItemsToRender() & qb::irShape);
  const qb::TgtSheetFormatting& f = e.Formatting();
  edColumnSpacing->setText(IntText(f.ColumnSpacing()));
  edRowSpacing->setText(IntText(f.RowSpacing()));
  edScaleX->setText(FloatText(f.ScaleX()));
  edScaleY->setText(FloatText(f.ScaleY()));
  TgtDocumentDlg::LoadSettings();
}

bool TgtSpreadSheetDlg::CheckSettings() {
  // The setters work on a copy, so a field refused halfway leaves the engine's formatting
  // untouched.
  formatting_ = Sheet().Formatting();
  // The engine's own range checks decide; its message names the range.
  auto apply = [this](QLineEdit* edit, const TParsed& parsed, auto set) {
    // Text that cannot be parsed stops here, before its value could reach the setter.
    if (!Check(edit, parsed))
      return false;
    // A setter rejects a value by throwing; the exception is turned into a message at the field
    // concerned, so it does not leave the dialog.
    try {
      set(parsed.value);
      return true;
    } catch (const std::exception& e) {
      return Refuse(edit, QString::fromStdString(e.what()));
    }
  };
  // The chain stops at the first refused field, so later fields are neither parsed nor reported in
  // the same attempt. The INT_MIN to INT_MAX limits keep the casts to int in range; narrower
  // limits are left to the setters.
  return apply(edColumnSpacing, ReadInteger(edColumnSpacing, INT_MIN, INT_MAX),
               [this](double v) { formatting_.SetColumnSpacing(int(v)); }) &&
         apply(edRowSpacing, ReadInteger(edRowSpacing, INT_MIN, INT_MAX),
               [this](double v) { formatting_.SetRowSpacing(int(v)); }) &&
         apply(edScaleX, ReadFloat(edScaleX), [this](double v) { formatting_.SetScaleX(float(v)); }) &&
         apply(edScaleY, ReadFloat(edScaleY), [this](double v) { formatting_.SetScaleY(float(v)); }) &&
         TgtDocumentDlg::CheckSettings();
}

void TgtSpreadSheetDlg::StoreSettings() {
  Sheet().Preferences().AutoFormatCells = cbAutoFormatCells->isChecked();
  // Replaces the whole formatting at once with the checked copy, so CheckSettings must have run
  // for this engine beforehand.
  Sheet().Formatting() = formatting_;
  TgtDocumentDlg::StoreSettings();
}

// --- Excel ------------------------------------------------------------------------------------

TgtExcelEngineDlg::TgtExcelEngineDlg(QWidget* parent) : TgtSpreadSheetDlg(parent) {
  setObjectName("TgtExcelEngineDlg");
  setWindowTitle(Caption(dlgstr::ExcelSetup));
  gbDocumentInformation->hide();
  lblDisplayType->hide();
  cbDisplayType->hide();
  // The output format list is shared, so the format this dialog does not offer is taken out here.
  RemoveValue(cbOutputImageFormat, qb::ifPNG);

  auto* sheet = new QGroupBox;
  edPagePerWorkSheet = NewEdit(sheet, "edPagePerWorkSheet");
  FilterDigits(edPagePerWorkSheet);
  cbPageMargins = new QCheckBox(Caption(dlgstr::PageMargins), sheet);
  cbPageMargins->setObjectName("cbPageMargins");
  cbPrintGridLines = new QCheckBox(Caption(dlgstr::PrintGridLines), sheet);
  cbPrintGridLines->setObjectName("cbPrintGridLines");
  auto* form = new QFormLayout(sheet);
  form->addRow(Caption(dlgstr::PagesPerWorkSheet), edPagePerWorkSheet);
  form->addRow(cbPageMargins);
  form->addRow(cbPrintGridLines);
  // Goes in ahead of the layout's last item, as the items before it do not move.
  preferencesLayout->insertWidget(preferencesLayout->count() - 1, sheet);
}

namespace {
// Preferences() is reached through the general engine type, so the cast is needed to get at the
// Excel fields; it throws if the preferences are of another kind.
qb::TgtExcelPreferences& ExcelPreferences(qb::TgtCustomDocumentEngine& e) {
  return dynamic_cast<qb::TgtExcelPreferences&>(e.Preferences());
}
} // namespace

void TgtExcelEngineDlg::LoadSettings() {
  // Content and background are loaded here and not in the shared spreadsheet class, because the
  // Lotus dialog removes both pages.
  LoadContent(false);
  LoadBackground();
  const qb::TgtExcelPreferences& p = ExcelPreferences(*Engine);
  edPagePerWorkSheet->setText(IntText(p.PagesPerWorksheet));
  cbPageMargins->setChecked(p.PageMargins);
  cbPrintGridLines->setChecked(p.PrintGridLines);
  TgtSpreadSheetDlg::LoadSettings();
}

bool TgtExcelEngineDlg::CheckSettings() {
  if (!CheckContent())
    return false;
  // Zero is accepted and negative numbers are refused. The upper bound keeps the conversion below
  // within int.
  const TParsed pages = ReadInteger(edPagePerWorkSheet, 0, INT_MAX);
  if (!Check(edPagePerWorkSheet, pages))
    return false;
  pagesPerWorksheet_ = int(pages.value);
  return TgtSpreadSheetDlg::CheckSettings();
}

void TgtExcelEngineDlg::StoreSettings() {
  StoreItemsToRender();
  StoreImageFormats();
  StoreBackground(true, false);
  qb::TgtExcelPreferences& p = ExcelPreferences(*Engine);
  // Comes from CheckSettings, while the two check boxes need no validation and are read directly.
  p.PagesPerWorksheet = pagesPerWorksheet_;
  p.PageMargins = cbPageMargins->isChecked();
  p.PrintGridLines = cbPrintGridLines->isChecked();
  TgtSpreadSheetDlg::StoreSettings();
}

// --- Lotus and Quattro Pro --------------------------------------------------------------------

TgtLotusEngineDlg::TgtLotusEngineDlg(QWidget* parent) : TgtSpreadSheetDlg(parent) {
  setObjectName("TgtLotusEngineDlg");
  setWindowTitle(Caption(dlgstr::LotusSetup));
  RemovePage(tsContent);
  RemovePage(tsBackground);
}

TgtQuattroProEngineDlg::TgtQuattroProEngineDlg(QWidget* parent) : TgtSpreadSheetDlg(parent) {
  setObjectName("TgtQuattroProEngineDlg");
  setWindowTitle(Caption(dlgstr::QuattroProSetup));
  RemovePage(tsContent);
  // Only the background colour stays visible on this page, so loading and storing below copy just
  // the colour and leave any background picture in the engine alone.
  for (QWidget* w : std::initializer_list<QWidget*>{lblBackgroundImage, imgBackground, btnSelectImage,
                                                    btnPreview, btnClear, lblDisplayType, cbDisplayType})
    w->hide();
}

void TgtQuattroProEngineDlg::LoadSettings() {
  shpBackgroundColor->SetColor(Engine->BackgroundColor());
  TgtSpreadSheetDlg::LoadSettings();
}

void TgtQuattroProEngineDlg::StoreSettings() {
  TgtSpreadSheetDlg::StoreSettings();
  Engine->SetBackgroundColor(shpBackgroundColor->Color());
}

} // namespace qapp
