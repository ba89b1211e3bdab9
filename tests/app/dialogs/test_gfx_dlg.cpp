// "BMP Setup", "JPEG Setup", "PNG Setup" and "SVG Setup".
#include "app/dialogs/gtDialogProvider.h"
#include "app/dialogs/gtGfxEngineDlg.h"
#include "image/gtBMPEng.h"
#include "image/gtJPEGEng.h"
#include "image/gtPNGEng.h"
#include "image/gtSVGEng.h"
#include "support_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qapp;
using dlgtest::THooks;

// Checks the setup dialogs of the graphics engines: which pages each one has, and whether its own
// page shows the engine's values and writes them back. The tests set values on an engine, load
// them into the dialog, edit the widgets and call accept. The engine must then hold either all the
// new values or, when a scale or quality is refused, the old ones. An image format that SVG
// rejects is reported on its own and leaves the current format in place.
class TestGfxDlg : public QObject {
  Q_OBJECT
private slots:
  void captionsAndPages_data();
  void captionsAndPages();
  void scalingPageShowsAndStores_data();
  void scalingPageShowsAndStores();
  void badScaleStoresNothing_data();
  void badScaleStoresNothing();
  void pngAdvancedShowsAndStores();
  void svgListStandsOnCurrentFormat_data();
  void svgListStandsOnCurrentFormat();
};

void TestGfxDlg::captionsAndPages_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QStringList>("pages");
  QTest::newRow("bmp") << "bmp"
                       << "BMP Setup"
                       << QStringList({"Preferences", "Content", "Background", "Quality & Scaling"});
  QTest::newRow("jpeg") << "jpeg"
                        << "JPEG Setup"
                        << QStringList({"Preferences", "Content", "Background", "Quality & Scaling"});
  QTest::newRow("png") << "png"
                       << "PNG Setup" << QStringList({"Preferences", "Content", "Background", "Advanced"});
  // SVG is the one kind here without a "Background" page and without a page of its own.
  QTest::newRow("svg") << "svg"
                       << "SVG Setup" << QStringList({"Preferences", "Content"});
}

void TestGfxDlg::captionsAndPages() {
  QFETCH(QString, kind);
  QFETCH(QString, caption);
  QFETCH(QStringList, pages);
  auto engine = dlgtest::MakeEngine(kind);
  // The engine is passed through its base class, so the provider has to find the matching dialog
  // from the actual type.
  auto dlg = TgtQtDialogProvider::CreateSetupDialog(*engine);
  QVERIFY(dlg);
  QCOMPARE(dlg->windowTitle(), caption);
  QCOMPARE(dlg->PageCaptions(), pages);
}

void TestGfxDlg::scalingPageShowsAndStores_data() {
  QTest::addColumn<bool>("jpeg");
  QTest::newRow("bmp") << false;
  QTest::newRow("jpeg") << true;
}

void TestGfxDlg::scalingPageShowsAndStores() {
  QFETCH(bool, jpeg);
  std::unique_ptr<qb::TgtCustomGraphicsEngine> engine;
  if (jpeg)
    engine = std::make_unique<qb::TgtJPEGEngine>();
  else
    engine = std::make_unique<qb::TgtBMPEngine>();
  // Only X is changed, so the two scale edits show different numbers (0.5 and 1) and a mix-up
  // between them would be seen.
  engine->SetScaleX(0.5);
  engine->SetMonochrome(true);
  if (jpeg)
    static_cast<qb::TgtJPEGEngine&>(*engine).SetQuality(80);
  // The flag adds the JPEG controls; without it edQuality stays null, so each use of it below is
  // guarded.
  TgtScalingEngineDlg dlg(jpeg);
  dlg.Engine = engine.get();
  dlg.LoadFromEngine();
  QCOMPARE(dlg.edScaleX->text(), QString("0.5"));
  QCOMPARE(dlg.edScaleY->text(), QString("1"));
  QVERIFY(dlg.cbMonochrome->isChecked());
  QCOMPARE(dlg.cbGfxPixelFormat->currentText(), QString("24 bit"));
  QCOMPARE(dlg.cbGfxPixelFormat->count(), 8);
  QCOMPARE(dlg.edQuality != nullptr, jpeg);
  if (jpeg)
    QCOMPARE(dlg.edQuality->text(), QString("80"));

  dlg.edScaleX->setText("2");
  dlg.edScaleY->setText("1.5");
  dlg.cbMonochrome->setChecked(false);
  SelectValue(dlg.cbGfxPixelFormat, qb::pf8bit);
  if (jpeg) {
    dlg.edQuality->setText("35");
    dlg.cbProgressive->setChecked(true);
  }
  // Fields of the common pages are changed too, since a single accept has to store them along with
  // the scaling page.
  dlg.shpBackgroundColor->SetColor(qb::RGBColor(9, 9, 9));
  dlg.edTitle->setText("pictures");
  dlg.accept();
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QCOMPARE(engine->ScaleX(), 2.0);
  QCOMPARE(engine->ScaleY(), 1.5);
  QVERIFY(!engine->Monochrome());
  QCOMPARE(engine->PixelFormat(), qb::pf8bit);
  QCOMPARE(engine->BackgroundColor(), qb::RGBColor(9, 9, 9));
  QCOMPARE(engine->DocInfo().Title(), std::wstring(L"pictures"));
  if (jpeg) {
    auto& j = static_cast<qb::TgtJPEGEngine&>(*engine);
    QCOMPARE(j.Quality(), 35);
    QVERIFY(j.ProgressiveEncoding());
  }
}

void TestGfxDlg::badScaleStoresNothing_data() {
  QTest::addColumn<QString>("edit");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("error");
  // Two kinds of refusal are covered: text that is no number, and numbers outside the range. A
  // scale of 0 is already too small, while a quality may be 0 but not 101.
  QTest::newRow("empty") << "edGfxScaleX"
                         << ""
                         << "'' is not a valid floating point value";
  QTest::newRow("zero") << "edGfxScaleY"
                        << "0"
                        << "0 is out of range (a number above 0 and at most 20)";
  QTest::newRow("huge") << "edGfxScaleX"
                        << "500"
                        << "500 is out of range (a number above 0 and at most 20)";
  QTest::newRow("quality") << "edQuality"
                           << "101"
                           << "101 is out of range (0 to 100)";
}

void TestGfxDlg::badScaleStoresNothing() {
  QFETCH(QString, edit);
  QFETCH(QString, text);
  QFETCH(QString, error);
  THooks hooks;
  qb::TgtJPEGEngine engine;
  TgtScalingEngineDlg dlg(true);
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  // A valid change on the same page as the bad field; the engine must not receive it either.
  dlg.cbMonochrome->setChecked(true);
  // The data row names the edit by its object name, so one test body serves three different
  // fields.
  dlg.findChild<QLineEdit*>(edit)->setText(text);
  dlg.accept();
  // A new dialog's result is already Rejected, and a refused accept leaves it so.
  QCOMPARE(dlg.result(), int(QDialog::Rejected));
  QCOMPARE(hooks.Errors(), QStringList(error));
  QCOMPARE(dlg.CurrentPage(), dlg.tsQualityScaling);
  QVERIFY(!engine.Monochrome());
  QCOMPARE(engine.ScaleX(), 1.0);
  QCOMPARE(engine.Quality(), 100);
}

void TestGfxDlg::pngAdvancedShowsAndStores() {
  qb::TgtPNGEngine engine;
  engine.SetColorType(qb::ctGrayAlpha);
  // The percentage loses a little on the way: 50 * 255 / 100 is cut to 127, and 127 * 100 / 255 is
  // cut to 49, the number the edit shows.
  engine.Transparency().SetImageAlpha(50);
  engine.PixelDimensions().XPixelsPerUnit = 3780;
  TgtPNGEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  QCOMPARE(dlg.cbColorType->currentText(), QString("Grayscale With Alpha"));
  QCOMPARE(dlg.edImageAlpha->text(), QString("49")); // stored as a byte
  QCOMPARE(dlg.edXPixelsPerUnit->text(), QString("3780"));
  // The group's check box is separate from the numbers: 3780 is loaded and shown while the group
  // is off.
  QVERIFY(!dlg.gbPixelDimensions->isChecked());
  QCOMPARE(dlg.shpTransparencyColor->Color(), qb::clWhite);

  SelectValue(dlg.cbColorType, qb::ctRGBA);
  dlg.gbPixelDimensions->setChecked(true);
  // X and Y differ by one so that swapped edits would fail the test.
  dlg.edXPixelsPerUnit->setText("2835");
  dlg.edYPixelsPerUnit->setText("2836");
  SelectValue(dlg.cbUnitSpecifier, qb::usMeter);
  dlg.edImageAlpha->setText("100");
  dlg.shpTransparencyColor->SetColor(qb::RGBColor(0, 0, 0));
  dlg.accept();
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QCOMPARE(engine.ColorType(), qb::ctRGBA);
  QVERIFY(engine.PixelDimensions().Enabled);
  QCOMPARE(engine.PixelDimensions().XPixelsPerUnit, 2835u);
  QCOMPARE(engine.PixelDimensions().YPixelsPerUnit, 2836u);
  QCOMPARE(engine.PixelDimensions().UnitSpecifier, qb::usMeter);
  // At 100 percent nothing is lost, as it maps to the full byte, 255.
  QCOMPARE(int(engine.Transparency().StoredAlpha()), 255);
  QCOMPARE(engine.Transparency().TransColor, qb::RGBColor(0, 0, 0));
}

void TestGfxDlg::svgListStandsOnCurrentFormat_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<bool>("qualityEnabled");
  QTest::newRow("jpeg") << int(qb::ifJPEG) << true;
  QTest::newRow("png") << int(qb::ifPNG) << false;
}

void TestGfxDlg::svgListStandsOnCurrentFormat() {
  QFETCH(int, format);
  QFETCH(bool, qualityEnabled);
  THooks hooks;
  qb::TgtSVGEngine engine;
  // The setter reports whether the engine takes the format; both rows use one that SVG supports.
  QVERIFY(engine.ImageSettings().SetOutputImageFormat(static_cast<qb::TgtOutputImageFormat>(format)));
  TgtSVGEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  QCOMPARE(ComboValue(dlg.cbOutputImageFormat), format);
  QCOMPARE(dlg.edJPEGQuality->isEnabled(), qualityEnabled);
  // A format SVG refuses is reported and the current one stays.
  SelectValue(dlg.cbOutputImageFormat, qb::ifGIF);
  dlg.accept();
  QCOMPARE(hooks.Errors(), QStringList("The SVG supports only JPEG and PNG image formats"));
  // Run once with JPEG and once with PNG, which shows that the earlier choice is kept and not a
  // fixed default.
  QCOMPARE(int(engine.ImageSettings().OutputImageFormat()), format);
}

QTEST_MAIN(TestGfxDlg)
#include "test_gfx_dlg.moc"
