// The batch dialog "Exporting Files..." run from the Multiple Files tab on the offscreen platform:
// every format's outputs beside their inputs, the counter with missing entries, names with
// upper-case and repeated extensions, Stop and Esc between files, HTML Tidy's one run after the
// loop, a refused name shown as a failed file while the rest goes on, an error that closes the
// dialog and comes back in the error box, and the cursor given back on every path.
#include "app/ConversionCommands.h"
#include "app/MultipleFiles.h"
#include "app/Wait.h"
#include "app/start.h"
#include "convert/FormatTable.h"
#include "support_data.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

using namespace qtestapp;
using qconv::TFormat;
namespace fs = std::filesystem;

namespace {

struct TBatch : TFormFixture {
  TBatch() { form->PageControl->setCurrentIndex(1); }
  fs::path In() const { return data.Dir() / "in"; }
  QString File(const std::string& name, const std::string& text = "int main(void) { return 0; }\n") const {
    return data.Write("in/" + name, text);
  }
  QString Missing(const std::string& name) const { return QString::fromStdString((In() / name).string()); }
  // Counts HTML Tidy's runs in "runs.txt" and passes on to the real one.
  void CountFormatterRuns() const {
    const fs::path tidy = data.Dir() / "tidy";
    fs::remove(tidy);
    data.Write("tidy", "#!/bin/sh\necho run >>'" + (data.Dir() / "runs.txt").string() +
                           "'\nexec /usr/bin/tidy \"$@\"\n");
    fs::permissions(tidy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  int FormatterRuns() const {
    const std::string runs = ReadAll(data.Dir() / "runs.txt");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  // Runs the command on the tab; during the run `during` sees the dialog at each file done.
  void Run(const char* command, std::function<void(qapp::TWaitDlg&, int count)> during = {}) {
    QMetaObject::Connection c = QObject::connect(
        &form->MultipleFiles(), &qapp::TMultipleFiles::batchDialogCreated,
        [this, during](qapp::TWaitDlg* dlg) {
          dialog = dlg;
          counts.clear();
          QObject::connect(dlg, &QDialog::finished, [this, dlg] { stopped = dlg->Result().stopped; });
          QObject::connect(dlg, &qapp::TWaitDlg::progressed, [this, dlg, during](const QString& path, int n) {
            paths << path;
            counts << n;
            if (during)
              during(*dlg, n);
          });
        });
    form->Actions()[command]->trigger();
    QObject::disconnect(c);
  }
  // What the status bar says once the run is over.
  QString Status() const { return form->statusBar()->findChild<QLabel*>("ConversionProgress")->text(); }
  qapp::TWaitDlg* dialog = nullptr; // the last run's, gone with it: only tells one was made
  bool stopped = false;             // how the last run ended
  QStringList paths;
  QList<int> counts;
};

// The output's first bytes, as each format's files begin.
QByteArray Head(const fs::path& file, int n) {
  QFile f(QString::fromStdString(file.string()));
  return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// Presses the dialog's button once it offers "&Close" (the run is over and has something to say).
void CloseWhenDone(qapp::TWaitDlg& dlg, QStringList& report) {
  auto* poll = new QTimer(&dlg);
  QObject::connect(poll, &QTimer::timeout, &dlg, [&dlg, &report, poll] {
    if (dlg.StopButton->text() != QStringLiteral("&Close") || dlg.Running())
      return;
    poll->stop();
    for (int i = 0; i < dlg.Report->count(); ++i)
      report << dlg.Report->item(i)->text();
    QVERIFY(dlg.isVisible());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    dlg.StopButton->click();
  });
  poll->start(5);
}

} // namespace

class TestWait : public QObject {
  Q_OBJECT
private slots:
  void everyFormatBesideItsInput_data();
  void everyFormatBesideItsInput();
  void stopDuringHtmlStillFormatsWhatWasWritten();
  void tidysRunAfterTheLastFileIsShown();
  void stopBetweenThePagesOfALongFile();
  void emptyListOpensAndClosesTheDialog();
  void refusedNameFailsAloneAndIsShown();
  void errorClosesTheDialogAndIsShownAfter();
};

void TestWait::everyFormatBesideItsInput_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<QByteArray>("magic");
  QTest::addColumn<bool>("pages");
  const std::pair<TFormat, QByteArray> formats[] = {{TFormat::HTML, "<!DOCTYPE"},
                                                    {TFormat::RTF, "{\\rtf1"},
                                                    {TFormat::PDF, "%PDF-1.4"},
                                                    {TFormat::Lotus, QByteArray("\x00\x00\x02\x00", 4)},
                                                    {TFormat::Bitmap, "BM"},
                                                    {TFormat::PNG, "\x89PNG"},
                                                    {TFormat::JPG, "\xFF\xD8\xFF"},
                                                    {TFormat::SVG, "<?xml"},
                                                    {TFormat::QuattroPro, QByteArray("\x00\x00\x02\x00", 4)},
                                                    {TFormat::Excel, "\xD0\xCF\x11\xE0"}};
  for (const auto& [format, magic] : formats) {
    const qconv::TFormatInfo& info = qconv::FormatInfo(format);
    QTest::newRow(std::string(info.cliName).c_str()) << static_cast<int>(format) << magic << info.pageFiles;
  }
}

void TestWait::everyFormatBesideItsInput() {
  QFETCH(int, format);
  QFETCH(QByteArray, magic);
  QFETCH(bool, pages);
  const qconv::TFormatInfo& info = qconv::FormatInfo(static_cast<TFormat>(format));
  TBatch b;
  if (info.format == TFormat::HTML)
    b.CountFormatterRuns();
  // A missing entry takes its number; an empty file too, without an output.
  b.form->ListBox->AddFiles(
      {b.Missing("gone.txt"), b.File("NOTES.TXT"), b.File("empty.ini", ""), b.File("my.txt.notes.txt")});
  b.Run(std::string(info.commandName).c_str());
  QVERIFY(b.dialog);
  QCOMPARE(b.counts.last(), 4);
  QCOMPARE(b.paths.last(), QString::fromStdString((b.In() / "my.txt.notes.txt").string()));
  const std::string ext(info.extension);
  const std::string suffix = pages ? "1" + ext : ext;
  for (const std::string stem : {"NOTES", "my.txt.notes"}) {
    const fs::path out = b.In() / (stem + suffix);
    QVERIFY2(fs::exists(out), out.c_str());
    QCOMPARE(Head(out, static_cast<int>(magic.size())), magic);
  }
  QVERIFY(!fs::exists(b.In() / ("empty" + suffix)));
  QVERIFY(!fs::exists(b.In() / ("my" + suffix)));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(b.In()))
    files += e.path().extension() == ext;
  QCOMPARE(files, std::size_t{2});
  QCOMPARE(b.Status(), QStringLiteral("2 of 4 files converted"));
  QVERIFY(b.boxes.Shown().empty());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(!QApplication::activeModalWidget());
  QVERIFY(!fs::exists(b.data.Dir() / "Printer" / "print.rtf"));
  QVERIFY(!fs::exists(b.data.Dir() / "err.txt"));
  if (info.format == TFormat::HTML) {
    QCOMPARE(b.FormatterRuns(), 1);
    QVERIFY(ReadAll(b.In() / "NOTES.html").find("\n  <title>") != std::string::npos);
  }
  // The engine the batch made is the one the Single File tab uses afterwards.
  qconv::TConversionSession& session = b.form->Conversions().Session();
  QCOMPARE(session.Engine(info.format) != nullptr,
           info.format != TFormat::HTML && info.format != TFormat::RTF);
}

void TestWait::stopDuringHtmlStillFormatsWhatWasWritten() {
  TBatch b;
  b.CountFormatterRuns();
  const std::string earlier = "<html><body>from an earlier run</body></html>\n";
  b.data.Write("in/c.html", earlier);
  b.form->ListBox->AddFiles({b.File("a.txt"), b.File("b.txt"), b.File("c.txt")});
  // Esc on the dialog after the first file: the same as "&Stop".
  b.Run("ConvertToHTML", [](qapp::TWaitDlg& dlg, int n) {
    if (n == 1 && !dlg.Stopped())
      QTest::keyClick(&dlg, Qt::Key_Escape);
  });
  QVERIFY(fs::exists(b.In() / "a.html"));
  QVERIFY(!fs::exists(b.In() / "b.html"));
  QCOMPARE(b.counts.last(), 1);
  QVERIFY(b.stopped);
  QCOMPARE(b.FormatterRuns(), 1);
  QVERIFY(ReadAll(b.In() / "a.html").find("\n  <title>") != std::string::npos);
  // The formatter only reads what this run wrote: an earlier file stays as it was.
  QCOMPARE(ReadAll(b.In() / "c.html"), earlier);
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(!fs::exists(b.data.Dir() / "err.txt"));
}

void TestWait::tidysRunAfterTheLastFileIsShown() {
  TBatch b;
  // A formatter slow enough to be seen at work.
  const fs::path tidy = b.data.Dir() / "tidy";
  fs::remove(tidy);
  b.data.Write("tidy", "#!/bin/sh\nsleep 0.3\nexec /usr/bin/tidy \"$@\"\n");
  fs::permissions(tidy, fs::perms::owner_all);
  b.form->ListBox->AddFiles({b.File("a.txt"), b.File("b.txt")});
  QStringList seen;
  QObject::connect(
      &b.form->MultipleFiles(), &qapp::TMultipleFiles::batchDialogCreated, [&seen](qapp::TWaitDlg* dlg) {
        auto* poll = new QTimer(dlg);
        QObject::connect(poll, &QTimer::timeout, dlg, [dlg, &seen] {
          const QString now = dlg->CurrentFile->text() + (dlg->StopButton->isEnabled() ? "" : " (no stop)");
          if (seen.isEmpty() || seen.last() != now)
            seen << now;
        });
        poll->start(10);
      });
  b.Run("ConvertToHTML");
  // Stop cannot end HTML Tidy's run: the button is off meanwhile.
  QVERIFY2(seen.contains(QStringLiteral("HTML Tidy is formatting 2 files (no stop)")),
           qPrintable(seen.join(" | ")));
  QVERIFY2(!seen.contains(QStringLiteral("HTML Tidy is formatting 2 files")), qPrintable(seen.join(" | ")));
  QVERIFY(ReadAll(b.In() / "b.html").find("\n  <title>") != std::string::npos);
}

void TestWait::stopBetweenThePagesOfALongFile() {
  TBatch b;
  std::string text;
  // Long enough that no build makes all its pages before the button is pressed.
  for (int i = 0; i < 100000; ++i)
    text += "line " + std::to_string(i) + " of a long file that takes many pages\n";
  b.form->ListBox->AddFiles({b.File("long.txt", text), b.File("next.txt")});
  // The button is pressed while the long file's pages are being made: the dialog has its turns.
  b.Run("ConvertToPDF", [](qapp::TWaitDlg& dlg, int n) {
    if (n == 0)
      QTimer::singleShot(50, &dlg, [&dlg] { dlg.StopButton->click(); });
  });
  QVERIFY(!fs::exists(b.In() / "long.pdf"));
  QVERIFY(!fs::exists(b.In() / "next.pdf"));
  QVERIFY(!b.paths.isEmpty());
  QVERIFY2(!b.paths.contains(QString::fromStdString((b.In() / "next.txt").string())),
           "the next file never starts");
  QVERIFY(b.stopped);
  QCOMPARE(b.Status(), QStringLiteral("Stopped: 0 of 2 files converted"));
  QVERIFY(b.boxes.Shown().empty());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestWait::emptyListOpensAndClosesTheDialog() {
  TBatch b;
  b.CountFormatterRuns();
  b.Run("Convert");
  QVERIFY(b.dialog);
  QVERIFY(b.counts.isEmpty());
  QCOMPARE(b.FormatterRuns(), 0);
  QVERIFY(b.boxes.Shown().empty());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestWait::refusedNameFailsAloneAndIsShown() {
  TBatch b;
  // "a.txt" and "a.ini" both ask for "a.rtf": the first one has it.
  const QString a = b.File("a.txt", "first\n"), ai = b.File("a.ini", "second\n"), c = b.File("c.txt");
  b.form->ListBox->AddFiles({a, ai, c});
  QStringList report;
  bool watching = false;
  b.Run("ConvertToRTF", [&report, &watching](qapp::TWaitDlg& dlg, int) {
    if (!std::exchange(watching, true))
      CloseWhenDone(dlg, report);
  });
  QCOMPARE(report.size(), 1);
  QVERIFY2(report[0].startsWith(ai + ": not converted: its output") && report[0].contains(a),
           qPrintable(report[0]));
  QVERIFY(ReadAll(b.In() / "a.rtf").find("first") != std::string::npos);
  QVERIFY(fs::exists(b.In() / "c.rtf"));
  QCOMPARE(b.counts.last(), 3);
  QVERIFY(b.boxes.Shown().empty());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestWait::errorClosesTheDialogAndIsShownAfter() {
  TBatch b;
  // An output that cannot be written (a folder holds its name) ends the run; earlier files stay.
  fs::create_directories(b.In() / "b.rtf");
  b.form->ListBox->AddFiles({b.File("a.txt"), b.File("b.txt"), b.File("c.txt")});
  b.Run("ConvertToRTF");
  QVERIFY(fs::exists(b.In() / "a.rtf"));
  QVERIFY(!fs::exists(b.In() / "c.rtf"));
  QCOMPARE(b.boxes.Captions(), QStringList{"Quorbel v1.0.0"});
  QVERIFY2(b.boxes.Shown()[0].text.contains("b.rtf"), qPrintable(b.boxes.Shown()[0].text));
  QCOMPARE(b.boxes.Shown()[0].icon, QMessageBox::Critical);
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(!QApplication::activeModalWidget());
  QVERIFY(!fs::exists(b.data.Dir() / "Printer" / "print.rtf"));
  // The window takes commands again.
  QVERIFY(b.form->Actions()["ConvertToRTF"]->isEnabled());
}

QTEST_MAIN(TestWait)
#include "test_wait.moc"
