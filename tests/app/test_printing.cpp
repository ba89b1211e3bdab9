// Printing on the offscreen platform, to PDF files through QPrinter: the focused editor's text
// read back with pdftotext, its first page rendered with pdftoppm beside the PDF converter's page
// of the same text, the work file's life, and the cases that print nothing.
#include "app/Printing.h"
#include "app/widgets/DCMemo.h"
#include "support_data.h"

#include <QApplication>
#include <QImage>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace qtestapp;
namespace fs = std::filesystem;

namespace {

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted())
    qFatal("needs %s from the Debian package poppler-utils (scripts/bootstrap installs it)",
           qPrintable(program));
  p.waitForFinished(120000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A4 with the margins of the PDF converter's text: 25 px from the left and top, the right edge
// at 600 px and the bottom at 800 px (96 px to the inch, 0.75 pt to the px).
void PdfLikePage(QPrinter& printer, const fs::path& file, int dpi) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file.string()));
  printer.setResolution(dpi);
  const QPageSize a4(QPageSize::A4);
  const QSizeF pt = a4.size(QPageSize::Point);
  printer.setPageLayout(QPageLayout(a4, QPageLayout::Portrait,
                                    QMarginsF(18.75, 18.75, pt.width() - 450, pt.height() - 600),
                                    QPageLayout::Point, QMarginsF()));
}

// The rows where ink starts and ends, band by band, and the ink's left and right edges. Ink is a
// pixel at least half dark: the faint edges of thin strokes differ between two rasterisers.
struct TInk {
  std::vector<std::pair<int, int>> bands;
  int left = INT_MAX, right = -1;
};

TInk InkOf(const QImage& image) {
  TInk ink;
  int start = -1;
  for (int y = 0; y < image.height(); ++y) {
    bool any = false;
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        any = true;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
    if (any && start < 0)
      start = y;
    if (!any && start >= 0) {
      ink.bands.emplace_back(start, y - 1);
      start = -1;
    }
  }
  return ink;
}

QImage FirstPage(const fs::path& pdf, const fs::path& prefix) {
  Run(QStringLiteral("pdftoppm"),
      {"-r", "96", "-f", "1", "-l", "1", "-singlefile", "-png", QString::fromStdString(pdf.string()),
       QString::fromStdString(prefix.string())});
  return QImage(QString::fromStdString(prefix.string()) + QStringLiteral(".png"));
}

int Pages(const fs::path& pdf) {
  const QString info = Run(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf.string())});
  for (const QString& line : info.split('\n'))
    if (line.startsWith(QLatin1String("Pages:")))
      return line.mid(6).trimmed().toInt();
  return -1;
}

} // namespace

class TestPrinting : public QObject {
  Q_OBJECT
private slots:
  void printsWhatThePdfShows();
  void previewOfTheOutputEditor();
  void previewOpensMaximized();
  void nothingToPrint_data();
  void nothingToPrint();
};

void TestPrinting::printsWhatThePdfShows() {
  TFormFixture f;
  auto& form = *f.form;
  QString text;
  for (int i = 1; i <= 70; ++i)
    text += QStringLiteral("line %1: int value_%1 = %1 * 2; /* text */\n").arg(i);
  form.DCMemo->setPlainText(text);
  const QString source = f.data.Write("work/sample.txt", text.toStdString());
  f.Focus(form.DCMemo);
  const fs::path printed = f.data.Dir() / "work" / "printed.pdf";
  f.data.Write("Printer/print.rtf", "{\\rtf1 an old text}"); // left by a failed conversion
  int dialogs = 0;
  form.Printing->printDialog = [&](QPrinter& p, QWidget*) {
    ++dialogs;
    PdfLikePage(p, printed, 300);
    return true;
  };
  form.Actions()["Print"]->trigger();
  QCOMPARE(dialogs, 1);
  QVERIFY(f.boxes.Shown().empty());
  QVERIFY(!fs::exists(f.data.Dir() / "Printer" / "print.rtf"));

  // The text, line for line.
  QString read = Run(QStringLiteral("pdftotext"), {"-layout", QString::fromStdString(printed.string()), "-"});
  read.remove(QChar('\f'));
  QStringList lines = read.split('\n');
  lines.removeAll(QString());
  QStringList expected = text.split('\n');
  expected.removeAll(QString());
  QCOMPARE(lines, expected);

  // The same pages as the PDF converter's, the first one line for line within 2 px. Its fonts are
  // embedded, so the reader draws the face the page was laid out with, not a stand-in of its own.
  const fs::path ours = f.data.Dir() / "work" / "sample.pdf";
  Run(QStringLiteral(QUORBEL_BIN_DIR "/quorbel-convert"),
      {"-q", "--embed-fonts", "full", "--data", QString::fromStdString(f.data.Dir().string()), "--to", "pdf",
       source, "-o", QString::fromStdString(ours.string())});
  QVERIFY(fs::exists(ours));
  QCOMPARE(Pages(printed), Pages(ours));
  QVERIFY(Pages(ours) > 1);
  const TInk a = InkOf(FirstPage(printed, f.data.Dir() / "work" / "printed"));
  const TInk b = InkOf(FirstPage(ours, f.data.Dir() / "work" / "ours"));
  QVERIFY(a.bands.size() > 40);
  QCOMPARE(a.bands.size(), b.bands.size());
  for (std::size_t i = 0; i < a.bands.size(); ++i) {
    QVERIFY2(
        std::abs(a.bands[i].first - b.bands[i].first) <= 2,
        qPrintable(
            QStringLiteral("line %1: %2 against %3").arg(i).arg(a.bands[i].first).arg(b.bands[i].first)));
    QVERIFY2(
        std::abs(a.bands[i].second - b.bands[i].second) <= 2,
        qPrintable(
            QStringLiteral("line %1: %2 against %3").arg(i).arg(a.bands[i].second).arg(b.bands[i].second)));
  }
  QVERIFY2(std::abs(a.left - b.left) <= 2,
           qPrintable(QStringLiteral("%1 against %2").arg(a.left).arg(b.left)));
  QVERIFY(std::abs(a.right - b.right) <= 2);
}

void TestPrinting::previewOfTheOutputEditor() {
  TFormFixture f;
  auto& form = *f.form;
  form.DCMemo1->setPlainText(QStringLiteral("<html>\n  <body>preview &amp; print</body>\n</html>\n"));
  f.Focus(form.DCMemo1);
  const fs::path pdf = f.data.Dir() / "preview.pdf";
  int previews = 0;
  form.Printing->previewDialog = [&](QPrinter& p, QWidget*, const std::function<void(QPrinter*)>& paint) {
    ++previews;
    PdfLikePage(p, pdf, 96);
    paint(&p);
  };
  form.Actions()["PrintPreview"]->trigger();
  QCOMPARE(previews, 1);
  QVERIFY(!fs::exists(f.data.Dir() / "Printer" / "print.rtf"));
  const QString read = Run(QStringLiteral("pdftotext"), {QString::fromStdString(pdf.string()), "-"});
  QVERIFY2(read.contains(QStringLiteral("<body>preview &amp; print</body>")), qPrintable(read));
  // The control keeps the text last printed.
  QVERIFY(form.Printing->RichEdit.GetTextLength() > 0);
}

void TestPrinting::previewOpensMaximized() {
  TFormFixture f;
  auto& form = *f.form;
  form.DCMemo->setPlainText(QStringLiteral("a line to preview\n"));
  f.Focus(form.DCMemo);
  QString title;
  bool maximized = false;
  QTimer poll;
  poll.setInterval(20);
  connect(&poll, &QTimer::timeout, &form, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog)
      return;
    poll.stop();
    title = dialog->windowTitle();
    maximized = dialog->isMaximized();
    dialog->close();
  });
  poll.start();
  form.Actions()["PrintPreview"]->trigger();
  QCOMPARE(title, QStringLiteral("Print Preview"));
  QVERIFY(maximized);
  QVERIFY(!fs::exists(f.data.Dir() / "Printer" / "print.rtf"));
}

void TestPrinting::nothingToPrint_data() {
  QTest::addColumn<bool>("multipleFiles");
  QTest::addColumn<bool>("staleLeft"); // the old work file is still there afterwards
  QTest::newRow("no editor focused") << false << false;
  QTest::newRow("multiple files tab") << true << true;
}

void TestPrinting::nothingToPrint() {
  QFETCH(bool, multipleFiles);
  QFETCH(bool, staleLeft);
  TFormFixture f;
  auto& form = *f.form;
  form.DCMemo->setPlainText(QStringLiteral("text"));
  f.Focus(form.DCMemo);
  if (multipleFiles)
    form.PageControl->setCurrentIndex(1);
  else
    form.DCMemo->clearFocus();
  f.data.Write("Printer/print.rtf", "{\\rtf1 an old text}");
  int asked = 0;
  form.Printing->printDialog = [&](QPrinter&, QWidget*) { return ++asked, false; };
  form.Printing->pageSetupDialog = [&](QPrinter&, QWidget*) { return ++asked, false; };
  for (const char* command : {"Print", "PageSetup"})
    form.Actions()[command]->trigger();
  QCOMPARE(asked, 0);
  QVERIFY(f.boxes.Shown().empty());
  QCOMPARE(fs::exists(f.data.Dir() / "Printer" / "print.rtf"), staleLeft);
}

QTEST_MAIN(TestPrinting)
#include "test_printing.moc"
