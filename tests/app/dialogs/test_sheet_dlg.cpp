// The spreadsheet dialogs: the Formatting page, "Excel Setup", "Lotus Setup" and "Quattro Pro Setup".
#include "app/dialogs/gtDialogProvider.h"
#include "app/dialogs/gtSpreadSheetDlg.h"
#include "spreadsheet/gtCstXLSEng.h"
#include "spreadsheet/gtExXLSEng.h"
#include "spreadsheet/gtLotusEng.h"
#include "spreadsheet/gtQProEng.h"
#include "support_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace qapp;
using dlgtest::THooks;

// Carries values between the spreadsheet dialogs and their engines and checks both directions. A
// typical test points a dialog at an engine, loads it, edits text fields and accepts; afterwards
// the engine holds the new values or, if one field was bad, none of them. Text is guarded twice: a
// filter drops unsuitable characters as they are typed or pasted, and accept() parses and
// range-checks what is left. Errors are collected by hooks that have to exist before accept()
// runs. One test goes through the provider and its modal dialog instead of driving the dialog
// directly.
class TestSheetDlg : public QObject {
  Q_OBJECT
private slots:
  void formattingShowsEngineValues();
  void formattingStored_data();
  void formattingStored();
  void editFilters_data();
  void editFilters();
  void badValueStoresNothing_data();
  void badValueStoresNothing();
  void numbersInTheCLocale();
  void excelDialog();
  void excelListWithoutPngStoresMetafile();
  void lotusDialog();
  void quattroKeepsOnlyTheColour();
};

void TestSheetDlg::formattingShowsEngineValues() {
  qb::TgtLotusEngine engine;
  engine.Preferences().AutoFormatCells = true;
  engine.Formatting().SetColumnSpacing(2);
  engine.Formatting().SetRowSpacing(0);
  engine.Formatting().SetScaleX(1.5f);
  // 1.1 has no exact float value; widened to double it would read 1.10000002384, so the field has
  // to be formatted with float precision to show "1.1".
  engine.Formatting().SetScaleY(1.1f);
  TgtLotusEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  QVERIFY(dlg.cbAutoFormatCells->isChecked());
  QCOMPARE(dlg.edColumnSpacing->text(), QString("2"));
  QCOMPARE(dlg.edRowSpacing->text(), QString("0"));
  QCOMPARE(dlg.edScaleX->text(), QString("1.5"));
  QCOMPARE(dlg.edScaleY->text(), QString("1.1"));
  // The heading names the first page right after loading.
  QCOMPARE(dlg.Heading(), QString("Preferences"));
}

// The scales that are stored (1, 2.5, 0.5, 0.125, 10) are exact in a float, so comparing them as
// doubles works; 1.1 would come back slightly off and fail.
void TestSheetDlg::formattingStored_data() {
  QTest::addColumn<QString>("columns");
  QTest::addColumn<QString>("rows");
  QTest::addColumn<QString>("scaleX");
  QTest::addColumn<QString>("scaleY");
  QTest::addColumn<int>("wantColumns");
  QTest::addColumn<int>("wantRows");
  QTest::addColumn<double>("wantX");
  QTest::addColumn<double>("wantY");
  QTest::newRow("defaults") << "-1"
                            << "-1"
                            << "1"
                            << "1" << -1 << -1 << 1.0 << 1.0;
  // Spacing 0 is a value of its own and must not be taken for the default -1; ".5" shows that a
  // leading zero is not required.
  QTest::newRow("packed") << "0"
                          << "0"
                          << "2.5"
                          << ".5" << 0 << 0 << 2.5 << 0.5;
  // The largest spacings that are accepted: 256 columns and 65536 rows.
  QTest::newRow("limits") << "256"
                          << "65536"
                          << "0.125"
                          << "10" << 256 << 65536 << 0.125 << 10.0;
}

void TestSheetDlg::formattingStored() {
  QFETCH(QString, columns);
  QFETCH(QString, rows);
  QFETCH(QString, scaleX);
  QFETCH(QString, scaleY);
  QFETCH(int, wantColumns);
  QFETCH(int, wantRows);
  QFETCH(double, wantX);
  QFETCH(double, wantY);
  // The Quattro Pro pair is used here and Lotus above, so the shared Formatting page is tested
  // with more than one engine.
  qb::TgtQuattroProEngine engine;
  TgtQuattroProEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  dlg.cbAutoFormatCells->setChecked(true);
  dlg.edColumnSpacing->setText(columns);
  dlg.edRowSpacing->setText(rows);
  dlg.edScaleX->setText(scaleX);
  dlg.edScaleY->setText(scaleY);
  dlg.accept();
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QVERIFY(engine.Preferences().AutoFormatCells);
  QCOMPARE(engine.Formatting().ColumnSpacing(), wantColumns);
  QCOMPARE(engine.Formatting().RowSpacing(), wantRows);
  QCOMPARE(double(engine.Formatting().ScaleX()), wantX);
  QCOMPARE(double(engine.Formatting().ScaleY()), wantY);
}

// A row names the edit by its object name, what is entered, and what has to remain.
void TestSheetDlg::editFilters_data() {
  QTest::addColumn<QString>("edit");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("kept");
  // Spacing takes digits and a leading minus: the letter and the point are dropped, which turns
  // "-1a2.5" into "-125".
  QTest::newRow("spacing") << "edColumnSpacing"
                           << "-1a2.5"
                           << "-125";
  // The first point is kept and the second one dropped, so "1.2.5x" becomes "1.25".
  QTest::newRow("scale one point") << "edScaleX"
                                   << "1.2.5x"
                                   << "1.25";
  // A scale takes neither a minus nor a comma, so "-3,5" becomes "35" and not "3.5".
  QTest::newRow("scale no minus") << "edScaleY"
                                  << "-3,5"
                                  << "35";
  QTest::newRow("pages per sheet") << "edPagePerWorkSheet"
                                   << "1x0-"
                                   << "10";
}

// No engine is set, since the filters work on the fields alone.
void TestSheetDlg::editFilters() {
  QFETCH(QString, edit);
  QFETCH(QString, typed);
  QFETCH(QString, kept);
  TgtExcelEngineDlg dlg;
  dlg.show();
  // The window has to be on screen before key presses are sent to its fields.
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  auto* e = dlg.findChild<QLineEdit*>(edit);
  QVERIFY(e);
  e->clear();
  dlgtest::Type(e, typed);
  QCOMPARE(e->text(), kept);
  e->clear();
  // Pasting delivers the whole text at once instead of key by key and must end with the same
  // result.
  dlgtest::Paste(e, typed);
  QCOMPARE(e->text(), kept);
}

// The values reach the field through setText(), so these rows test the parsing in accept() and not
// the typing filter.
void TestSheetDlg::badValueStoresNothing_data() {
  QTest::addColumn<QString>("edit");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("error");
  QTest::newRow("spacing text") << "edColumnSpacing"
                                << "1-2"
                                << "'1-2' is not a valid integer value";
  // A valid integer outside the range gets the range message, not the parse message.
  QTest::newRow("spacing range") << "edColumnSpacing"
                                 << "300"
                                 << "column spacing must be between -1 and 256";
  QTest::newRow("rows empty") << "edRowSpacing"
                              << ""
                              << "'' is not a valid integer value";
  QTest::newRow("scale empty") << "edScaleY"
                               << ""
                               << "'' is not a valid floating point value";
  QTest::newRow("scale point") << "edScaleX"
                               << "."
                               << "'.' is not a valid floating point value";
  // Zero parses as a number and is refused afterwards, because a scale has to be positive.
  QTest::newRow("scale zero") << "edScaleX"
                              << "0"
                              << "scale X must be a positive number";
  QTest::newRow("pages per sheet") << "edPagePerWorkSheet"
                                   << ""
                                   << "'' is not a valid integer value";
  QTest::newRow("dpi") << "edSourceDPI"
                       << "9x"
                       << "'9x' is not a valid integer value";
}

// Good values go in first and one bad value last. Since a single field is wrong, exactly one error
// is expected, and none of the good values may have reached the engine.
void TestSheetDlg::badValueStoresNothing() {
  QFETCH(QString, edit);
  QFETCH(QString, text);
  QFETCH(QString, error);
  THooks hooks;
  qb::TgtExcelEngine engine;
  TgtExcelEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  dlg.cbAutoFormatCells->setChecked(true);
  dlg.cbPrintGridLines->setChecked(true);
  dlg.cbShape->setChecked(true);
  // A valid new value; the "rows empty" row overwrites it below.
  dlg.edRowSpacing->setText("4");
  // Selects the page range option, so that the "1" in the next line would be stored if OK went
  // through.
  dlg.rbPages->click();
  dlg.edPages->setText("1");
  auto* e = dlg.findChild<QLineEdit*>(edit);
  e->setText(text);
  dlg.accept();
  QCOMPARE(dlg.result(), int(QDialog::Rejected));
  QCOMPARE(hooks.Errors(), QStringList(error));
  // From here on the engine must still have its initial values: text and images to render, row
  // spacing -1 and no page list.
  QVERIFY(!engine.Preferences().AutoFormatCells);
  QVERIFY(!engine.Preferences().PrintGridLines);
  QCOMPARE(int(engine.ItemsToRender()), int(qb::irText | qb::irImage));
  QCOMPARE(engine.Formatting().RowSpacing(), -1);
  QVERIFY(engine.PagesToRender().empty());
}

void TestSheetDlg::numbersInTheCLocale() {
  THooks hooks;
  const QLocale saved;
  // German uses a decimal comma, so a dialog that followed the default locale would show "1,5" and
  // could not read "2.25" as intended.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  qb::TgtLotusEngine engine;
  engine.Formatting().SetScaleX(1.5f);
  TgtLotusEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  QCOMPARE(dlg.edScaleX->text(), QString("1.5"));
  dlg.edScaleY->setText("2.25");
  dlg.accept();
  // Put back before the checks below, so that a failure in them does not leave German as the
  // default for later tests.
  QLocale::setDefault(saved);
  QVERIFY(hooks.Errors().isEmpty());
  QCOMPARE(double(engine.Formatting().ScaleY()), 2.25);
}

void TestSheetDlg::excelDialog() {
  qb::TgtExcelEngine engine;
  engine.Preferences().PagesPerWorksheet = 3;
  engine.Preferences().PageMargins = true;
  // The provider picks the dialog class from the engine; dlgBase owns the dialog and dlg merely
  // points into it.
  auto dlgBase = TgtQtDialogProvider::CreateSetupDialog(engine);
  auto* dlg = dynamic_cast<TgtExcelEngineDlg*>(dlgBase.get());
  QVERIFY(dlg);
  QCOMPARE(dlg->windowTitle(), QString("Excel Setup"));
  QCOMPARE(dlg->PageCaptions(), QStringList({"Preferences", "Content", "Background", "Formatting"}));
  QVERIFY(dlg->gbDocumentInformation->isHidden());
  QVERIFY(dlg->cbDisplayType->isHidden());
  QVERIFY(!dlg->btnSelectImage->isHidden());
  // The test connects and loads the engine itself after creating the dialog.
  dlg->Engine = &engine;
  dlg->LoadFromEngine();
  QCOMPARE(dlg->edPagePerWorkSheet->text(), QString("3"));
  QVERIFY(dlg->cbPageMargins->isChecked());
  QVERIFY(!dlg->cbPrintGridLines->isChecked());
  QVERIFY(dlg->cbImage->isChecked());
  QVERIFY(dlg->cbText->isChecked());
  QVERIFY(!dlg->cbShape->isChecked());
  dlg->edPagePerWorkSheet->setText("2");
  dlg->cbPageMargins->setChecked(false);
  dlg->cbPrintGridLines->setChecked(true);
  dlg->cbShape->setChecked(true);
  SelectValue(dlg->cbOutputImageFormat, qb::ifBMP);
  dlg->shpBackgroundColor->SetColor(qb::RGBColor(0, 0, 255));
  dlg->accept();
  QCOMPARE(engine.Preferences().PagesPerWorksheet, 2);
  QVERIFY(!engine.Preferences().PageMargins);
  QVERIFY(engine.Preferences().PrintGridLines);
  // Text and image were checked already; adding Shape completes the set, so the result equals
  // irAll.
  QCOMPARE(int(engine.ItemsToRender()), int(qb::irAll));
  QCOMPARE(engine.ImageSettings().OutputImageFormat(), qb::ifBMP);
  QCOMPARE(engine.BackgroundColor(), qb::RGBColor(0, 0, 255));
}

void TestSheetDlg::excelListWithoutPngStoresMetafile() {
  THooks hooks;
  qb::TgtExcelEngine engine;
  TgtExcelEngineDlg dlg;
  // findText() returns -1 for a text that is not in the list.
  QCOMPARE(dlg.cbOutputImageFormat->findText("PNG"), -1);
  QCOMPARE(dlg.cbOutputImageFormat->itemText(3), QString("Metafile"));
  dlg.Engine = &engine;
  // Starting from BMP makes sure that the metafile setting found later came from the dialog.
  engine.ImageSettings().SetOutputImageFormat(qb::ifBMP);
  dlg.LoadFromEngine();
  QCOMPARE(dlg.cbOutputImageFormat->currentText(), QString("BMP"));
  dlg.cbOutputImageFormat->setCurrentIndex(3);
  dlg.accept();
  QVERIFY(hooks.Errors().isEmpty());
  QCOMPARE(engine.ImageSettings().OutputImageFormat(), qb::ifMetafile);
  // Shown again, the list stands on "Metafile".
  TgtExcelEngineDlg again;
  again.Engine = &engine;
  again.LoadFromEngine();
  QCOMPARE(again.cbOutputImageFormat->currentText(), QString("Metafile"));
}

void TestSheetDlg::lotusDialog() {
  qb::TgtLotusEngine engine;
  // Differs from the initial text and image, so a hidden page that stored its boxes would change
  // it.
  engine.SetItemsToRender(qb::irText);
  TgtQtDialogProvider provider;
  // Armed before ShowSetupDialog(), which does not return until the dialog is closed.
  dlgtest::WhenModal([](TgtDocumentDlg& d) {
    QCOMPARE(d.windowTitle(), QString("Lotus Setup"));
    QCOMPARE(d.PageCaptions(), QStringList({"Preferences", "Formatting"}));
    auto& lotus = dynamic_cast<TgtLotusEngineDlg&>(d);
    lotus.edColumnSpacing->setText("1");
    lotus.btnOK->click();
  });
  // mrOk reports that the dialog was confirmed, so the engine can be expected to hold the new
  // spacing.
  QCOMPARE(provider.ShowSetupDialog(engine), qb::mrOk);
  QCOMPARE(engine.Formatting().ColumnSpacing(), 1);
  // The hidden Content page stores nothing.
  QCOMPARE(int(engine.ItemsToRender()), int(qb::irText));
}

void TestSheetDlg::quattroKeepsOnlyTheColour() {
  qb::TgtQuattroProEngine engine;
  // An uncommon colour, so the check after loading cannot pass by chance on a default.
  engine.SetBackgroundColor(qb::RGBColor(1, 1, 1));
  TgtQuattroProEngineDlg dlg;
  QCOMPARE(dlg.windowTitle(), QString("Quattro Pro Setup"));
  QCOMPARE(dlg.PageCaptions(), QStringList({"Preferences", "Background", "Formatting"}));
  for (QWidget* w :
       std::initializer_list<QWidget*>{dlg.lblBackgroundImage, dlg.imgBackground, dlg.btnSelectImage,
                                       dlg.btnPreview, dlg.btnClear, dlg.cbDisplayType})
    QVERIFY(w->isHidden());
  QVERIFY(!dlg.shpBackgroundColor->isHidden());
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  QCOMPARE(dlg.shpBackgroundColor->Color(), qb::RGBColor(1, 1, 1));
  dlg.shpBackgroundColor->SetColor(qb::RGBColor(0, 255, 0));
  dlg.accept();
  QCOMPARE(engine.BackgroundColor(), qb::RGBColor(0, 255, 0));
}

QTEST_MAIN(TestSheetDlg)
#include "test_sheet_dlg.moc"
