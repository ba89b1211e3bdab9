// The common pages of the setup dialogs: page list, page range, content and background, and OK
// checking every page before it stores anything.
#include "app/dialogs/DlgControls.h"
#include "app/dialogs/gtDialogProvider.h"
#include "app/dialogs/gtImgPrvwDlg.h"
#include "app/dialogs/gtSpreadSheetDlg.h"
#include "image/gtSVGEng.h"
#include "pdf/gtExPDFEng.h"
#include "spreadsheet/gtLotusEng.h"
#include "support_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace qapp;
using dlgtest::THooks;

// Drives the pages shared by the setup dialogs through their widgets and compares the engine
// before and after OK or Cancel. Most cases follow one path: set the dialog's Engine, call
// LoadFromEngine, edit, then accept, which checks the input and stores it. Others let the provider
// or BeginDoc open the dialog and answer it through WhenModal, armed beforehand. Message boxes and
// the colour and picture dialogs are answered by a THooks object that lives as long as the test
// function.
class TestDocumentDlg : public QObject {
  Q_OBJECT
private slots:
  void creationFillsCaptionsAndLists();
  void pageRangeShowsEngineValue_data();
  void pageRangeShowsEngineValue();
  void pageRangeRules();
  void pageFilterKeepsOnlyDigitsCommasDashes_data();
  void pageFilterKeepsOnlyDigitsCommasDashes();
  void jpegRule_data();
  void jpegRule();
  void okStoresContent();
  void jpegQualityLettersKeepPreviousQuality();
  void badSourceDpiStoresNothing();
  void refusedImageFormatKeepsPreviousAndStoresTheRest();
  void backgroundPictureControls();
  void previewShowsPictureWithBorder();
  void transparentPictureIsShownOnWhite();
  void swatchClickOpensColourDialog();
  void pageListFollowsEntriesNotPositions();
  void cancelLeavesEngineAlone();
  void assignedSetupDialogAnswersBeginDoc();
  void providerUsesTheWindowsMessageBoxes();
};

// No engine is attached, so these are the texts, list entries and enabled states that construction
// alone gives.
void TestDocumentDlg::creationFillsCaptionsAndLists() {
  TgtPlainSheetDlg dlg;
  QCOMPARE(dlg.PageCaptions(), QStringList({"Preferences", "Content", "Background"}));
  QCOMPARE(dlg.Heading(), QString("Preferences"));
  QCOMPARE(dlg.CurrentPage(), dlg.tsPreferences);
  QCOMPARE(dlg.rbAllPages->text(), QString("All Pages"));
  QVERIFY(dlg.rbAllPages->isChecked());
  QCOMPARE(dlg.cbOutputImageFormat->count(), 7);
  QCOMPARE(dlg.cbOutputImageFormat->itemText(4), QString("Metafile"));
  // The pixel formats stop before "Custom".
  QCOMPARE(dlg.cbPixelFormat->count(), 8);
  QCOMPARE(dlg.cbPixelFormat->itemText(7), QString("32 bit"));
  QCOMPARE(dlg.cbDisplayType->count(), 10);
  QCOMPARE(dlg.cbDisplayType->itemText(9), QString("Bottom-Right"));
  QCOMPARE(dlg.btnOK->text(), QString("OK"));
  QVERIFY(!dlg.edJPEGQuality->isEnabled());
}

void TestDocumentDlg::pageRangeShowsEngineValue_data() {
  QTest::addColumn<QString>("pages");
  QTest::addColumn<bool>("pagesChecked");
  // An empty range is how the engine says "all pages", so this row expects the other radio button.
  QTest::newRow("all") << "" << false;
  QTest::newRow("range") << "1,3,5-12" << true;
  QTest::newRow("single") << "7" << true;
}

void TestDocumentDlg::pageRangeShowsEngineValue() {
  QFETCH(QString, pages);
  QFETCH(bool, pagesChecked);
  qb::TgtSVGEngine engine;
  engine.SetPagesToRender(pages.toStdString());
  // Neither check box is touched below, so both values have to come back unchanged after OK.
  engine.Preferences().SetOpenAfterCreate(false);
  engine.Preferences().SetProcessAfterEachPage(true);
  TgtSVGEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  QCOMPARE(dlg.rbPages->isChecked(), pagesChecked);
  QCOMPARE(dlg.rbAllPages->isChecked(), !pagesChecked);
  QCOMPARE(dlg.edPages->text(), pages);
  QVERIFY(!dlg.cbOpenAfterCreate->isChecked());
  QVERIFY(dlg.cbProcessAfterEachPage->isChecked());

  // "All Pages" and OK clear the range.
  dlg.rbAllPages->click();
  // The edit empties on the click itself, before OK; accept then stores the empty text as the
  // range.
  QVERIFY(dlg.edPages->text().isEmpty());
  dlg.accept();
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QVERIFY(engine.PagesToRender().empty());
  QVERIFY(!engine.Preferences().OpenAfterCreate());
  QVERIFY(engine.Preferences().ProcessAfterEachPage());
}

// The edit and the two radio buttons follow each other: text selects "Pages", an empty edit goes
// back to "All Pages", and choosing "Pages" moves the focus into the edit.
void TestDocumentDlg::pageRangeRules() {
  qb::TgtSVGEngine engine;
  TgtSVGEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  dlg.show();
  // The focus check further down needs a window that is really on the screen.
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  dlgtest::Type(dlg.edPages, "2-4");
  QVERIFY(dlg.rbPages->isChecked());
  dlg.edPages->clear();
  QVERIFY(dlg.rbAllPages->isChecked());
  dlg.rbPages->click();
  QVERIFY(dlg.edPages->hasFocus());
  dlgtest::Type(dlg.edPages, "5");
  dlg.accept();
  QCOMPARE(engine.PagesToRender(), std::string("5"));
}

void TestDocumentDlg::pageFilterKeepsOnlyDigitsCommasDashes_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("kept");
  QTest::newRow("plain") << "1,3,5-12"
                         << "1,3,5-12";
  QTest::newRow("letters") << "1a,b3"
                           << "1,3";
  // Blanks are dropped one by one while the digits around them stay, so "1, 2 - 4" becomes
  // "1,2-4".
  QTest::newRow("spaces") << "1, 2 - 4"
                          << "1,2-4";
}

void TestDocumentDlg::pageFilterKeepsOnlyDigitsCommasDashes() {
  QFETCH(QString, input);
  QFETCH(QString, kept);
  TgtSVGEngineDlg dlg;
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  dlgtest::Type(dlg.edPages, input);
  QCOMPARE(dlg.edPages->text(), kept);
  dlg.edPages->clear();
  // Pasted text arrives as one piece and not key by key, so the filter has to clean a whole string
  // as well.
  dlgtest::Paste(dlg.edPages, input);
  QCOMPARE(dlg.edPages->text(), kept);
}

void TestDocumentDlg::jpegRule_data() {
  QTest::addColumn<bool>("image");
  QTest::addColumn<int>("format");
  QTest::addColumn<bool>("enabled");
  // Of the four rows only this one enables the quality: the image box must be checked and the
  // format must be JPEG.
  QTest::newRow("image jpeg") << true << int(qb::ifJPEG) << true;
  QTest::newRow("image bmp") << true << int(qb::ifBMP) << false;
  QTest::newRow("no image jpeg") << false << int(qb::ifJPEG) << false;
  QTest::newRow("no image png") << false << int(qb::ifPNG) << false;
}

void TestDocumentDlg::jpegRule() {
  QFETCH(bool, image);
  QFETCH(int, format);
  QFETCH(bool, enabled);
  TgtPlainSheetDlg dlg;
  // Set to the opposite first, because setChecked with the state a box already has emits no
  // signal. This way the last call is a real change whatever the box started with.
  dlg.cbImage->setChecked(!image);
  dlg.cbImage->setChecked(image);
  SelectValue(dlg.cbOutputImageFormat, format);
  QCOMPARE(dlg.edJPEGQuality->isEnabled(), enabled);
  QCOMPARE(dlg.lblJPEGQuality->isEnabled(), enabled);
  // The image settings toggle as one with "Image".
  QCOMPARE(dlg.gbImageSettings->isEnabled(), image);
  QCOMPARE(dlg.cbPixelFormat->isEnabled(), image);
}

// Each value set here differs from what was loaded or is checked in the engine afterwards, so a
// field that accept forgets to store shows up.
void TestDocumentDlg::okStoresContent() {
  qb::TgtSVGEngine engine;
  TgtSVGEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  QVERIFY(dlg.cbActiveHyperLinks->isChecked());
  QCOMPARE(ComboValue(dlg.cbOutputImageFormat), int(qb::ifJPEG));
  QVERIFY(dlg.edJPEGQuality->isEnabled());
  dlg.cbActiveHyperLinks->setChecked(false);
  dlg.cbShape->setChecked(false);
  SelectValue(dlg.cbOutputImageFormat, qb::ifPNG);
  // PNG has just been chosen, which disables this edit by the rule in jpegRule, yet its number is
  // still stored on OK.
  dlg.edJPEGQuality->setText("40");
  SelectValue(dlg.cbPixelFormat, qb::pf8bit);
  // The blanks around the number are accepted: the engine receives 150.
  dlg.edSourceDPI->setText(" 150 ");
  dlg.edAuthor->setText("Ann");
  dlg.edTitle->setText(QString::fromUtf8("Tête"));
  dlg.accept();
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QVERIFY(!engine.PlainSheetPreferences().ActiveHyperLinks());
  // Only the shape box was cleared, so the text and image flags remain.
  QCOMPARE(int(engine.ItemsToRender()), int(qb::irText | qb::irImage));
  QCOMPARE(engine.ImageSettings().OutputImageFormat(), qb::ifPNG);
  QCOMPARE(engine.ImageSettings().JPEGQuality, 40);
  QCOMPARE(engine.ImageSettings().ImagePixelFormat, qb::pf8bit);
  QCOMPARE(engine.ImageSettings().SourceDPI, 150);
  QCOMPARE(engine.DocInfo().Author(), std::wstring(L"Ann"));
  // The accented letter has to pass from the edit's Unicode text into the engine's wide string
  // unharmed.
  QCOMPARE(engine.DocInfo().Title(), std::wstring(L"T\u00eate"));
}

// Unlike a bad source DPI, an unusable quality does not stop OK: the dialog closes as accepted and
// the engine keeps its 70.
void TestDocumentDlg::jpegQualityLettersKeepPreviousQuality() {
  qb::TgtSVGEngine engine;
  engine.ImageSettings().JPEGQuality = 70;
  TgtSVGEngineDlg dlg;
  dlg.Engine = &engine;
  dlg.LoadFromEngine();
  QCOMPARE(dlg.edJPEGQuality->text(), QString("70"));
  // Covers letters, an empty edit and a number that is too large. One dialog serves all three, as
  // accept can be called again after it has succeeded.
  for (const char* text : {"abc", "", "999"}) {
    dlg.edJPEGQuality->setText(text);
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(engine.ImageSettings().JPEGQuality, 70);
  }
}

// Fields on several pages are changed to valid values before the one bad field is tried. Any page
// stored ahead of the full check would leave a trace in the engine.
void TestDocumentDlg::badSourceDpiStoresNothing() {
  THooks hooks;
  qb::TgtPDFEngine engine;
  engine.SetPagesToRender("2");
  auto dlg = TgtQtDialogProvider::CreateSetupDialog(engine);
  dlg->Engine = &engine;
  dlg->LoadFromEngine();
  dlg->cbActiveHyperLinks->setChecked(false);
  dlg->cbText->setChecked(false);
  dlg->edJPEGQuality->setText("10");
  dlg->rbAllPages->click();
  dlg->edAuthor->setText("nobody");
  for (const char* bad : {"x12", ""}) {
    hooks.ClearErrors();
    dlg->edSourceDPI->setText(bad);
    // Gives each round the same starting result, so an Accepted can come only from the accept call
    // that follows.
    dlg->setResult(QDialog::Rejected);
    dlg->accept();
    QCOMPARE(dlg->result(), int(QDialog::Rejected)); // stays open
    // The message quotes the text as typed: 'x12' in the first round and '' in the second.
    QCOMPARE(hooks.Errors(), QStringList(QString("'%1' is not a valid integer value").arg(bad)));
    // A refused OK leaves the page with the faulty field in front.
    QCOMPARE(dlg->CurrentPage(), dlg->tsContent);
    // Nothing of any page went into the engine.
    QVERIFY(engine.PlainSheetPreferences().ActiveHyperLinks());
    // Everything is still selected although the text box was cleared above.
    QCOMPARE(int(engine.ItemsToRender()), int(qb::irAll));
    QCOMPARE(engine.ImageSettings().JPEGQuality, 100);
    QCOMPARE(engine.PagesToRender(), std::string("2"));
    QVERIFY(engine.DocInfo().Author().empty());
  }
}

// The engine itself turns this format down while values are being stored. The user gets a message,
// but the dialog still closes as accepted and the other fields are kept.
void TestDocumentDlg::refusedImageFormatKeepsPreviousAndStoresTheRest() {
  THooks hooks;
  qb::TgtPDFEngine engine;
  auto dlg = TgtQtDialogProvider::CreateSetupDialog(engine);
  dlg->Engine = &engine;
  dlg->LoadFromEngine();
  SelectValue(dlg->cbOutputImageFormat, qb::ifPNG);
  dlg->edKeywords->setText("k");
  dlg->accept();
  QCOMPARE(dlg->result(), int(QDialog::Accepted));
  QCOMPARE(hooks.Errors(), QStringList("The PDF Engine does not support image format"));
  // BMP was the format before the attempt, and the refused PNG has not replaced it.
  QCOMPARE(engine.ImageSettings().OutputImageFormat(), qb::ifBMP);
  QCOMPARE(engine.DocInfo().Keywords(), std::wstring(L"k"));
}

void TestDocumentDlg::backgroundPictureControls() {
  THooks hooks;
  auto dir = dlgtest::ScratchDir();
  qb::TgtPDFEngine engine;
  auto dlg = TgtQtDialogProvider::CreateSetupDialog(engine);
  dlg->Engine = &engine;
  dlg->LoadFromEngine();
  // Without a picture there is nothing to preview, clear or place, so all three controls start
  // disabled.
  QVERIFY(!dlg->btnPreview->isEnabled());
  QVERIFY(!dlg->btnClear->isEnabled());
  QVERIFY(!dlg->cbDisplayType->isEnabled());

  // A cancelled picture dialog changes nothing; a file that is no picture is reported by name.
  dlg->btnSelectImage->click();
  QVERIFY(!dlg->BackgroundPicture());
  // No file of this name was written to the scratch folder, so loading it must fail.
  hooks.picturePath = dir->path() + "/missing.png";
  dlg->btnSelectImage->click();
  QVERIFY(!dlg->BackgroundPicture());
  // Exactly one error also shows that the cancelled dialog before it reported nothing.
  QCOMPARE(hooks.Errors().size(), 1);
  QVERIFY(hooks.Errors()[0].contains("missing.png"));

  hooks.picturePath = dlgtest::WritePicture(dir->path(), 30, 20, Qt::red);
  dlg->btnSelectImage->click();
  QVERIFY(dlg->BackgroundPicture());
  QVERIFY(dlg->btnPreview->isEnabled());
  QVERIFY(dlg->btnClear->isEnabled());
  QVERIFY(dlg->cbDisplayType->isEnabled());
  QVERIFY(dlg->lblDisplayType->isEnabled());
  SelectValue(dlg->cbDisplayType, qb::dtBottomRight);
  dlg->accept();
  // The picture reaches the engine at accept; until then it belongs to the dialog alone.
  QVERIFY(engine.BackgroundImage());
  QCOMPARE(engine.BackgroundImage()->Width, 30);
  QCOMPARE(engine.BackgroundDisplayType(), qb::dtBottomRight);

  // Shown again, the page holds the engine's picture; Clear and OK remove it.
  auto again = TgtQtDialogProvider::CreateSetupDialog(engine);
  // A second dialog on the same engine proves that the values come from the engine and not from
  // the first dialog's widgets.
  again->Engine = &engine;
  again->LoadFromEngine();
  QVERIFY(again->btnClear->isEnabled());
  QCOMPARE(ComboValue(again->cbDisplayType), int(qb::dtBottomRight));
  again->btnClear->click();
  // Clear returns the controls to the state they have without a picture, while the engine keeps
  // its copy until OK.
  QVERIFY(!again->btnPreview->isEnabled());
  QVERIFY(!again->cbDisplayType->isEnabled());
  again->accept();
  QVERIFY(!engine.BackgroundImage());
}

void TestDocumentDlg::previewShowsPictureWithBorder() {
  THooks hooks;
  auto dir = dlgtest::ScratchDir();
  TgtPlainSheetDlg dlg;
  hooks.picturePath = dlgtest::WritePicture(dir->path(), 64, 48, Qt::blue);
  dlg.btnSelectImage->click();
  QSize seen;
  QString title;
  bool tool = false;
  // Queued before the click, because the click does not return while the preview is modal. The
  // call runs inside the preview's own event loop and closes it with accept.
  QTimer::singleShot(0, [&] {
    auto* preview = qobject_cast<TgtImgPrvwDlg*>(QApplication::activeModalWidget());
    QVERIFY(preview);
    // Copied out here so that the checks below do not depend on the preview still existing.
    seen = preview->size();
    title = preview->windowTitle();
    tool = preview->windowFlags().testFlag(Qt::Tool);
    preview->accept();
  });
  dlg.btnPreview->click();
  QCOMPARE(title, QString("Preview"));
  QVERIFY(tool);
  // The window is the picture plus 10 pixels in each direction, here 74 x 58.
  QCOMPARE(seen, QSize(64 + 10, 48 + 10));
}

// A picture's clear parts show white in the picture box and the preview, as on a page, not black.
void TestDocumentDlg::transparentPictureIsShownOnWhite() {
  auto dir = dlgtest::ScratchDir();
  QImage clear(4, 2, QImage::Format_ARGB32);
  // Transparent pixels have zero colour channels too, so a conversion that merely dropped the
  // alpha would give black.
  clear.fill(Qt::transparent);
  clear.setPixelColor(3, 1, Qt::blue);
  const QString path = dir->path() + "/clear.png";
  QVERIFY(clear.save(path, "PNG"));
  const qb::TgtGraphic g = qb::TgtGraphic::FromBitmap(qb::LoadPicture(path.toStdString()));
  const QImage shown = ToQImage(g);
  // A clear pixel must come out white, and the one opaque pixel must keep its colour.
  QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::white));
  QCOMPARE(shown.pixelColor(3, 1), QColor(Qt::blue));
}

void TestDocumentDlg::swatchClickOpensColourDialog() {
  THooks hooks;
  TgtPlainSheetDlg dlg;
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  dlg.SelectPage(dlg.tsBackground);
  dlg.shpBackgroundColor->SetColor(qb::RGBColor(1, 2, 3));
  hooks.chosenColor = QColor(200, 100, 50);
  // Pressed in one place and released in another: no dialog.
  QTest::mousePress(dlg.shpBackgroundColor, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseRelease(dlg.shpBackgroundColor, Qt::LeftButton, {}, QPoint(8, 8));
  // The hook writes initialColor whenever it is called, so an invalid colour here means that no
  // dialog was opened.
  QVERIFY(!hooks.initialColor.isValid());
  QTest::mouseClick(dlg.shpBackgroundColor, Qt::RightButton);
  QVERIFY(!hooks.initialColor.isValid());
  QTest::mouseClick(dlg.shpBackgroundColor, Qt::LeftButton);
  // The dialog opens on the swatch's current colour, and the answer then replaces that colour.
  QCOMPARE(hooks.initialColor, QColor(1, 2, 3));
  QCOMPARE(dlg.shpBackgroundColor->Color(), qb::RGBColor(200, 100, 50));
  // A cancelled colour dialog keeps the colour.
  hooks.chosenColor = QColor();
  QTest::mouseClick(dlg.shpBackgroundColor, Qt::LeftButton);
  QCOMPARE(dlg.shpBackgroundColor->Color(), qb::RGBColor(200, 100, 50));
}

// This dialog has only two pages, so row 1 is "Formatting", while in the full dialogs row 1 is
// "Content". The list entry, and not a fixed index, has to decide which page is shown.
void TestDocumentDlg::pageListFollowsEntriesNotPositions() {
  TgtLotusEngineDlg dlg;
  QCOMPARE(dlg.PageCaptions(), QStringList({"Preferences", "Formatting"}));
  auto* list = dlg.findChild<QListWidget*>("lbPages");
  QVERIFY(list);
  list->setCurrentRow(1);
  QCOMPARE(dlg.CurrentPage(), dlg.tsFormatting);
  QCOMPARE(dlg.Heading(), QString("Formatting"));
  list->setCurrentRow(0);
  QCOMPARE(dlg.CurrentPage(), dlg.tsPreferences);
}

void TestDocumentDlg::cancelLeavesEngineAlone() {
  qb::TgtSVGEngine engine;
  // Armed first, since ShowSetupDialog blocks until the dialog is closed. Both edits are made
  // before Cancel, so there is something to discard.
  dlgtest::WhenModal([](TgtDocumentDlg& dlg) {
    dlg.edPages->setText("3");
    dlg.cbActiveHyperLinks->setChecked(false);
    dlg.btnCancel->click();
  });
  TgtQtDialogProvider provider;
  QCOMPARE(provider.ShowSetupDialog(engine), qb::mrCancel);
  QVERIFY(engine.PagesToRender().empty());
  QVERIFY(engine.PlainSheetPreferences().ActiveHyperLinks());
}

void TestDocumentDlg::assignedSetupDialogAnswersBeginDoc() {
  auto dir = dlgtest::ScratchDir();
  qb::TgtSVGEngine engine;
  engine.SetMeasurementUnit(qb::muPixels);
  // Keeps the finished file from being opened in a viewer during the test.
  engine.Preferences().SetOpenAfterCreate(false);
  engine.SetFileName((dir->path() + "/page").toStdString());
  TgtSVGEngineDlg dlg;
  // With a dialog assigned, BeginDoc shows it before starting the document, and its answer decides
  // the state: Cancel gives dsCancelled, OK gives dsBegun.
  engine.SetSetupDialog(&dlg);
  dlgtest::WhenModal([](TgtDocumentDlg& d) { d.btnCancel->click(); });
  engine.BeginDoc();
  QCOMPARE(engine.DocState(), int(qb::dsCancelled));
  // BeginDoc leaves no engine pointer behind in the dialog, which can then be used again, as the
  // second run does.
  QVERIFY(!dlg.Engine);

  // The answer applies to one dialog only, so it is armed again for the second BeginDoc.
  dlgtest::WhenModal([](TgtDocumentDlg& d) {
    d.edTitle->setText("Asked");
    d.btnOK->click();
  });
  engine.BeginDoc();
  QCOMPARE(engine.DocState(), int(qb::dsBegun));
  engine.TextOut(10, 10, L"hello");
  engine.EndDoc();
  QCOMPARE(engine.OutputFiles().size(), std::size_t(1));
  // The file name was given without an extension, so the real name is taken from the engine's
  // list.
  QFile svg(QString::fromStdString(engine.OutputFiles()[0]));
  QVERIFY(svg.open(QIODevice::ReadOnly));
  // The title typed into the dialog has to reach the written document, not just the engine's
  // settings.
  QVERIFY(svg.readAll().contains("<title> Asked </title>"));
}

void TestDocumentDlg::providerUsesTheWindowsMessageBoxes() {
  // Two recorders tell the routes apart: this one sits in the shared hooks, while `window` is
  // handed to the provider and should receive every message.
  THooks dialogOwn;
  TRecordingMessageBoxes window;
  TgtQtDialogProvider provider(nullptr, &window);
  qb::TgtSVGEngine engine;
  dlgtest::WhenModal([](TgtDocumentDlg& d) {
    d.edSourceDPI->setText("none");
    // OK fails on the bad DPI and the dialog stays open, so the Cancel in the next statement still
    // has a dialog to close.
    d.btnOK->click(); // refused: the notice
    d.btnCancel->click();
  });
  QCOMPARE(provider.ShowSetupDialog(engine), qb::mrCancel);
  provider.ShowErrorBox("engine says no");
  // One notice from the refused OK and one error passed on by the provider, in that order.
  QCOMPARE(window.Shown().size(), std::size_t(2));
  QCOMPARE(window.Shown()[0].text, QString("'none' is not a valid integer value"));
  QCOMPARE(window.Shown()[1].text, QString("engine says no"));
  QCOMPARE(window.Shown()[1].icon, QMessageBox::Critical);
  QVERIFY(dialogOwn.Errors().isEmpty());
}

QTEST_MAIN(TestDocumentDlg)
#include "test_document_dlg.moc"
