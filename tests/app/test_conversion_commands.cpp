// The Single File tab's conversion commands in a window of their own (offscreen): dialogs,
// filters, names, questions and results; every format made from the editor has the bytes of
// quorbel-convert's output of the same file; the window stays responsive, Esc stops between pages
// and closing waits.
#include "app/ConversionCommands.h"
#include "app/start.h"
#include "app/widgets/DCMemo.h"
#include "convert/FormatTable.h"
#include "support_data.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>

using namespace qapp;
using qconv::TFormat;
namespace fs = std::filesystem;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes, bool executable = false) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
  f.close();
  if (executable)
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QByteArray Source(int lines) {
  QByteArray text;
  for (int i = 1; i <= lines; ++i)
    text +=
        "int value_" + QByteArray::number(i) + " = " + QByteArray::number(i * 7) + "; /* <note> & \"q\" */\n";
  return text;
}

// The main window with its conversion commands, the doubles of its boxes and dialogs, and the
// batch runs it asked for.
struct TWindow : qtestapp::TFormFixture {
  TMainForm& form = *TFormFixture::form;
  TConversionCommands& commands = *form.findChild<TConversionCommands*>("ConversionCommands");
  TDCMemo* input = form.DCMemo;
  TDCMemo* output = form.DCMemo1;
  std::vector<TFormat> batches;

  TWindow() {
    commands.SetBatchRunner([this](TFormat f) { batches.push_back(f); });
    form.show();
  }
  // Hidden before it goes: the window's focus handler must not run while it is taken apart.
  ~TWindow() { form.hide(); }
  void Trigger(const char* command) { form.Actions()[command]->trigger(); }
  QString Data(const QString& name) const {
    return QDir(QString::fromStdString(data.Dir().string())).filePath(name);
  }
};

} // namespace

class TestConversionCommands : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_{
      QDir(qEnvironmentVariable("QUORBEL_TEST_TMP", QDir::tempPath())).filePath("convcmd-XXXXXX")};
  QString Path(const QString& name) const { return tmp_.filePath(name); }

  // quorbel-convert on the same file into a folder; its exit status.
  int Cli(const TWindow& w, const QString& format, const QString& file, const QString& outDir) {
    QProcess p;
    p.start(QStringLiteral(QUORBEL_BIN_DIR "/quorbel-convert"),
            {"--data", w.Data(""), "-q", "--to", format, "-o", outDir + "/", file});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
      qWarning() << p.readAllStandardError();
    return p.exitCode();
  }

private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    qputenv("SOURCE_DATE_EPOCH", "1700000000");
  }

  void everyFormatHasTheBytesOfTheCommandLine() {
    const QString file = Path("code.c");
    WriteAll(file, Source(120));
    TWindow w;
    w.input->LoadFromFile(file);
    QDir().mkpath(Path("gui"));
    QDir().mkpath(Path("cli"));
    for (const qconv::TFormatInfo& f : qconv::FormatTable()) {
      if (f.format == TFormat::HTML || f.commandName.empty()) // HTML: the test below
        continue;
      const QString cli = QString::fromUtf8(f.cliName.data(), f.cliName.size());
      w.dialogs.Answer(Path("gui/code"));
      w.Trigger(f.commandName.data());
      QCOMPARE(w.dialogs.Filters().back(), QString::fromUtf8(f.filter.data(), f.filter.size()));
      QVERIFY2(w.boxes.Shown().empty(), qPrintable(w.boxes.Shown().empty() ? "" : w.boxes.Shown()[0].text));
      QCOMPARE(Cli(w, cli, file, Path("cli")), 0);
      const QString ext = QString::fromUtf8(f.extension.data(), f.extension.size());
      const QString first = f.pageFiles ? "code1" + ext : "code" + ext;
      QVERIFY2(QFile::exists(Path("gui/" + first)), qPrintable(first));
      for (const QString& name : QDir(Path("cli")).entryList(QDir::Files)) {
        QVERIFY2(QFile::exists(Path("gui/" + name)), qPrintable(name));
        QVERIFY2(ReadAll(Path("gui/" + name)) == ReadAll(Path("cli/" + name)), qPrintable(name));
      }
      QVERIFY(!QFile::exists(w.Data("Printer/print.rtf")));
    }
    QVERIFY(!w.commands.Busy());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  void convertToHtmlShowsTheTidiedFileAndConvertFollowsTheSettings() {
    const QString file = Path("page.c");
    WriteAll(file, Source(8));
    TWindow w;
    w.input->LoadFromFile(file);
    w.Trigger("Convert");
    QVERIFY(w.dialogs.Filters().isEmpty());
    QCOMPARE(&w.output->SyntaxParser(), &w.form.SyntaxParser1);
    QCOMPARE(Cli(w, "html", file, Path("clihtml")), 0);
    QCOMPARE(w.output->AnsiText(), ReadAll(Path("clihtml/page.html")).toStdString());
    QCOMPARE(ReadAll(w.Data("tdy.html")), ReadAll(Path("clihtml/page.html")));
    QVERIFY(!QFile::exists(w.Data("err.txt")));
    // The preview page holds the same file, and its tab is there for a person to choose.
    QTabBar* tabs = w.commands.OutputTabs();
    QVERIFY(tabs && tabs->isVisible());
    QCOMPARE(tabs->tabText(1), QString("&Preview"));
    tabs->setCurrentIndex(1);
    QCOMPARE(w.form.OutputPages->currentWidget(), w.form.WebBrowser);
    QTRY_VERIFY(w.form.WebBrowser->toPlainText().contains("value_8"));
    tabs->setCurrentIndex(0);

    // "Default Export Format" is read each time: 2 is RTF, 1 PDF, anything else HTML.
    const std::pair<const char*, TFormat> codes[] = {{"2", TFormat::RTF}, {"1", TFormat::PDF}};
    for (auto [code, format] : codes) {
      WriteAll(w.Data("Options.ini"), QByteArray("[General]\r\nDefault Export Format=") + code + "\r\n");
      w.Trigger("Convert");
      const std::string_view filter = qconv::FormatInfo(format).filter;
      QCOMPARE(w.dialogs.Filters().back(), QString::fromUtf8(filter.data(), filter.size()));
    }
    WriteAll(w.Data("Options.ini"), "[General]\r\nDefault Export Format=77\r\n");
    const std::size_t dialogs = w.dialogs.Filters().size();
    w.output->clear();
    w.Trigger("Convert");
    QCOMPARE(w.dialogs.Filters().size(), dialogs);
    QVERIFY(!w.output->document()->isEmpty());
  }

  void emptyInputShowsNoDialogAndStartsNoFormatter() {
    TWindow w;
    QFile::remove(w.Data("tdy.html"));
    for (const char* command : {"Convert", "ConvertToHTML", "ConvertToRTF", "ConvertToPDF", "ConvertToPNG",
                                "ConvertToExcel", "ConvertToSVG"})
      w.Trigger(command);
    QVERIFY(w.dialogs.Filters().isEmpty());
    QVERIFY(w.boxes.Shown().empty());
    QVERIFY(!QFile::exists(w.Data("tdy.html")));
    QVERIFY(w.output->document()->isEmpty());
  }

  void multipleFilesTabHandsOverToTheBatch() {
    TWindow w;
    w.input->SetAnsiText("x\r\n");
    w.form.PageControl->setCurrentIndex(1);
    w.Trigger("ConvertToPDF");
    w.Trigger("ConvertToHTML");
    WriteAll(w.Data("Options.ini"), "[General]\r\nDefault Export Format=9\r\n");
    w.Trigger("Convert");
    QCOMPARE(w.batches, (std::vector<TFormat>{TFormat::PDF, TFormat::HTML, TFormat::Excel}));
    QVERIFY(w.dialogs.Filters().isEmpty());
  }

  void rtfNamesExtensionsAndTheOverwriteQuestionForTheNamesWritten() {
    TWindow w;
    w.input->SetAnsiText(Source(5).toStdString());
    QDir().mkpath(Path("rtf"));
    // No extension: ".rtf" is added; ".doc" is kept and holds RTF.
    w.dialogs.Answer(Path("rtf/letter"));
    w.Trigger("ConvertToRTF");
    QVERIFY(ReadAll(Path("rtf/letter.rtf")).startsWith("{\\rtf1"));
    w.dialogs.Answer(Path("rtf/memo.doc"));
    w.Trigger("ConvertToRTF");
    QVERIFY(ReadAll(Path("rtf/memo.doc")).startsWith("{\\rtf1"));
    QVERIFY(w.boxes.Shown().empty());

    // "letter" again: the question names letter.rtf; No shows the dialog again, a cancel ends.
    WriteAll(Path("rtf/letter.rtf"), "older");
    w.dialogs.Answer(Path("rtf/letter"));
    w.boxes.Answer(QMessageBox::No);
    const std::size_t before = w.dialogs.Filters().size();
    w.Trigger("ConvertToRTF");
    QCOMPARE(w.dialogs.Filters().size(), before + 2);
    QCOMPARE(w.boxes.Captions(), QStringList{"Confirm Save As"});
    QVERIFY(w.boxes.Shown()[0].text.contains(Path("rtf/letter.rtf")));
    QCOMPARE(w.boxes.Shown()[0].defaultButton, QMessageBox::No);
    QCOMPARE(ReadAll(Path("rtf/letter.rtf")), QByteArray("older"));

    // A PDF named "doc.txt" writes doc.pdf: that is the file asked about; Yes replaces it.
    w.boxes.Clear();
    WriteAll(Path("rtf/doc.txt"), "mine");
    w.dialogs.Answer(Path("rtf/doc.txt"));
    w.Trigger("ConvertToPDF");
    QVERIFY(w.boxes.Shown().empty());
    QVERIFY(ReadAll(Path("rtf/doc.pdf")).startsWith("%PDF-1.4"));
    QCOMPARE(ReadAll(Path("rtf/doc.txt")), QByteArray("mine"));
    w.dialogs.Answer(Path("rtf/doc.txt"));
    w.boxes.Answer(QMessageBox::Yes);
    w.Trigger("ConvertToPDF");
    QCOMPARE(w.boxes.Shown().size(), std::size_t(1));
    QVERIFY(w.boxes.Shown()[0].text.contains(Path("rtf/doc.pdf")));

    // Page files: "pic" writes pic1.png, pic2.png ...: asked about those already there.
    w.boxes.Clear();
    WriteAll(Path("rtf/pic1.png"), "old");
    WriteAll(Path("rtf/pic2.png"), "old");
    w.dialogs.Answer(Path("rtf/pic"));
    w.Trigger("ConvertToPNG");
    QCOMPARE(w.boxes.Shown().size(), std::size_t(1));
    QVERIFY(w.boxes.Shown()[0].text.contains(Path("rtf/pic1.png") + " and 1 more files"));
    QCOMPARE(ReadAll(Path("rtf/pic1.png")), QByteArray("old"));
  }

  void saveOutputConvertsFirstAndOffersTheFilterOfTheOutput() {
    TWindow w;
    w.input->SetAnsiText("int a;\r\n");
    QDir().mkpath(Path("out"));
    w.dialogs.Answer(Path("out/result"));
    w.Trigger("SaveOutput");
    QCOMPARE(w.dialogs.Filters().back(), QString::fromUtf8(qconv::kSaveOutputHtmlFilter.data()));
    QCOMPARE(ReadAll(Path("out/result.html")), QByteArray::fromStdString(w.output->AnsiText()));
    QVERIFY(ReadAll(Path("out/result.html")).contains("int&nbsp;a;"));

    // Text in the output with another parser: the text filter and ".txt".
    w.output->SetSyntaxParser(nullptr);
    w.dialogs.Answer(Path("out/notes"));
    w.Trigger("SaveOutput");
    QCOMPARE(w.dialogs.Filters().back(), QString::fromUtf8(qconv::kSaveOutputTextFilter.data()));
    QVERIFY(QFile::exists(Path("out/notes.txt")));

    // Nothing to convert and nothing in the output: no dialog.
    TWindow empty;
    empty.Trigger("SaveOutput");
    QVERIFY(empty.dialogs.Filters().isEmpty());
  }

  void previewOpensTheTidiedFileOnlyWithOutput() {
    TWindow w;
    w.input->SetAnsiText("text\r\n");
    w.Trigger("Preview");
    QVERIFY2(w.opened.empty(), "an empty output editor previews nothing");
    w.Trigger("ConvertToHTML");
    w.Trigger("Preview");
    QCOMPARE(w.opened, std::vector<std::string>{(w.data.Dir() / "tdy.html").string()});
  }

  void aMissingReportLeavesTheOutputAndSaysSo() {
    TWindow w;
    w.input->SetAnsiText("x\r\n");
    w.output->SetAnsiText("before\r\n");
    const QString tidy = w.Data("tidy");
    QFile::rename(tidy, tidy + ".real");
    WriteAll(tidy, "#!/bin/sh\nexit 0\n", true);
    w.Trigger("ConvertToHTML");
    QFile::remove(tidy);
    QFile::link("/usr/bin/tidy", tidy);
    QFile::remove(tidy + ".real");
    QCOMPARE(w.output->AnsiText(), std::string("before\r\n"));
    QCOMPARE(w.boxes.Shown().size(), std::size_t(1));
    QVERIFY(w.boxes.Shown()[0].text.contains("without writing its report"));
    // The status bar does not go on saying HTML Tidy is at work, nor after a failure of the writer.
    auto* status = w.form.statusBar()->findChild<QLabel*>("ConversionProgress");
    QCOMPARE(status->text(), QStringLiteral("Not converted: the output was left as it was"));
    QFile::remove(w.Data("tdy.html"));
    QDir().mkpath(w.Data("tdy.html"));
    status->clear();
    w.Trigger("ConvertToHTML");
    QCOMPARE(w.boxes.Shown().size(), std::size_t(2));
    QCOMPARE(status->text(), QStringLiteral("Not converted"));
    QCOMPARE(w.output->AnsiText(), std::string("before\r\n"));
  }

  void theWindowStaysResponsiveWhileTidyRuns() {
    TWindow w;
    w.input->SetAnsiText(Source(20).toStdString());
    const QString tidy = w.Data("tidy");
    QFile::remove(tidy);
    WriteAll(tidy, "#!/bin/sh\nsleep 1\nexec /usr/bin/tidy \"$@\"\n", true);
    int ticks = 0;
    bool disabled = true, hourglass = true, stopOffered = false;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, [&] {
      if (!w.commands.Busy())
        return;
      ++ticks;
      // HTML Tidy is not stopped halfway: no Stop button, and Esc does not claim to stop it.
      const auto* stop = w.form.statusBar()->findChild<QWidget*>("StopConversion");
      stopOffered = stopOffered || (stop && stop->isVisible());
      if (ticks == 3)
        QTest::keyClick(w.input, Qt::Key_Escape);
      disabled = disabled && !w.form.Actions()["ConvertToPDF"]->isEnabled() &&
                 !w.form.Actions()["Convert"]->isEnabled() && !w.form.Actions()["Options"]->isEnabled();
      hourglass = hourglass && QApplication::overrideCursor() &&
                  QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      // A second conversion asked for meanwhile does nothing.
      w.commands.ConvertToDocument(TFormat::PDF);
    });
    timer.start();
    w.Trigger("ConvertToHTML");
    timer.stop();
    QFile::remove(tidy);
    QFile::link("/usr/bin/tidy", tidy);
    // The formatter is polled every 100 ms, and the window gets its turn each time.
    QVERIFY2(ticks >= 8, qPrintable(QString::number(ticks)));
    QVERIFY(!stopOffered);
    QCOMPARE(w.form.statusBar()->findChild<QLabel*>("ConversionProgress")->text(),
             QStringLiteral("Converted to HTML"));
    QVERIFY(w.form.isVisible()); // Esc meanwhile did not send the window to the tray
    QVERIFY(disabled);
    QVERIFY(hourglass);
    QVERIFY(w.dialogs.Filters().isEmpty());
    QVERIFY(w.output->AnsiText().find("value_20") != std::string::npos);
    QVERIFY(w.form.Actions()["ConvertToPDF"]->isEnabled());
    QVERIFY(w.form.Actions()["Options"]->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  void setupDialogsComeFromTheWindowAndKeepTheirEsc() {
    // "Show Setup Dialog" on: the Single File tab's PDF asks the window's dialogs before the document.
    struct TDialogs : qb::TgtDialogProvider {
      std::function<int()> show;
      int ShowSetupDialog(qb::TgtCustomDocumentEngine&) override { return show(); }
    } dialogs;
    TWindow w;
    w.commands.SetDialogProvider(&dialogs);
    WriteAll(w.Data("Options.ini"), "[General]\r\nShow Setup Dialog=1\r\n");
    w.input->SetAnsiText(Source(10).toStdString());
    QDir().mkpath(Path("setup"));
    bool arrow = false;
    dialogs.show = [&] {
      arrow = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::ArrowCursor;
      // Esc in a dialog is the dialog's: it does not stop the conversion.
      QDialog box(&w.form);
      QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Escape); });
      box.exec();
      return qb::mrCancel;
    };
    w.dialogs.Answer(Path("setup/cancelled"));
    w.Trigger("ConvertToPDF");
    QVERIFY(arrow);
    QVERIFY(!QFile::exists(Path("setup/cancelled.pdf")));
    QVERIFY(w.boxes.Shown().empty());
    dialogs.show = [] { return qb::mrOk; };
    w.dialogs.Answer(Path("setup/done"));
    w.Trigger("ConvertToPDF");
    QVERIFY(ReadAll(Path("setup/done.pdf")).startsWith("%PDF-1.4"));
  }

  void escapeStopsBetweenPagesAndClosingWaits() {
    TWindow w;
    w.input->SetAnsiText(Source(3000).toStdString());
    QDir().mkpath(Path("stop"));
    bool pressed = false;
    QString shown;
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, [&] {
      auto* label = w.form.statusBar()->findChild<QLabel*>("ConversionProgress");
      if (!w.commands.Busy() || !label || !label->text().startsWith("Page ") || pressed)
        return;
      shown = label->text();
      pressed = true;
      w.form.close();
      QTest::keyClick(w.input, Qt::Key_Escape);
    });
    timer.start();
    w.dialogs.Answer(Path("stop/long"));
    w.Trigger("ConvertToPNG");
    timer.stop();
    QVERIFY(pressed);
    QVERIFY(shown.startsWith("Page "));
    QVERIFY2(QDir(Path("stop")).entryList(QDir::Files).isEmpty(), "no page of a stopped document stays");
    QVERIFY(w.form.statusBar()->findChild<QLabel*>("ConversionProgress")->text().startsWith("Stopped"));
    // The close asked for meanwhile comes once the command has ended.
    QTRY_VERIFY(!w.form.isVisible());
    QVERIFY(w.boxes.Shown().empty());
  }
};

QTEST_MAIN(TestConversionCommands)
#include "test_conversion_commands.moc"
