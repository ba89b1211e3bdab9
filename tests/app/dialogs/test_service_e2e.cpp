// Conversions through the service with "Show Setup Dialog" on: the dialog of each engine kind is
// answered with values other than the defaults, and a reader nobody here wrote checks the output.
#include "app/dialogs/gtDialogProvider.h"
#include "app/dialogs/gtGfxEngineDlg.h"
#include "app/dialogs/gtPDFEngineDlg.h"
#include "app/dialogs/gtSpreadSheetDlg.h"
#include "convert/Session.h"
#include "image/gtPNGEng.h"
#include "support_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace qapp;
namespace fs = std::filesystem;

// Runs whole conversions in which the test itself answers the setup dialog, then hands the output
// to an outside tool. Before each test init() makes a new scratch directory with an options file
// and resets the dialog count. A test writes its input, arms a handler that fills in and confirms
// the dialog, and starts the conversion, which waits in the modal dialog until the handler presses
// OK; the handler therefore has to be armed before that call. Handlers also raise the count, so a
// conversion that skipped the dialog fails even if its output looks right.
class TestServiceE2E : public QObject {
  Q_OBJECT
private slots:
  void init();
  void pdfEncryptionCompressionAndViewerPreferences();
  void excelFormatting();
  void jpegScaleAndQuality();
  void svgWithoutLinks();
  void pngAdvancedPage();
  void lotusSpacing();

private:
  qconv::TConversionContext Context(qconv::TRunKind run);
  QString Input(const QString& name, const QByteArray& text);
  QString Path(const QString& name) const { return dir_->path() + "/" + name; }
  static QByteArray Read(const QString& path);

  // Set by init() before each test; Path() dereferences it, so no path can be built earlier.
  std::unique_ptr<QTemporaryDir> dir_;
  // Contexts carry a pointer to this member, so it has to outlive each conversion.
  TgtQtDialogProvider provider_;
  // Setup dialogs answered in the current test.
  int asked_ = 0;
};

// Qt Test calls init() before each test function, so tests share neither files nor options.
void TestServiceE2E::init() {
  dir_ = dlgtest::ScratchDir();
  QVERIFY(dir_->isValid());
  QDir().mkpath(Path("data"));
  QFile ini(Path("data/Options.ini"));
  QVERIFY(ini.open(QIODevice::WriteOnly));
  // The service reads this file from the data directory given in the context; the checks on asked_
  // show that the dialog setting took effect.
  ini.write("[General]\r\nShow Setup Dialog=1\r\nOpen After Export=0\r\n");
  asked_ = 0;
}

// Builds a new context per conversion; what has to last between two documents lives in the
// session, not here.
qconv::TConversionContext TestServiceE2E::Context(qconv::TRunKind run) {
  qconv::TConversionContext ctx;
  ctx.dataDir = Path("data").toStdString();
  // Derived from dataDir, so that has to be assigned first.
  ctx.workDir = ctx.dataDir / "Printer";
  ctx.run = run;
  // A fixed date keeps the output independent of the day the test runs.
  ctx.documentDate = 1700000000;
  ctx.dialogs = &provider_;
  return ctx;
}

// Writes the bytes unchanged, including "\r\n", and returns the full path. The file is closed when
// f goes out of scope, so the content is on disk before the caller uses the path.
QString TestServiceE2E::Input(const QString& name, const QByteArray& text) {
  QFile f(Path(name));
  f.open(QIODevice::WriteOnly);
  f.write(text);
  return f.fileName();
}

// Reads without text translation, so byte searches see the file exactly as written.
QByteArray TestServiceE2E::Read(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

void TestServiceE2E::pdfEncryptionCompressionAndViewerPreferences() {
  // A missing tool is a failure and not a skip, so a machine without the readers cannot pass
  // unnoticed.
  for (const char* tool : {"qpdf", "pdfinfo"})
    if (!dlgtest::HaveTool(tool))
      QFAIL(qPrintable(QString("needs %1 (Debian packages qpdf, poppler-utils)").arg(tool)));
  qconv::TConversionSession session;
  const QString in = Input("code.txt", "int main() { return 0; }\r\n");
  dlgtest::WhenModal([this](TgtDocumentDlg& d) {
    ++asked_;
    // A cast to a reference throws if the provider opened a dialog of another class.
    auto& pdf = dynamic_cast<TgtPDFEngineDlg&>(d);
    pdf.cbCompress->setChecked(false);
    pdf.cbEncrypt->setChecked(true);
    // No user password is set, so the readers below can open the document without being given one.
    pdf.edOwnerPassword->setText("owner-secret");
    pdf.edConfirmOwnerPassword->setText("owner-secret");
    pdf.cbCopy->setChecked(false);
    SelectValue(pdf.cbPageLayout, qb::plTwoColumnLeft);
    SelectValue(pdf.cbPageMode, qb::pmUseThumbs);
    pdf.cbHideToolBar->setChecked(true);
    SelectValue(pdf.cbTransitionEffect, qb::teDissolve);
    pdf.edDuration->setText("4");
    pdf.edTitle->setText("Set Up In The Dialog");
    pdf.btnOK->click();
  });
  const QString out = Path("code.pdf");
  qconv::TFileResult r = session.ConvertFile(qconv::TFormat::PDF, in.toStdString(), out.toStdString(),
                                             Context(qconv::TRunKind::SingleFile));
  QCOMPARE(int(r.outcome), int(qconv::TOutcome::Converted));
  QCOMPARE(asked_, 1);

  // Checks the structure first; the later text searches mean little on a damaged file.
  const dlgtest::TRun check = dlgtest::Run("qpdf", {"--check", out});
  QVERIFY2(check.exitCode == 0, qPrintable(check.out));
  const dlgtest::TRun enc = dlgtest::Run("qpdf", {"--show-encryption", out});
  // R is the revision of the PDF security handler; 3 goes with keys longer than 40 bits, which
  // matches the level left at its default.
  QVERIFY2(enc.out.contains("R = 3"), qPrintable(enc.out));
  QVERIFY2(enc.out.contains(QRegularExpression("extract for any purpose: not allowed")), qPrintable(enc.out));
  // PDF encryption covers strings and streams but not names, so a filter name would be readable
  // here even in an encrypted file. Its absence shows that compression was off.
  QVERIFY(!Read(out).contains("/FlateDecode"));
  // Object 1 is the catalog and object 6 below holds the page's transition; both numbers follow
  // the order in which the engine writes objects and must change with it.
  const dlgtest::TRun catalog = dlgtest::Run("qpdf", {"--show-object=1", out});
  QVERIFY2(catalog.out.contains("/PageLayout /TwoColumnLeft") &&
               catalog.out.contains("/PageMode /UseThumbs") && catalog.out.contains("/HideToolbar true"),
           qPrintable(catalog.out));
  const dlgtest::TRun page = dlgtest::Run("qpdf", {"--show-pages", "--show-object=6", out});
  QVERIFY2(page.out.contains("/S /Dissolve") && page.out.contains("/Dur 4"), qPrintable(page.out));
  const dlgtest::TRun info = dlgtest::Run("pdfinfo", {out});
  // The title is an encrypted string in the file, so finding it also shows that decryption works.
  // The pattern allows for pdfinfo's column padding.
  QVERIFY2(info.out.contains(QRegularExpression("Title: +Set Up In The Dialog")), qPrintable(info.out));
  QVERIFY2(info.out.contains(QRegularExpression("Encrypted: +yes")), qPrintable(info.out));

  // The next document of the session starts from what the dialog set.
  dlgtest::WhenModal([this](TgtDocumentDlg& d) {
    ++asked_;
    auto& pdf = dynamic_cast<TgtPDFEngineDlg&>(d);
    // Nothing is set in this handler: the boxes must already stand as the first dialog left them,
    // because both conversions use one session.
    QVERIFY(pdf.cbEncrypt->isChecked());
    QVERIFY(!pdf.cbCompress->isChecked());
    d.btnOK->click();
  });
  const QString second = Path("second.pdf");
  r = session.ConvertFile(qconv::TFormat::PDF, in.toStdString(), second.toStdString(),
                          Context(qconv::TRunKind::SingleFile));
  QCOMPARE(int(r.outcome), int(qconv::TOutcome::Converted));
  QCOMPARE(asked_, 2);
  QVERIFY(dlgtest::Run("qpdf", {"--show-encryption", second}).out.contains("R = 3"));
}

void TestServiceE2E::excelFormatting() {
  // A fixed path, because the Debian package installs xlrd for the system interpreter and another
  // python3 may come first in PATH.
  const QString python = "/usr/bin/python3";
  if (dlgtest::Run(python, {"-c", "import xlrd"}).exitCode != 0)
    QFAIL("needs xlrd for /usr/bin/python3 (Debian package python3-xlrd)");
  qconv::TConversionSession session;
  // Text on the first and fourth line, so closing the gap between the rows is visible in the
  // result.
  const QString in = Input("sheet.txt", "12345\r\n\r\n\r\nwords\r\n");
  dlgtest::WhenModal([this](TgtDocumentDlg& d) {
    ++asked_;
    auto& xls = dynamic_cast<TgtExcelEngineDlg&>(d);
    // Lets "12345" become a number instead of text.
    xls.cbAutoFormatCells->setChecked(true);
    xls.edRowSpacing->setText("0");
    xls.edColumnSpacing->setText("2");
    d.btnOK->click();
  });
  qconv::TBatchResult b =
      session.RunBatch(qconv::TFormat::Excel, {in.toStdString()}, Context(qconv::TRunKind::Batch));
  QCOMPARE(asked_, 1);
  QVERIFY(b.files.size() == 1 && b.files[0].outcome == qconv::TOutcome::Converted);
  // Packed rows, used columns numbered 2, 5, ...; the number is a number cell.
  const dlgtest::TRun read =
      dlgtest::Run(python, {"-c",
                            "import sys, xlrd\n"
                            "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                            "for r in range(s.nrows):\n"
                            "  for c in range(s.ncols):\n"
                            "    v = s.cell(r, c)\n"
                            "    if v.ctype != xlrd.XL_CELL_EMPTY: print(r, c, v.ctype, v.value)\n",
                            Path("sheet.xls")});
  QCOMPARE(read.exitCode, 0);
  // Each line is row, column, cell type and value. Row spacing 0 moves "words" from the fourth
  // line to row 1; column spacing 2 leaves columns 0 and 1 empty. Type 2 is a number in xlrd and
  // type 1 is text.
  QCOMPARE(read.out.trimmed(), QString("0 2 2 12345.0\n1 2 1 words"));
}

void TestServiceE2E::jpegScaleAndQuality() {
  if (!dlgtest::HaveTool("identify"))
    QFAIL("needs identify (Debian package imagemagick)");
  qconv::TConversionSession session;
  const QString in = Input("picture.txt", "scaled\r\n");
  dlgtest::WhenModal([this](TgtDocumentDlg& d) {
    ++asked_;
    auto& jpeg = dynamic_cast<TgtScalingEngineDlg&>(d);
    // Different factors for the two directions, so swapped scales would be noticed.
    jpeg.edScaleX->setText("2");
    jpeg.edScaleY->setText("0.5");
    jpeg.edQuality->setText("40");
    d.btnOK->click();
  });
  qconv::TBatchResult b =
      session.RunBatch(qconv::TFormat::JPG, {in.toStdString()}, Context(qconv::TRunKind::Batch));
  QCOMPARE(asked_, 1);
  QVERIFY(b.files.size() == 1 && b.files[0].outcome == qconv::TOutcome::Converted);
  // Picture formats write one file per page and add the page number to the input's name, hence
  // "picture1"; the spreadsheet tests expect the name without a number.
  const dlgtest::TRun id = dlgtest::Run("identify", {"-format", "%w %h %Q", Path("picture1.jpg")});
  const QStringList v = id.out.split(' ');
  QCOMPARE(v.size(), 3);
  // The page picture is the page (in whole pixels) times the scales.
  qb::TgtPageSettings& page = session.Engine(qconv::TFormat::JPG)->Page();
  // Rounded before and after scaling, as the picture is made from whole page pixels: a width of
  // 816.4 gives 816 and then 1632, while scaling first would give 1633.
  const int width = int(std::lround(std::lround(page.PixelWidth()) * 2.0));
  const int height = int(std::lround(std::lround(page.PixelHeight()) * 0.5));
  QCOMPARE(v[0].toInt(), width);
  QCOMPARE(v[1].toInt(), height);
  QCOMPARE(v[2].toInt(), 40);
}

void TestServiceE2E::svgWithoutLinks() {
  if (!dlgtest::HaveTool("rsvg-convert"))
    QFAIL("needs rsvg-convert (Debian package librsvg2-bin)");
  qconv::TConversionSession session;
  const QString in = Input("links.txt", "see www.example.com for more\r\n");
  dlgtest::WhenModal([this](TgtDocumentDlg& d) {
    ++asked_;
    // Links and title belong to the base dialog, so no cast is needed.
    d.cbActiveHyperLinks->setChecked(false);
    d.edTitle->setText("No Links");
    d.btnOK->click();
  });
  qconv::TBatchResult b =
      session.RunBatch(qconv::TFormat::SVG, {in.toStdString()}, Context(qconv::TRunKind::Batch));
  QCOMPARE(asked_, 1);
  QVERIFY(b.files.size() == 1 && b.files[0].outcome == qconv::TOutcome::Converted);
  const QByteArray svg = Read(Path("links1.svg"));
  QVERIFY(svg.contains("<title> No Links </title>"));
  QVERIFY(svg.contains("www.example.com"));
  // The address must remain as text while its anchor is gone; the space after "a" keeps other
  // element names that begin with this letter from matching.
  QVERIFY(!svg.contains("<a "));
  // A real renderer has to accept the file as well, which the byte searches cannot show.
  QCOMPARE(dlgtest::Run("rsvg-convert", {"-o", Path("links1.png"), Path("links1.svg")}).exitCode, 0);
}

void TestServiceE2E::pngAdvancedPage() {
  if (!dlgtest::HaveTool("pngcheck"))
    QFAIL("needs pngcheck (Debian package pngcheck)");
  qconv::TConversionSession session;
  const QString in = Input("shot.txt", "png\r\n");
  dlgtest::WhenModal([this](TgtDocumentDlg& d) {
    ++asked_;
    auto& png = dynamic_cast<TgtPNGEngineDlg&>(d);
    SelectValue(png.cbColorType, qb::ctGrayscale);
    // The group box is checkable and switches the pixel dimensions on; the fields in it are filled
    // afterwards.
    png.gbPixelDimensions->setChecked(true);
    png.edXPixelsPerUnit->setText("3780");
    png.edYPixelsPerUnit->setText("3780");
    SelectValue(png.cbUnitSpecifier, qb::usMeter);
    d.btnOK->click();
  });
  qconv::TBatchResult b =
      session.RunBatch(qconv::TFormat::PNG, {in.toStdString()}, Context(qconv::TRunKind::Batch));
  QCOMPARE(asked_, 1);
  QVERIFY(b.files.size() == 1 && b.files[0].outcome == qconv::TOutcome::Converted);
  const dlgtest::TRun check = dlgtest::Run("pngcheck", {"-v", Path("shot1.png")});
  QVERIFY2(check.exitCode == 0, qPrintable(check.out));
  QVERIFY2(check.out.contains("8-bit grayscale"), qPrintable(check.out));
  // pngcheck names the unit along with the value, so this covers both resolution fields and the
  // unit list. 3780 pixels per metre is about 96 per inch (3780 * 0.0254).
  QVERIFY2(check.out.contains("3780 pixels/meter"), qPrintable(check.out));
}

void TestServiceE2E::lotusSpacing() {
  if (!dlgtest::HaveTool("wks2csv"))
    QFAIL("needs wks2csv (Debian package libwps-tools)");
  qconv::TConversionSession session;
  const QString in = Input("cells.txt", "one\r\n\r\n\r\n\r\ntwo\r\n");
  dlgtest::WhenModal([this](TgtDocumentDlg& d) {
    ++asked_;
    auto& lotus = dynamic_cast<TgtLotusEngineDlg&>(d);
    lotus.edRowSpacing->setText("0");
    lotus.edColumnSpacing->setText("1");
    d.btnOK->click();
  });
  qconv::TBatchResult b =
      session.RunBatch(qconv::TFormat::Lotus, {in.toStdString()}, Context(qconv::TRunKind::Batch));
  QCOMPARE(asked_, 1);
  QVERIFY(b.files.size() == 1 && b.files[0].outcome == qconv::TOutcome::Converted);
  // Packed rows, the one used column second (wks2csv heads the columns).
  const dlgtest::TRun csv = dlgtest::Run("wks2csv", {Path("cells.wk1")});
  QCOMPARE(csv.exitCode, 0);
  QCOMPARE(csv.out.trimmed().replace("\r", ""), QString("Col1,Col2\n\"\",\"one\"\n\"\",\"two\""));
}

QTEST_MAIN(TestServiceE2E)
#include "test_service_e2e.moc"
