// The main window on the offscreen platform: start-up, titles, the menus and keys of each tab, the
// edit commands' pane rule, and the file and clipboard commands with their questions.
#include "app/Printing.h"
#include "app/start.h"
#include "app/widgets/DCMemo.h"
#include "support_data.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <map>
#include <set>

using namespace qtestapp;
namespace fs = std::filesystem;
using QMB = QMessageBox;

namespace {

// The title without an open file. An open file adds " - [path]" to it, and the error boxes use it
// as their caption.
const QString kTitle = QStringLiteral("Quorbel v1.0.0");

// Flattens a menu to its texts in order, with "|" for a separator, so one comparison covers
// entries, order and grouping. The ampersands of the access keys are kept and compared too.
QStringList Items(QMenu* menu) {
  QStringList items;
  for (QAction* a : menu->actions())
    items << (a->isSeparator() ? QStringLiteral("|") : a->text());
  return items;
}

// Counts the triggers of a command that has no handler in this window.
int Count(QSignalSpy& spy) {
  return static_cast<int>(spy.count());
}

} // namespace

// Every test builds its own fixture, so the data folder, the queued answers and the recorded boxes
// do not pass from one test to the next. A slot ending in _data supplies the rows for the slot of
// the same name.
class TestMainForm : public QObject {
  Q_OBJECT
private slots:
  void startsWithTitleMenusAndHiddenParts();
  void schemeFailureEndsStartUp();
  void hotKeysFileSetsConvertShortcuts();
  void commandLine_data();
  void commandLine();
  void eachTabGivesEveryKeyOneOwner();
  void tabChangeSwapsMenusAndToolbar();
  void pressedKeysReachTheirOwner();
  void outputRefusesEditsWithReadOnlyBox();
  void editGroupFollowsFocus();
  void pasteFromClipboard_data();
  void pasteFromClipboard();
  void closeFileSavesAndKeepsPreviewFile();
  void closingTheWindowAsksAboutModifiedInput_data();
  void closingTheWindowAsksAboutModifiedInput();
  void openFileAsksBeforeReplacingModifiedText();
  void toogleFocusSwapsPanes();
  void layoutIsSavedAndRestored();
  void helpCommandsOpenAddresses();
  void statusBarShowsHintAndKeys();
};

void TestMainForm::startsWithTitleMenusAndHiddenParts() {
  TFormFixture f;
  auto& form = *f.form;
  QCOMPARE(form.windowTitle(), kTitle);
  QVERIFY(f.boxes.Shown().empty());
  QStringList menus;
  for (QAction* a : form.menuBar()->actions())
    menus << a->text();
  // The order of the menus is checked here, because the map below is sorted by title and its loop
  // can only compare what each menu holds.
  QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Single File", "&Multiple Files", "&Tools", "&Help"}));
  const std::map<QString, QStringList> items = {
      {"&File",
       {"Con&vert", "&Indent", "|", "Page Se&tup", "Print P&review", "&Print", "&Toogle Focus", "|",
        "&Minimize To SystemTray", "&Close File", "E&xit"}},
      {"&Edit",
       {"&Undo", "&Redo", "|", "C&ut", "&Copy", "&Paste", "|", "&Select All", "|", "&Delete", "|", "&Find",
        "Find &Next", "|", "&Replace"}},
      {"&Single File", {"&Open File", "&Paste From Clipboard", "|", "&Save Output"}},
      {"&Multiple Files", {"&Add File(s)", "&Delete File(s)", "|", "&Edit Selected Item"}},
      {"&Tools", {"&Options", "&Editor Options", "Code &Formatting Options"}},
      {"&Help", {"Quorbel &Home Page", "&Check For Updates", "Technical &Support", "|", "&About"}},
  };
  for (const auto& [menu, expected] : items)
    QCOMPARE(Items(form.Menu(menu)), expected);
  QCOMPARE(Items(form.findChild<QMenu*>("ConvertDropDown")),
           (QStringList{"Convert To &HTML", "Convert To &PDF", "Convert To &RTF", "Convert To &Lotus", "|",
                        "Convert To &Bitmap", "Convert To &PNG", "Convert To &JPG", "|", "Convert To &SVG",
                        "|", "Convert To &QuattroPro", "Convert To &Excel"}));
  QCOMPARE(Items(form.findChild<QMenu*>("PrintDropDown")),
           (QStringList{"Print P&review", "Page Se&tup", "&Print"}));
  QVERIFY(form.Actions()["ConvertToHTML"]->font().bold());
  // The indent group and the language selector are hidden; the selector is empty.
  for (const char* name : {"Indent", "CodeFormattingOptions", "IndentConfigurations"})
    QVERIFY(!form.Actions()[name]->isVisible());
  QCOMPARE(form.LanguageSelector->count(), 0);
  // Until the window is shown every child reports itself invisible, so the selector check would
  // pass without proving anything.
  form.show();
  QVERIFY(!form.LanguageSelector->isVisible());
  QVERIFY(form.DCMemo1->isReadOnly());
  QVERIFY(!form.DCMemo->isReadOnly());
  QCOMPARE(form.PageControl->tabText(0), QStringLiteral("Sin&gle File"));
  QCOMPARE(form.PageControl->tabText(1), QStringLiteral("M&ultiple Files"));
  QCOMPARE(form.PageControl->tabPosition(), QTabWidget::South);
  // The output editor paints with the HTML scheme loaded at start-up.
  QVERIFY(form.SyntaxParser1.SyntaxScheme().SyntaxBlocks.Count() > 1);
}

// Passing false gives a start without a usable html.sch. The failure does not leave the
// constructor as an exception: it ends in one critical box and the form object remains usable.
void TestMainForm::schemeFailureEndsStartUp() {
  TFormFixture f({}, false);
  f.data.Write("HotKeys.ini", "[HotKeys]\r\nConvertToPDF=Shift+Ctrl+P\r\n");
  TFormFixture g({}, false);
  // The error box names the missing scheme; the window is there, the later steps did not run.
  for (TFormFixture* x : {&f, &g}) {
    QCOMPARE(x->boxes.Shown().size(), std::size_t(1));
    QCOMPARE(x->boxes.Shown()[0].icon, QMB::Critical);
    QCOMPARE(x->boxes.Shown()[0].caption, kTitle);
    QVERIFY2(x->boxes.Shown()[0].text.contains("html.sch"), qPrintable(x->boxes.Shown()[0].text));
    // The timer is the one that runs the command line, as the wait in commandLine shows, and a key
    // of 0 means that none was read from the options.
    QVERIFY(!x->form->Timer.isActive());
    QCOMPARE(x->form->ActivationHotKey, qb::TShortCut(0));
  }
}

void TestMainForm::hotKeysFileSetsConvertShortcuts() {
  TFormFixture f;
  // A window writes its layout when it is destroyed, so the first one ends before the settings are
  // put in place and the second one starts on the same folder.
  f.form.reset();
  // Three cases: an empty value keeps the built-in key (F5), a valid text replaces it, and a text
  // that does not parse leaves the command without a key.
  f.data.Write("HotKeys.ini",
               "[HotKeys]\r\nConvertToHTML=\r\nConvertToPDF=Shift+Ctrl+P\r\nConvertToPNG=Foo+Q\r\n");
  f.data.Write("Options.ini", "[General]\r\nActivation HotKey=Ctrl+Alt+Q\r\nStart Minimized=1\r\n");
  qapp::TMainFormSetup setup{f.data.Dir(), {}, &f.boxes, &f.dialogs, {}};
  qapp::TMainForm form(setup);
  QCOMPARE(form.Actions().Shortcuts("ConvertToPDF"), QList<QKeySequence>{QKeySequence("Ctrl+Shift+P")});
  QCOMPARE(form.Actions().Shortcuts("ConvertToHTML"), QList<QKeySequence>{QKeySequence(Qt::Key_F5)});
  QVERIFY(form.Actions().Shortcuts("ConvertToPNG").isEmpty());
  // A key set in HotKeys.ini wins over another command's built-in key.
  QCOMPARE(form.Actions()["ConvertToPDF"]->shortcut(), QKeySequence("Ctrl+Shift+P"));
  // Page Setup is the command that gives way: Ctrl+Shift+P now belongs to ConvertToPDF, and one
  // key may not have two owners.
  QVERIFY(form.Actions()["PageSetup"]->shortcut().isEmpty());
  // The low byte 0x51 is the letter Q and the 0xC000 above it is Ctrl and Alt together. The
  // convert key is not in the file, so it keeps its default.
  QCOMPARE(form.ActivationHotKey, qb::TShortCut(0xC051));
  QCOMPARE(form.ConvertHotKey, qb::TextToHotKey("Alt+*", true));
  QVERIFY(form.windowState() & Qt::WindowMinimized);
}

// The arguments are a marker, an action and a file. The names starting with @ stand for paths that
// exist only once the test has made its folder.
void TestMainForm::commandLine_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<bool>("loaded");
  QTest::addColumn<QString>("runs");
  QTest::newRow("print") << QStringList{"x", "Print", "@full"} << true << "PrintPreview";
  QTest::newRow("print any case") << QStringList{" x ", "pRINT", "@full"} << true << "PrintPreview";
  QTest::newRow("indent") << QStringList{"x", "Indent", "@full"} << true << "Indent";
  // An action that is neither Print nor Indent is not an error: the file is loaded and converted.
  QTest::newRow("other action converts") << QStringList{"x", "Tidy", "@full"} << true << "Convert";
  // The marker IDE in any case switches the command line off, even with a valid action and file
  // after it.
  QTest::newRow("IDE") << QStringList{"IDE", "Print", "@full"} << false << "";
  QTest::newRow("ide in any case") << QStringList{"iDe", "Print", "@full"} << false << "";
  QTest::newRow("no marker") << QStringList{} << false << "";
  QTest::newRow("missing file") << QStringList{"x", "Print", "@missing"} << false << "";
  QTest::newRow("empty file loads, runs nothing") << QStringList{"x", "Print", "@empty"} << true << "";
}

void TestMainForm::commandLine() {
  QFETCH(QStringList, args);
  QFETCH(bool, loaded);
  QFETCH(QString, runs);
  TDataCopy files;
  const QString full = files.Write("in/code.txt", "int x;\r\nint y;\r\n");
  const QString empty = files.Write("in/empty.txt", "");
  // The missing file is the full path with ".gone" added, so its folder exists and only the file
  // does not.
  for (QString& a : args)
    a.replace("@full", full).replace("@empty", empty).replace("@missing", full + ".gone");
  TFormFixture f(args);
  // The constructor only starts the timer, and the command runs once events are processed. That
  // leaves time to attach the spies and to replace the preview dialog, so no event loop may run
  // before both are done.
  std::map<QString, std::unique_ptr<QSignalSpy>> spies;
  for (const char* name : {"PrintPreview", "Indent", "Convert"})
    spies[name] = std::make_unique<QSignalSpy>(f.form->Actions()[name], &QAction::triggered);
  // Print Preview prints the focused editor: the loaded file has to be the one it shows.
  int previews = 0;
  // The replacement also keeps a modal preview from blocking the test.
  f.form->Printing->previewDialog = [&](QPrinter&, QWidget*, const std::function<void(QPrinter*)>&) {
    ++previews;
  };
  // A stopped timer alone is not enough for the counts: the short wait lets events that are still
  // queued run, so that a second, unwanted trigger would be seen.
  QTRY_VERIFY(!f.form->Timer.isActive());
  QTest::qWait(5);
  // value() gives an empty string when the index is out of range, which covers the row without
  // arguments. The expected name is trimmed.
  const QString file = args.value(2).trimmed();
  QCOMPARE(f.form->windowTitle(), loaded ? kTitle + " - [" + file + "]" : kTitle);
  QCOMPARE(f.form->CurrentFile(), loaded ? file : QString());
  // Checks all three commands for each row, so running the right one together with another one
  // fails as well.
  for (auto& [name, spy] : spies)
    QCOMPARE(Count(*spy), name == runs ? 1 : 0);
  QCOMPARE(previews, runs == "PrintPreview" ? 1 : 0);
  QVERIFY(f.boxes.Shown().empty());
}

void TestMainForm::eachTabGivesEveryKeyOneOwner() {
  TFormFixture f;
  auto& form = *f.form;
  // An empty owner means that no command holds the key on that tab. Ctrl+S and Del change hands
  // between the tabs, while F5 and F4 stay with the same command.
  const std::map<QString, std::pair<QString, QString>> owners = {
      // key: owner on Single File, owner on Multiple Files
      {"F5", {"Convert", "Convert"}},
      {"Ctrl+S", {"SaveOutput", "SaveProject"}},
      {"Del", {"Delete", "DeleteFiles"}},
      {"Ctrl+A", {"SelectAll", "SelectAll"}},
      {"Ins", {"", "AddFiles"}},
      {"Ctrl+Shift+O", {"OpenFile", ""}},
      {"F4", {"ToogleFocus", "ToogleFocus"}},
      {"Ctrl+N", {"NewProject", "NewProject"}},
      {"Esc", {"MinimizeToTray", "MinimizeToTray"}},
  };
  // When two enabled actions share a key, Qt treats it as ambiguous and triggers neither, so each
  // tab has to hand out a key once. The map is new for each tab because the owners change with it.
  for (int tab : {0, 1}) {
    form.PageControl->setCurrentIndex(tab);
    std::map<QKeySequence, QString> seen;
    for (QAction* a : form.Actions().All())
      for (const QKeySequence& k : a->shortcuts()) {
        QVERIFY2(!seen.count(k), qPrintable(k.toString() + " twice on tab " + QString::number(tab)));
        seen[k] = a->objectName();
      }
    for (const auto& [key, who] : owners) {
      const QString expected = tab == 0 ? who.first : who.second;
      const auto it = seen.find(QKeySequence(key));
      QCOMPARE(it == seen.end() ? QString() : it->second, expected);
    }
  }
}

void TestMainForm::tabChangeSwapsMenusAndToolbar() {
  TFormFixture f;
  auto& form = *f.form;
  form.show();
  // Asks the menu's action, since a QMenu itself is only visible while it is popped up.
  auto visible = [&](const char* menu) { return form.Menu(menu)->menuAction()->isVisible(); };
  QVERIFY(visible("&Single File") && visible("&Edit") && !visible("&Multiple Files"));
  QVERIFY(form.ToolBar("Edit Toolbar")->isVisible());
  form.PageControl->setCurrentIndex(1);
  QVERIFY(!visible("&Single File") && !visible("&Edit") && visible("&Multiple Files"));
  QVERIFY(!form.ToolBar("Edit Toolbar")->isVisible());
  QVERIFY(form.ToolBar("Standard Toolbar")->isVisible());
  // Open File does nothing on this tab.
  form.OpenFileClick();
  // The dialogs record the filter of each request, so an empty list shows that no file was asked
  // for.
  QVERIFY(f.dialogs.Filters().isEmpty());
  // Going back has to restore what the first change hid, not only hide the other tab's menu.
  form.PageControl->setCurrentIndex(0);
  QVERIFY(visible("&Edit") && form.ToolBar("Edit Toolbar")->isVisible());
}

void TestMainForm::pressedKeysReachTheirOwner() {
  TFormFixture f;
  auto& form = *f.form;
  struct TPress {
    int tab;
    QWidget* target;
    QKeySequence key;
    QString fires;
  };
  const std::vector<TPress> presses = {
      {0, form.DCMemo, QKeySequence(Qt::Key_F5), "Convert"},
      {0, form.DCMemo, QKeySequence("Ctrl+S"), "SaveOutput"},
      {0, form.DCMemo1, QKeySequence("Ctrl+Shift+O"), "OpenFile"},
      {1, form.ListBox, QKeySequence(Qt::Key_Delete), "DeleteFiles"},
      {1, form.ListBox, QKeySequence("Ctrl+S"), "SaveProject"},
      {1, form.ListBox, QKeySequence(Qt::Key_Insert), "AddFiles"},
      {1, form.ListBox, QKeySequence(Qt::Key_F5), "Convert"},
  };
  // The presses share one window, so each one sets both the tab and the focus itself and does not
  // depend on the press before it.
  for (const TPress& p : presses) {
    form.PageControl->setCurrentIndex(p.tab);
    f.Focus(p.target);
    std::map<QString, int> fired;
    std::vector<QMetaObject::Connection> links;
    // Listens to every command, not just the expected one. The links are cut after each press
    // because they refer to the map of this round, which is gone in the next.
    for (QAction* a : form.Actions().All())
      links.push_back(connect(a, &QAction::triggered, [&fired, a] { ++fired[a->objectName()]; }));
    QTest::keySequence(p.target, p.key);
    for (const auto& l : links)
      disconnect(l);
    // Comparing the whole map demands one trigger of one command: a second command, a double
    // trigger or none at all fails.
    QCOMPARE(fired, (std::map<QString, int>{{p.fires, 1}}));
  }
}

void TestMainForm::outputRefusesEditsWithReadOnlyBox() {
  TFormFixture f;
  auto& form = *f.form;
  form.DCMemo1->setPlainText("<html></html>");
  QApplication::clipboard()->setText("before");
  // The edit commands pick their editor by focus, so this line decides that Copy below means the
  // output.
  f.Focus(form.DCMemo1);
  form.DCMemo1->selectAll();
  form.Actions()["Copy"]->trigger();
  // The key goes to the command too, not to the editor's own copy.
  QTest::keyClick(form.DCMemo1, Qt::Key_C, Qt::ControlModifier);
  // One box is from the triggered command and one from the key. A single box would mean that the
  // editor had handled Ctrl+C itself.
  QCOMPARE(f.boxes.Captions(), (QStringList{"Output is read-only!", "Output is read-only!"}));
  const qapp::TMessage& m = f.boxes.Shown()[0];
  QCOMPARE(m.icon, QMB::Information);
  QCOMPARE(m.buttons, QMB::StandardButtons(QMB::Ok));
  QCOMPARE(m.text,
           QStringLiteral("The Output Panel's editor is read-only.\r\n\r\nThe Quorbel is not an IDE/Editor."
                          "\r\n\r\nAfter indenting your code (or converting it to html), you should save "
                          "it and then open it in your favorite IDE/editor."));
  // Both attempts left the clipboard alone, so the box comes instead of the copy and not after it.
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
  // Select All works on the output editor.
  f.boxes.Clear();
  // Drops the selection made earlier, so that the selected text below can only come from the
  // command.
  form.DCMemo1->moveCursor(QTextCursor::Start);
  form.Actions()["SelectAll"]->trigger();
  QCOMPARE(form.DCMemo1->textCursor().selectedText(), QStringLiteral("<html></html>"));
  QVERIFY(f.boxes.Shown().empty());
  // On the input editor the same commands act.
  f.Focus(form.DCMemo);
  form.DCMemo->setPlainText("abc");
  form.DCMemo->selectAll();
  form.Actions()["Copy"]->trigger();
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("abc"));
  form.Actions()["Delete"]->trigger();
  QCOMPARE(form.DCMemo->toPlainText(), QString());
  // The deletion went through the editor's undo history, so one Undo brings the whole selection
  // back.
  form.Actions()["Undo"]->trigger();
  QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("abc"));
  // The Del key without a selection still deletes the next character there.
  form.DCMemo->moveCursor(QTextCursor::Start);
  QTest::keyClick(form.DCMemo, Qt::Key_Delete);
  QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("bc"));
  QVERIFY(f.boxes.Shown().empty());
}

void TestMainForm::editGroupFollowsFocus() {
  TFormFixture f;
  auto& form = *f.form;
  // These commands change text, so they are enabled only while the input editor has the focus.
  const char* group[] = {"Undo", "Redo", "Cut", "Paste", "Delete", "Replace"};
  // The window opens with the caret in the input editor: typing and pasting go there at once.
  form.show();
  // A focus widget is reported only for the active window, so the window has to be active before
  // the focus is checked.
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTRY_COMPARE(QApplication::focusWidget(), form.DCMemo);
  f.Focus(form.DCMemo1);
  for (const char* name : group)
    QVERIFY2(!form.Actions()[name]->isEnabled(), name);
  // Copy stays enabled on the output although it is refused there: a disabled action would not be
  // triggered, and the box that explains the refusal would not appear.
  for (const char* name : {"Copy", "SelectAll", "Find", "FindNext"})
    QVERIFY2(form.Actions()[name]->isEnabled(), name);
  // Still off while neither editor has the focus.
  form.PageControl->setCurrentIndex(1);
  f.Focus(form.ListBox);
  QVERIFY(!form.Actions()["Undo"]->isEnabled());
  form.PageControl->setCurrentIndex(0);
  f.Focus(form.DCMemo);
  for (const char* name : group)
    QVERIFY2(form.Actions()[name]->isEnabled(), name);
}

// Each row lists the answers in the order the questions come. For a modified text, Yes to clearing
// leads to the save question, and No there leads to a second save question when the file is
// closed.
void TestMainForm::pasteFromClipboard_data() {
  QTest::addColumn<QString>("before"); // "" empty editor
  QTest::addColumn<bool>("modified");
  QTest::addColumn<bool>("hasFile");
  QTest::addColumn<QList<int>>("answers");
  QTest::addColumn<QString>("saveAs"); // what the save dialog answers
  QTest::addColumn<QStringList>("asked");
  QTest::addColumn<QString>("after");
  QTest::addColumn<QString>("saved"); // content of the current file or the chosen one afterwards
  const QStringList clearSave{"Clear Content?", "Save this file?"};
  QTest::newRow("empty editor: no question")
      << "" << false << false << QList<int>{} << "" << QStringList{} << "clip"
      << "";
  // No keeps the text and still pastes: the caret is at the end of "abc", so the result is
  // "abcclip".
  QTest::newRow("keep: pasted at the caret")
      << "abc" << false << false << QList<int>{QMB::No} << "" << QStringList{"Clear Content?"} << "abcclip"
      << "";
  QTest::newRow("clear, unmodified") << "abc" << false << true << QList<int>{QMB::Yes} << ""
                                     << QStringList{"Clear Content?"} << "clip"
                                     << "on disk";
  // Yes to clearing is not final: Cancel at the save question ends the whole paste, and both text
  // and file stay as they were.
  QTest::newRow("clear, cancel at save")
      << "abc" << true << true << QList<int>{QMB::Yes, QMB::Cancel} << "" << clearSave << "abc"
      << "on disk";
  QTest::newRow("no, then cancel at close ends the paste")
      << "abc" << true << true << QList<int>{QMB::Yes, QMB::No, QMB::Cancel} << ""
      << (clearSave + QStringList{"Save this file?"}) << "abc"
      << "on disk";
  QTest::newRow("no twice: cleared and pasted")
      << "abc" << true << true << QList<int>{QMB::Yes, QMB::No, QMB::No} << ""
      << (clearSave + QStringList{"Save this file?"}) << "clip"
      << "on disk";
  // The editor holds "abc" without a line break, and saving ends the last line with one, so the
  // file has "abc\r\n".
  QTest::newRow("yes saves to the current file")
      << "abc" << true << true << QList<int>{QMB::Yes, QMB::Yes} << "" << clearSave << "clip"
      << "abc\r\n";
  // The text @chosen only says that the save dialog gets an answer; the path itself is built in
  // the test.
  QTest::newRow("yes without a file asks where")
      << "abc" << true << false << QList<int>{QMB::Yes, QMB::Yes} << "@chosen" << clearSave << "clip"
      << "abc\r\n";
  // With no path from the dialog the save has failed, so the text is neither cleared nor replaced.
  QTest::newRow("yes without a file, dialog cancelled")
      << "abc" << true << false << QList<int>{QMB::Yes, QMB::Yes} << "" << clearSave << "abc"
      << "";
}

void TestMainForm::pasteFromClipboard() {
  QFETCH(QString, before);
  QFETCH(bool, modified);
  QFETCH(bool, hasFile);
  QFETCH(QList<int>, answers);
  QFETCH(QString, saveAs);
  QFETCH(QStringList, asked);
  QFETCH(QString, after);
  QFETCH(QString, saved);
  TFormFixture f;
  auto& form = *f.form;
  const QString file = f.data.Write("work/current.txt", "on disk");
  const QString chosen = QString::fromStdString((f.data.Dir() / "work" / "chosen.txt").string());
  // This only ties the name to the window and loads nothing, so the file keeps "on disk" until
  // something saves over it.
  if (hasFile)
    form.SetCurrentFile(file);
  form.DCMemo->setPlainText(before);
  // setPlainText leaves the caret at the start, where a paste would give "clipabc".
  form.DCMemo->moveCursor(QTextCursor::End);
  form.DCMemo->SetModified(modified);
  QApplication::clipboard()->setText("clip");
  for (int a : answers)
    f.boxes.Answer(static_cast<QMB::StandardButton>(a));
  if (!saveAs.isEmpty())
    f.dialogs.Answer(chosen);
  form.PasteFromClipboardClick();
  QCOMPARE(f.boxes.Captions(), asked);
  // An answer left over would mean that an expected question was not asked.
  QCOMPARE(f.boxes.AnswersLeft(), std::size_t(0));
  QCOMPARE(form.DCMemo->toPlainText(), after);
  // No is the default of the clearing question, so pressing Enter by habit does not lose the text.
  if (!asked.isEmpty())
    QCOMPARE(f.boxes.Shown()[0].defaultButton, QMB::No);
  const QString target = saveAs.isEmpty() ? file : chosen;
  // Without a current file or a chosen one there is nothing to read, and the save must not have
  // created the file.
  if (hasFile || !saveAs.isEmpty())
    QCOMPARE(QString::fromStdString(ReadAll(target.toStdString())), saved);
  else
    QVERIFY(!QFileInfo::exists(chosen));
}

// Closes the same file twice, first with Cancel and then with Yes. The result of CloseFileClick
// tells the caller whether it may go on, so Cancel has to give false and leave text and title
// alone.
void TestMainForm::closeFileSavesAndKeepsPreviewFile() {
  TFormFixture f;
  auto& form = *f.form;
  const QString file = f.data.Write("work/a.txt", "old");
  // A file of the user's that happens to have this name lies next to the open one. Closing must
  // not delete or overwrite it.
  const QString preview = f.data.Write("work/~preview.html", "mine");
  form.DCMemo->LoadFromFile(file);
  form.SetCurrentFile(file);
  form.DCMemo->setPlainText("new text");
  form.DCMemo1->setPlainText("<p>");
  form.DCMemo->SetModified(true);
  // Cancel keeps everything.
  f.boxes.Answer(QMB::Cancel);
  QVERIFY(!form.CloseFileClick());
  QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("new text"));
  QCOMPARE(form.windowTitle(), kTitle + " - [" + file + "]");
  f.boxes.Answer(QMB::Yes);
  QVERIFY(form.CloseFileClick());
  QCOMPARE(f.boxes.Captions(), (QStringList{"Save this file?", "Save this file?"}));
  QCOMPARE(f.boxes.Shown()[1].buttons, QMB::Yes | QMB::No | QMB::Cancel);
  QCOMPARE(ReadAll(file.toStdString()), std::string("new text\r\n"));
  // The cleared editor also has to count as unmodified, or the next command would ask to save an
  // empty text.
  QVERIFY(form.DCMemo->toPlainText().isEmpty() && !form.DCMemo->Modified());
  QVERIFY(form.DCMemo1->toPlainText().isEmpty());
  QCOMPARE(form.windowTitle(), kTitle);
  QCOMPARE(form.CurrentFile(), QString());
  // Text pasted next is not exported under the closed file's name.
  QCOMPARE(form.DCMemo->FileName(), QString());
  QCOMPARE(ReadAll(preview.toStdString()), std::string("mine"));
}

void TestMainForm::closingTheWindowAsksAboutModifiedInput_data() {
  QTest::addColumn<bool>("modified");
  QTest::addColumn<int>("answer");
  QTest::addColumn<QString>("fileName"); // "@dir": a folder, which cannot be saved to
  QTest::addColumn<bool>("closes");
  QTest::addColumn<QStringList>("asked");
  QTest::addColumn<QString>("onDisk");
  const QStringList save{"Save this file?"};
  QTest::newRow("unmodified: no question")
      << false << int(QMB::NoButton) << "a.txt" << true << QStringList{} << "old";
  QTest::newRow("cancel keeps the window") << true << int(QMB::Cancel) << "a.txt" << false << save << "old";
  QTest::newRow("no closes, file untouched") << true << int(QMB::No) << "a.txt" << true << save << "old";
  QTest::newRow("yes saves, then closes") << true << int(QMB::Yes) << "a.txt" << true << save << "new text";
  // The second box is the error from the failed save. The window stays open because closing would
  // lose the only copy of the text.
  QTest::newRow("failed save keeps the window")
      << true << int(QMB::Yes) << "@dir" << false << (save + QStringList{kTitle}) << "";
}

void TestMainForm::closingTheWindowAsksAboutModifiedInput() {
  QFETCH(bool, modified);
  QFETCH(int, answer);
  QFETCH(QString, fileName);
  QFETCH(bool, closes);
  QFETCH(QStringList, asked);
  QFETCH(QString, onDisk);
  TFormFixture f;
  auto& form = *f.form;
  const QString file = f.data.Write("work/a.txt", "old");
  form.DCMemo->LoadFromFile(file);
  form.SetCurrentFile(file);
  // Writing to a folder fails for every user, while a file without permissions could still be
  // written by root.
  if (fileName == "@dir")
    form.SetCurrentFile(QFileInfo(file).absolutePath());
  form.DCMemo->setPlainText("new text");
  form.DCMemo->SetModified(modified);
  form.show();
  // No answer is queued for the unmodified row, since no question is expected there.
  if (answer != QMB::NoButton)
    f.boxes.Answer(QMB::StandardButton(answer));
  // close() returns false when the window refuses the close event, which is how Cancel and a
  // failed save show here.
  QCOMPARE(form.close(), closes);
  QCOMPARE(f.boxes.Captions(), asked);
  // Trimming removes the line break that saving adds, so "new text\r\n" compares equal to "new
  // text". In the folder row the original file must be untouched.
  QCOMPARE(QString::fromStdString(ReadAll(file.toStdString())).trimmed(),
           fileName == "@dir" ? "old" : onDisk);
  if (!closes)
    QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("new text"));
}

void TestMainForm::openFileAsksBeforeReplacingModifiedText() {
  TFormFixture f;
  auto& form = *f.form;
  const QString file = f.data.Write("work/b.txt", "from file\r\n");
  form.DCMemo->setPlainText("typed");
  form.DCMemo->SetModified(true);
  // The save question comes before the file dialog, so Cancel has to end the command before any
  // file is chosen.
  f.boxes.Answer(QMB::Cancel);
  form.OpenFileClick();
  QCOMPARE(f.boxes.Captions(), QStringList{"Save this file?"});
  QVERIFY(f.dialogs.Filters().isEmpty()); // no dialog after Cancel
  QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("typed"));
  f.boxes.Answer(QMB::No);
  f.dialogs.Answer(file);
  form.OpenFileClick();
  // The list has one entry after two clicks, as the first one ended at its question. The filter is
  // in pairs of description and pattern, separated by bars.
  QCOMPARE(f.dialogs.Filters(), QStringList{"Text Files (*.txt;*.ini;)|*.txt;*.ini;|All Files (*.*)|*.*"});
  QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("from file"));
  QCOMPARE(form.windowTitle(), kTitle + " - [" + file + "]");
  // A file that cannot be read ends in the error box and leaves the editor as it was.
  const QString locked = f.data.Write("work/locked.txt", "x");
  fs::permissions(locked.toStdString(), fs::perms::none);
  // Root reads the file in spite of its permissions. The open then succeeds, so the error checks
  // are skipped.
  const bool root = ReadAll(locked.toStdString()) == "x";
  f.dialogs.Answer(locked);
  f.boxes.Clear();
  // The text was just loaded and is unmodified, so no save question comes first and the error box
  // is the only one.
  form.Actions()["OpenFile"]->trigger();
  if (!root) {
    QCOMPARE(f.boxes.Captions(), QStringList{kTitle});
    QVERIFY(f.boxes.Shown()[0].text.contains("locked.txt"));
    QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("from file"));
    QCOMPARE(form.CurrentFile(), file);
  }
}

void TestMainForm::toogleFocusSwapsPanes() {
  TFormFixture f;
  auto& form = *f.form;
  f.Focus(form.DCMemo);
  // With two editors the command goes back and forth. On the other tab it goes round three panes.
  form.ToogleFocusClick();
  QTRY_VERIFY(form.DCMemo1->hasFocus());
  form.ToogleFocusClick();
  QTRY_VERIFY(form.DCMemo->hasFocus());
  form.PageControl->setCurrentIndex(1);
  // Select All with neither editor focused selects the batch list's entries.
  form.ListBox->addItems({"/a.txt", "/b.txt"});
  f.Focus(form.ListBox);
  form.Actions()["SelectAll"]->trigger();
  QCOMPARE(form.ListBox->selectedItems().size(), 2);
  f.Focus(form.FolderTree);
  // Starts at the folder tree and goes to the file view, the list and back to the tree. The last
  // step shows that the round closes.
  for (QWidget* next : std::initializer_list<QWidget*>{form.FileView, form.ListBox, form.FolderTree}) {
    form.ToogleFocusClick();
    QTRY_VERIFY(next->hasFocus());
  }
}

void TestMainForm::layoutIsSavedAndRestored() {
  TFormFixture f;
  {
    // The block ends the reference together with the window it names, which is destroyed at the
    // end of it.
    auto& form = *f.form;
    form.show();
    form.addToolBar(Qt::LeftToolBarArea, form.ToolBar("Standard Toolbar"));
    form.ToolBar("Output Toolbar")->hide();
    form.resize(700, 500);
    // The look chosen in Editor Options (given to both editors).
    qapp::TDCMemoOptions look = form.DCMemo->Options();
    look.Font.setPointSize(13);
    look.WordWrap = false;
    look.LineNumbers = false;
    look.TabStops = "5,9";
    form.DCMemo->SetOptions(look);
    form.DCMemo1->SetOptions(look);
    f.form.reset(); // FormDestroy writes Layout.ini
  }
  QVERIFY(fs::exists(f.data.Dir() / "Layout.ini"));
  // A second window on the same folder can know these values only from the saved file. The first
  // one has to be gone by now, since the file is written when it is destroyed.
  qapp::TMainForm again({f.data.Dir(), {}, &f.boxes, &f.dialogs, {}});
  again.show();
  QCOMPARE(again.toolBarArea(again.ToolBar("Standard Toolbar")), Qt::LeftToolBarArea);
  // isHidden tells that the toolbar itself was hidden, whatever the state of the window around it.
  QVERIFY(again.ToolBar("Output Toolbar")->isHidden());
  QCOMPARE(again.size(), QSize(700, 500));
  // Both editors are checked, as each has to get its own look back.
  for (const qapp::TDCMemo* memo : {again.DCMemo, again.DCMemo1}) {
    QCOMPARE(memo->Options().Font.pointSize(), 13);
    QVERIFY(!memo->Options().WordWrap && !memo->Options().LineNumbers && memo->Options().SmartHome);
    QCOMPARE(memo->Options().TabStops, QStringLiteral("5,9"));
  }
  QVERIFY(f.boxes.Shown().empty());
}

void TestMainForm::helpCommandsOpenAddresses() {
  TFormFixture f;
  auto& form = *f.form;
  for (const char* name : {"HomePage", "CheckForUpdates", "TechnicalSupport"})
    form.Actions()[name]->trigger();
  // The fixture records the addresses instead of opening them, in the order of the triggers.
  QCOMPARE(f.opened.size(), std::size_t(3));
  QCOMPARE(f.opened[0], f.opened[1]);
  // rfind with position 0 can only match at the start, so this tests the beginning of the address.
  QVERIFY(f.opened[0].rfind("https://", 0) == 0);
  QVERIFY(f.opened[2].rfind("mailto:", 0) == 0);
  form.Actions()["About"]->trigger();
  QCOMPARE(f.boxes.Captions(), QStringList{"About"});
  QCOMPARE(f.boxes.Shown()[0].icon, QMB::Information);
  QVERIFY(f.boxes.Shown()[0].text.startsWith(kTitle + "\r\n\r\n"));
  // The two line breaks after the title are the only ones, so the rest of the text is a single
  // line.
  QCOMPARE(f.boxes.Shown()[0].text.count("\r\n"), 2);
}

void TestMainForm::statusBarShowsHintAndKeys() {
  TFormFixture f;
  auto& form = *f.form;
  QCOMPARE(form.StatusHint(), QStringLiteral("Quorbel"));
  QStatusTipEvent tip(form.Actions()["OpenFile"]->statusTip());
  // This is the event Qt sends when the pointer is over a menu entry or a button, so no mouse
  // movement is needed.
  QApplication::sendEvent(&form, &tip);
  QCOMPARE(form.StatusHint(), form.Actions()["OpenFile"]->statusTip());
  // An empty tip is what Qt sends when the pointer leaves the entry. The default text has to
  // return then, not a blank bar.
  QStatusTipEvent none{QString()};
  QApplication::sendEvent(&form, &none);
  QCOMPARE(form.StatusHint(), QStringLiteral("Quorbel"));
  QVERIFY(form.KeyboardStatus().endsWith("INS"));
  // The mode is switched on the editor itself, and the status text has to follow it.
  form.DCMemo->ToggleOverwrite();
  QVERIFY(form.KeyboardStatus().endsWith("OVR"));
}

QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
