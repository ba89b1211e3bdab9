// The Single File tab's conversion commands in a window of their own (offscreen): dialogs,
// filters, names, questions and results; every format made from the editor has the bytes of
// quorbel-convert's output of the same file; the window stays responsive, Esc stops between pages
// and closing waits.
#include "app/Actions.h"
#include "app/ConversionCommands.h"
#include "app/FileDialogs.h"
#include "app/PreviewPage.h"
#include "app/widgets/DCMemo.h"
#include "app/widgets/MessageBoxes.h"
#include "convert/FormatTable.h"
#include "platform/base/public_unit.h"
#include "syntax/dcSyntax.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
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

// The window the commands work in: editors, output area, status bar, actions, and the doubles of
// the message boxes and file dialogs.
struct TWindow {
  QMainWindow window;
  TDCMemo* input = new TDCMemo;
  TDCMemo* output = new TDCMemo;
  QTabWidget* area = new QTabWidget;
  TActions actions{&window};
  TRecordingMessageBoxes boxes;
  TRecordingFileDialogs dialogs;
  qb::TSyntaxParser htmlParser;
  std::unique_ptr<TConversionCommands> commands;
  std::vector<TFormat> batches;

  TWindow() {
    input->setObjectName("DCMemo");
    output->setObjectName("DCMemo1");
    output->setReadOnly(true);
    htmlParser.LoadSchemeFile(qb::DataDir() / "html.sch");
    area->addTab(output, "&Output (HTML)");
    area->addTab(new QWidget, "&Preview");
    area->tabBar()->hide();
    window.setCentralWidget(new QWidget);
    auto* layout = new QVBoxLayout(window.centralWidget());
    layout->addWidget(input);
    layout->addWidget(area);
    TConversionHost host;
    host.window = &window;
    host.input = input;
    host.output = output;
    host.outputArea = area;
    host.statusBar = window.statusBar();
    host.actions = &actions;
    host.boxes = &boxes;
    host.dialogs = &dialogs;
    host.htmlParser = &htmlParser;
    host.runBatch = [this](TFormat f) { batches.push_back(f); };
    commands = std::make_unique<TConversionCommands>(host);
    commands->ConnectActions();
    window.resize(900, 700);
    window.show();
  }
  void Trigger(const char* command) { actions[command]->trigger(); }
};

} // namespace

class TestConversionCommands : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_{
      QDir(qEnvironmentVariable("QUORBEL_TEST_TMP", QDir::tempPath())).filePath("convcmd-XXXXXX")};
  QString data_;
  QString Path(const QString& name) const { return tmp_.filePath(name); }
  QString Data(const QString& name) const { return QDir(data_).filePath(name); }

  // quorbel-convert on the same file into a folder; its exit status.
  int Cli(const QString& format, const QString& file, const QString& outDir) {
    QProcess p;
    p.start(QStringLiteral(QUORBEL_BIN_DIR "/quorbel-convert"),
            {"--data", data_, "-q", "--to", format, "-o", outDir + "/", file});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
      qWarning() << p.readAllStandardError();
    return p.exitCode();
  }

private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    data_ = tmp_.filePath("data");
    fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", data_.toStdString(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    qputenv("QUORBEL_DATA", data_.toLocal8Bit());
    qputenv("SOURCE_DATE_EPOCH", "1700000000");
    qb::SetDataDirOverride(data_.toStdString());
    // A shell "open" that writes down what it was given.
    QDir().mkpath(Path("bin"));
    WriteAll(Path("bin/xdg-open"), "#!/bin/sh\necho \"$1\" >> \"" + Path("opened").toLocal8Bit() + "\"\n",
             true);
    qputenv("PATH", Path("bin").toLocal8Bit() + ":" + qgetenv("PATH"));
  }

  void init() { QFile::remove(Data("Options.ini")); }

  void everyDocumentFormatHasTheBytesOfTheCommandLine() {
    const QString file = Path("code.c");
    WriteAll(file, Source(120));
    TWindow w;
    w.input->LoadFromFile(file);
    QDir().mkpath(Path("gui"));
    QDir().mkpath(Path("cli"));
    for (const qconv::TFormatInfo& f : qconv::FormatTable()) {
      if (f.format == TFormat::HTML || f.format == TFormat::RTF || f.commandName.empty())
        continue;
      const QString cli = QString::fromUtf8(f.cliName.data(), f.cliName.size());
      w.dialogs.Answer(Path("gui/code"));
      w.Trigger(f.commandName.data());
      QCOMPARE(w.dialogs.Shown().back().filter, QString::fromUtf8(f.filter.data(), f.filter.size()));
      QVERIFY2(w.boxes.Shown().empty(), qPrintable(w.boxes.Shown().empty() ? "" : w.boxes.Shown()[0].text));
      QCOMPARE(Cli(cli, file, Path("cli")), 0);
      const QString ext = QString::fromUtf8(f.extension.data(), f.extension.size());
      const QString first = f.pageFiles ? "code1" + ext : "code" + ext;
      QVERIFY2(QFile::exists(Path("gui/" + first)), qPrintable(first));
      for (const QString& name : QDir(Path("cli")).entryList(QDir::Files)) {
        QVERIFY2(QFile::exists(Path("gui/" + name)), qPrintable(name));
        QVERIFY2(ReadAll(Path("gui/" + name)) == ReadAll(Path("cli/" + name)), qPrintable(name));
      }
      QVERIFY(!QFile::exists(Data("Printer/print.rtf")));
    }
    QVERIFY(!w.commands->Busy());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  void convertToHtmlShowsTheTidiedFileAndConvertFollowsTheSettings() {
    const QString file = Path("page.c");
    WriteAll(file, Source(8));
    TWindow w;
    w.input->LoadFromFile(file);
    w.Trigger("Convert");
    QVERIFY(w.dialogs.Shown().empty());
    QCOMPARE(&w.output->SyntaxParser(), &w.htmlParser);
    QCOMPARE(Cli("html", file, Path("clihtml")), 0);
    QCOMPARE(w.output->AnsiText(), ReadAll(Path("clihtml/page.html")).toStdString());
    QCOMPARE(ReadAll(Data("tdy.html")), ReadAll(Path("clihtml/page.html")));
    QVERIFY(!QFile::exists(Data("err.txt")));
    // The preview page holds the same file, and its tab is there for a person to choose.
    QVERIFY(w.area->tabBar()->isVisible());
    w.area->setCurrentWidget(w.commands->PreviewPage());
    QVERIFY(w.commands->PreviewPage()->toPlainText().contains("value_8"));

    // "Default Export Format" is read each time: 2 is RTF, 1 PDF, anything else HTML.
    const std::pair<const char*, TFormat> codes[] = {{"2", TFormat::RTF}, {"1", TFormat::PDF}};
    for (auto [code, format] : codes) {
      WriteAll(Data("Options.ini"), QByteArray("[General]\r\nDefault Export Format=") + code + "\r\n");
      w.Trigger("Convert");
      const std::string_view filter = qconv::FormatInfo(format).filter;
      QCOMPARE(w.dialogs.Shown().back().filter, QString::fromUtf8(filter.data(), filter.size()));
    }
    WriteAll(Data("Options.ini"), "[General]\r\nDefault Export Format=77\r\n");
    const std::size_t dialogs = w.dialogs.Shown().size();
    w.output->clear();
    w.Trigger("Convert");
    QCOMPARE(w.dialogs.Shown().size(), dialogs);
    QVERIFY(!w.output->document()->isEmpty());
  }

  void emptyInputShowsNoDialogAndStartsNoFormatter() {
    TWindow w;
    QFile::remove(Data("tdy.html"));
    for (const char* command : {"Convert", "ConvertToHTML", "ConvertToRTF", "ConvertToPDF", "ConvertToPNG",
                                "ConvertToExcel", "ConvertToSVG"})
      w.Trigger(command);
    QVERIFY(w.dialogs.Shown().empty());
    QVERIFY(w.boxes.Shown().empty());
    QVERIFY(!QFile::exists(Data("tdy.html")));
    QVERIFY(w.output->document()->isEmpty());
  }

  void multipleFilesTabHandsOverToTheBatch() {
    TWindow w;
    w.input->SetAnsiText("x\r\n");
    w.actions.ApplyTab(TTab::MultipleFiles);
    w.Trigger("ConvertToPDF");
    w.Trigger("ConvertToHTML");
    WriteAll(Data("Options.ini"), "[General]\r\nDefault Export Format=9\r\n");
    w.Trigger("Convert");
    QCOMPARE(w.batches, (std::vector<TFormat>{TFormat::PDF, TFormat::HTML, TFormat::Excel}));
    QVERIFY(w.dialogs.Shown().empty());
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
    const std::size_t before = w.dialogs.Shown().size();
    w.Trigger("ConvertToRTF");
    QCOMPARE(w.dialogs.Shown().size(), before + 2);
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
    QCOMPARE(w.dialogs.Shown().back().filter, QString::fromUtf8(qconv::kSaveOutputHtmlFilter.data()));
    QCOMPARE(ReadAll(Path("out/result.html")), QByteArray::fromStdString(w.output->AnsiText()));
    QVERIFY(ReadAll(Path("out/result.html")).contains("int&nbsp;a;"));

    // Text in the output with another parser: the text filter and ".txt".
    w.output->SetSyntaxParser(nullptr);
    w.dialogs.Answer(Path("out/notes"));
    w.Trigger("SaveOutput");
    QCOMPARE(w.dialogs.Shown().back().filter, QString::fromUtf8(qconv::kSaveOutputTextFilter.data()));
    QVERIFY(QFile::exists(Path("out/notes.txt")));

    // Nothing to convert and nothing in the output: no dialog.
    TWindow empty;
    empty.Trigger("SaveOutput");
    QVERIFY(empty.dialogs.Shown().empty());
  }

  void previewOpensTheTidiedFileOnlyWithOutput() {
    TWindow w;
    w.input->SetAnsiText("text\r\n");
    QFile::remove(Path("opened"));
    w.Trigger("Preview");
    QVERIFY2(!QFile::exists(Path("opened")), "an empty output editor previews nothing");
    w.Trigger("ConvertToHTML");
    w.Trigger("Preview");
    QTRY_VERIFY(QFile::exists(Path("opened")));
    QCOMPARE(ReadAll(Path("opened")).trimmed(), QFile::encodeName(Data("tdy.html")));
  }

  void aMissingReportLeavesTheOutputAndSaysSo() {
    TWindow w;
    w.input->SetAnsiText("x\r\n");
    w.output->SetAnsiText("before\r\n");
    const QString tidy = Data("tidy");
    QFile::rename(tidy, tidy + ".real");
    WriteAll(tidy, "#!/bin/sh\nexit 0\n", true);
    w.Trigger("ConvertToHTML");
    QFile::remove(tidy);
    QFile::link("/usr/bin/tidy", tidy);
    QFile::remove(tidy + ".real");
    QCOMPARE(w.output->AnsiText(), std::string("before\r\n"));
    QCOMPARE(w.boxes.Shown().size(), std::size_t(1));
    QVERIFY(w.boxes.Shown()[0].text.contains("without writing its report"));
  }

  void theWindowStaysResponsiveWhileTidyRuns() {
    TWindow w;
    w.input->SetAnsiText(Source(20).toStdString());
    const QString tidy = Data("tidy");
    QFile::remove(tidy);
    WriteAll(tidy, "#!/bin/sh\nsleep 1\nexec /usr/bin/tidy \"$@\"\n", true);
    int ticks = 0;
    bool disabled = true, hourglass = true;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, [&] {
      if (!w.commands->Busy())
        return;
      ++ticks;
      disabled = disabled && !w.actions["ConvertToPDF"]->isEnabled() && !w.actions["Convert"]->isEnabled();
      hourglass = hourglass && QApplication::overrideCursor() &&
                  QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      // A second conversion asked for meanwhile does nothing.
      w.commands->ConvertToDocument(TFormat::PDF);
    });
    timer.start();
    w.Trigger("ConvertToHTML");
    timer.stop();
    QFile::remove(tidy);
    QFile::link("/usr/bin/tidy", tidy);
    // The formatter is polled every 100 ms, and the window gets its turn each time.
    QVERIFY2(ticks >= 8, qPrintable(QString::number(ticks)));
    QVERIFY(disabled);
    QVERIFY(hourglass);
    QVERIFY(w.dialogs.Shown().empty());
    QVERIFY(w.output->AnsiText().find("value_20") != std::string::npos);
    QVERIFY(w.actions["ConvertToPDF"]->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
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
      auto* label = w.window.statusBar()->findChild<QLabel*>("ConversionProgress");
      if (!w.commands->Busy() || !label || !label->text().startsWith("Page ") || pressed)
        return;
      shown = label->text();
      pressed = true;
      w.window.close();
      QTest::keyClick(w.input, Qt::Key_Escape);
    });
    timer.start();
    w.dialogs.Answer(Path("stop/long"));
    w.Trigger("ConvertToPNG");
    timer.stop();
    QVERIFY(pressed);
    QVERIFY(shown.startsWith("Page "));
    QVERIFY2(QDir(Path("stop")).entryList(QDir::Files).isEmpty(), "no page of a stopped document stays");
    QVERIFY(w.window.statusBar()->currentMessage().startsWith("Stopped"));
    // The close asked for meanwhile comes once the command has ended.
    QTRY_VERIFY(!w.window.isVisible());
    QVERIFY(w.boxes.Shown().empty());
  }
};

QTEST_MAIN(TestConversionCommands)
#include "test_conversion_commands.moc"
