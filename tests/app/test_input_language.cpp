// The input's language in the main window: Options.ini "Highlight Input" shows the selector with the
// bundled languages, opening a file picks its language, the selector changes it, and the conversions
// get the choice; off, the window is as it always was.
#include "app/Actions.h"
#include "app/InputLanguage.h"
#include "app/start.h"
#include "app/widgets/DCMemo.h"
#include "support_data.h"

#include <QAction>
#include <QComboBox>
#include <QTest>
#include <QToolBar>

using namespace qtestapp;
namespace fs = std::filesystem;

namespace {

// A window on a data folder whose Options.ini is written first.
struct TLanguageFixture {
  // Members are destroyed in reverse order, so the form goes first, while the folder, the boxes
  // and the dialogs that it was given pointers to still exist. Keep the form last.
  TDataCopy data;
  qapp::TRecordingMessageBoxes boxes;
  qapp::TScriptedFileDialogs dialogs;
  std::unique_ptr<qapp::TMainForm> form;
  explicit TLanguageFixture(const std::string& options) {
    data.Write("Options.ini", options);
    qapp::TMainFormSetup setup;
    setup.dataDir = data.Dir();
    setup.boxes = &boxes;
    setup.dialogs = &dialogs;
    setup.shellOpen = [](const std::string&) { return true; };
    form = std::make_unique<qapp::TMainForm>(std::move(setup));
  }
  void Open(const QString& file) {
    // The answer has to be queued first: the click asks the scripted dialog at once and returns
    // with the file already opened.
    dialogs.Answer(file);
    form->OpenFileClick();
  }
  QAction* SelectorAction() const {
    // Counts on the selector being the last action of this toolbar. The action is asked, not the
    // combo box, because the window is not shown here and a child of a hidden window reports
    // itself invisible anyway.
    return form->ToolBar(QStringLiteral("Single File Toolbar"))->actions().last();
  }
  std::string SchemeName() const { return form->DCMemo->SyntaxParser().SyntaxScheme().Name; }
};

} // namespace

class TestInputLanguage : public QObject {
  Q_OBJECT
private slots:
  void offKeepsTheSelectorHiddenAndTheInputPlain();
  void onPicksTheLanguageOfAFileAndTheSelectorChangesIt();
  void aSchemeThatDoesNotLoadIsShownAndTheInputStaysPlain();
};

void TestInputLanguage::offKeepsTheSelectorHiddenAndTheInputPlain() {
  for (const char* options : {"", "[General]\r\nHighlight Input=0\r\n"}) {
    TLanguageFixture f(options);
    QCOMPARE(f.form->LanguageSelector->count(), 0);
    QVERIFY(!f.SelectorAction()->isVisible());
    f.Open(f.data.Write("work/a.c", "int main(void) { return 0; }\n"));
    QCOMPARE(f.form->DCMemo->toPlainText(), QStringLiteral("int main(void) { return 0; }"));
    QCOMPARE(f.SchemeName(), std::string());
    QVERIFY(f.form->InputLanguage().Options().empty());
    QVERIFY(f.form->InputLanguage().Options(true).empty());
  }
}

void TestInputLanguage::onPicksTheLanguageOfAFileAndTheSelectorChangesIt() {
  TLanguageFixture f("[General]\r\nHighlight Input=1\r\n");
  QComboBox& selector = *f.form->LanguageSelector;
  QVERIFY(f.SelectorAction()->isVisible());
  QVERIFY(selector.count() >= 31);
  QCOMPARE(selector.itemText(0), QStringLiteral("Plain Text"));
  // findText gives -1 for a missing entry and 0 is Plain Text, so a real language has to be above
  // 0.
  QVERIFY(selector.findText("C++") > 0 && selector.findText("Markdown") > 0);

  // The name has no extension, so Python can only come from the content, here the interpreter
  // line.
  f.Open(f.data.Write("work/tool", "#!/usr/bin/env python3\ndef f():\n    return 1\n"));
  QCOMPARE(selector.currentText(), QStringLiteral("Python"));
  QCOMPARE(f.SchemeName(), std::string("Python"));
  qb::TSyntaxParser& parser = f.form->DCMemo->SyntaxParser();
  std::string attrs;
  parser.ParseLine("def f():", 0, attrs);
  QVERIFY(attrs[0] != attrs[3]); // the keyword is painted apart from the space
  // The plain call gives the language in use. With true the result is "auto", although Python is
  // selected.
  QCOMPARE(f.form->InputLanguage().Options().at("language"), std::string("Python"));
  QCOMPARE(f.form->InputLanguage().Options(true).at("language"), std::string("auto"));
  // The conversions of the input take its language: the keyword's blue is in the RTF.
  const fs::path rtf = f.data.Dir() / "work" / "tool.rtf";
  f.dialogs.Answer(QString::fromStdString(rtf.string()));
  f.form->Actions()["ConvertToRTF"]->trigger();
  QVERIFY2(ReadAll(rtf).find("\\red0\\green0\\blue255;") != std::string::npos, ReadAll(rtf).c_str());

  // Changing the index is enough: the scheme and the conversion options follow without opening the
  // file again.
  selector.setCurrentIndex(selector.findText("Bash"));
  QCOMPARE(f.SchemeName(), std::string("Bash"));
  QCOMPARE(f.form->InputLanguage().Options().at("language"), std::string("Bash"));

  // The Bash choice made by hand does not carry over to the next file. Nothing points to a
  // language here, so entry 0 comes back and the conversions get "none".
  f.Open(f.data.Write("work/notes.txt", "plain words\n"));
  QCOMPARE(selector.currentIndex(), 0);
  QCOMPARE(f.SchemeName(), std::string());
  QCOMPARE(f.form->InputLanguage().Options().at("language"), std::string("none"));
  QVERIFY(f.boxes.Shown().empty());
}

void TestInputLanguage::aSchemeThatDoesNotLoadIsShownAndTheInputStaysPlain() {
  TLanguageFixture f("[General]\r\nHighlight Input=1\r\n");
  f.data.Write("schemes/python.sch",
               "object SyntaxParser: TSyntaxParser\n  P.Name = 'x'\n  P.SyntaxVersion\nend\n");
  f.Open(f.data.Write("work/a.py", "x = 1\n"));
  QCOMPARE(f.boxes.Shown().size(), size_t(1));
  QVERIFY2(f.boxes.Shown()[0].text.contains("python.sch:4"), qPrintable(f.boxes.Shown()[0].text));
  QCOMPARE(f.SchemeName(), std::string());
  QCOMPARE(f.form->DCMemo->toPlainText(), QStringLiteral("x = 1"));
}

QTEST_MAIN(TestInputLanguage)
#include "test_input_language.moc"
