// Find, Find Next, Replace and the editor's three dialogs.
#include "support_memo.h"

#include "app/widgets/DCEditorOptionsDialog.h"
#include "app/widgets/DCFindDialog.h"
#include "app/widgets/DCMemo.h"
#include "app/widgets/DCReplaceDialog.h"
#include "app/widgets/MessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace qapp;

namespace {

// Saved as PNG into $QUORBEL_SCREENSHOTS when set (screenshots are looked at by a person).
void Shoot(QWidget& w, const QString& name) {
  // An unset variable also comes back as an empty string, so an ordinary test run returns here and
  // writes no picture.
  const QString dir = qEnvironmentVariable("QUORBEL_SCREENSHOTS");
  if (dir.isEmpty())
    return;
  // Succeeds also when the folder is already there, so the first picture and the later ones take
  // the same path.
  QDir().mkpath(dir);
  // The wait runs the event loop, which lets pending layout and paint events finish before the
  // picture is taken.
  QTest::qWait(200);
  w.grab().save(QDir(dir).filePath(name + ".png"));
}

// Every child widget lies inside its window: nothing is cut off.
bool NothingClipped(QWidget& w) {
  // Brings the window to the size its layout asks for, so the check judges that size and not one
  // left over from earlier.
  w.adjustSize();
  // The search goes down through the children of children, which is why positions below need
  // mapping to the window.
  for (QWidget* c : w.findChildren<QWidget*>()) {
    // Children on tab pages not in front are skipped, so a caller must bring each page forward to
    // have it checked. A child that is a window of its own, such as a popup list, is skipped too,
    // as it lies outside by nature.
    if (!c->isVisibleTo(&w) || c->window() != &w)
      continue;
    // A child's own position is relative to its direct parent, so nested children need mapTo
    // before they can be compared with the window.
    const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
    // A child fails when it sticks out of the window or is narrower than it needs for its content.
    // A plain widget without a layout has a minimum hint of -1 and so passes the second test.
    if (!w.rect().contains(r) || c->width() < c->minimumSizeHint().width()) {
      qWarning("%s is clipped", qPrintable(c->objectName() + " " + c->metaObject()->className()));
      return false;
    }
  }
  return true;
}

// Gives -1 when nothing is selected. The cursor's selectionStart would return the caret position
// in that case, which looks like a match found there.
int SelectionStart(const TDCMemo& memo) {
  return memo.textCursor().hasSelection() ? memo.textCursor().selectionStart() : -1;
}

} // namespace

// Qt Test runs these slots in the order they are declared, and a slot whose name ends in _data
// supplies the rows for the slot before that suffix.
class TestDCSearch : public QObject {
  Q_OBJECT
private slots:
  void search_data();
  void search();
  void findNextGoesOnAndSaysWhenDone();
  void replaceAll_data();
  void replaceAll();
  void replaceAllAsksEachTime();
  void replaceOneThenTheNext();
  void readOnlyMemoReplacesNothing();
  void findDialog();
  void replaceDialog();
  void editorOptionsDialog();
  void colorPageRepaintsHighlightedEditors();
  void editorWithHighlightedHtml();
};

// The column "found" holds the position where the match must start, or -1 when the search must
// fail.
void TestDCSearch::search_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("find");
  QTest::addColumn<QString>("flags"); // c: match case, w: whole words, b: backward, e: entire scope
  QTest::addColumn<int>("caret");
  QTest::addColumn<int>("found");
  // Matches start at 0, 3 and 6. The caret at 1 is already inside the first one, so the next is at
  // 3.
  QTest::newRow("from the caret") << "ab ab ab"
                                  << "ab"
                                  << "" << 1 << 3;
  // The caret at 4 is past the first match, yet the search begins at the top and finds 0.
  QTest::newRow("entire scope") << "ab ab ab"
                                << "ab"
                                << "e" << 4 << 0;
  // The second match covers 3 to 5, so a match that ends exactly at the caret counts when going
  // backward.
  QTest::newRow("backward") << "ab ab ab"
                            << "ab"
                            << "b" << 5 << 3;
  // Backward over the entire scope begins at the end of the text, so a caret at 0 still reaches
  // the last match at 6.
  QTest::newRow("backward, entire scope") << "ab ab ab"
                                          << "ab"
                                          << "be" << 0 << 6;
  QTest::newRow("ignoring case") << "x AB"
                                 << "ab"
                                 << "" << 0 << 2;
  QTest::newRow("matching case") << "AB ab"
                                 << "ab"
                                 << "c" << 0 << 3;
  // The "ab" at 0 runs on into a "c" and is no whole word, which leaves the one at 4.
  QTest::newRow("whole words") << "abc ab"
                               << "ab"
                               << "w" << 0 << 4;
  // The line end between the two letters counts as a character, so "ab" does not match across it.
  QTest::newRow("over a line end not found") << "a\nb"
                                             << "ab"
                                             << "" << 0 << -1;
  QTest::newRow("not found") << "abc"
                             << "x"
                             << "e" << 0 << -1;
}

void TestDCSearch::search() {
  QFETCH(QString, text);
  QFETCH(QString, find);
  QFETCH(QString, flags);
  QFETCH(int, caret);
  QFETCH(int, found);
  TDCMemo memo;
  TRecordingMessageBoxes boxes;
  memo.SetMessageBoxes(&boxes);
  memo.setPlainText(text);
  QTextCursor c = memo.textCursor();
  c.setPosition(caret);
  // textCursor() hands out a copy, so the moved caret takes effect when it is set back.
  memo.setTextCursor(c);
  TDCSearchOptions o;
  o.Text = find;
  o.MatchCase = flags.contains('c');
  o.WholeWords = flags.contains('w');
  o.Backward = flags.contains('b');
  o.EntireScope = flags.contains('e');
  QCOMPARE(memo.Search(o), found >= 0);
  // For a failed search this also checks that nothing is left selected, as the helper then returns
  // -1.
  QCOMPARE(SelectionStart(memo), found);
  if (found >= 0)
    QCOMPARE(memo.textCursor().selectedText(), text.mid(found, find.size()));
  // A miss shows exactly one box and a hit shows none.
  QCOMPARE(boxes.Captions(), found >= 0 ? QStringList() : QStringList{"Find"});
}

void TestDCSearch::findNextGoesOnAndSaysWhenDone() {
  TDCMemo memo;
  TRecordingMessageBoxes boxes;
  memo.SetMessageBoxes(&boxes);
  memo.setPlainText("a b a b a");
  TDCSearchOptions o;
  o.Text = "a";
  // The entire scope applies to the first search. Find Next then goes on from the selected match,
  // or it would stop at 0 each time.
  o.EntireScope = true;
  QVERIFY(memo.Search(o));
  QCOMPARE(SelectionStart(memo), 0);
  memo.FindNext();
  QCOMPARE(SelectionStart(memo), 4);
  memo.FindNext();
  QCOMPARE(SelectionStart(memo), 8);
  // Going back from the match at 8 must pass over that match itself and land on 4.
  memo.FindPrevious();
  QCOMPARE(SelectionStart(memo), 4);
  // The first call returns to 8. The second finds nothing further and brings up the one message
  // counted below.
  memo.FindNext();
  memo.FindNext();
  QCOMPARE(SelectionStart(memo), 8); // the last match stays selected
  QCOMPARE(boxes.Shown().size(), size_t(1));
  QCOMPARE(boxes.Shown()[0].text, QString("Search string 'a' not found."));
  // Without an earlier search Find Next asks what to find.
  TDCMemo fresh;
  fresh.FindNext();
  QVERIFY(fresh.FindDialog() && fresh.FindDialog()->isVisible());
}

void TestDCSearch::replaceAll_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("find");
  QTest::addColumn<QString>("with");
  QTest::addColumn<bool>("matchCase");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("count");
  QTest::newRow("ignoring case") << "cat Cat cat"
                                 << "cat"
                                 << "dog" << false << "dog dog dog" << 3;
  QTest::newRow("matching case") << "cat Cat cat"
                                 << "cat"
                                 << "dog" << true << "dog Cat dog" << 2;
  // Each of the three letters becomes two, giving six. Searching again inside the inserted text
  // would find "a" without end.
  QTest::newRow("replacement holds the text") << "aaa"
                                              << "a"
                                              << "aa" << false << "aaaaaa" << 3;
  // An empty replacement is allowed and deletes the match, and the two deletions are still
  // counted.
  QTest::newRow("removing") << "a-b-c"
                            << "-"
                            << "" << false << "abc" << 2;
  QTest::newRow("over lines") << "x\nx\n"
                              << "x"
                              << "yy" << false << "yy\nyy\n"
                              << 2;
  // A character the memo's code page lacks ends up in the text as "?", and the replacement counts
  // all the same.
  QTest::newRow("outside the code page") << "x"
                                         << "x" << QString::fromUtf8("\u03a9") << false << "?" << 1;
  QTest::newRow("none") << "abc"
                        << "x"
                        << "y" << false << "abc" << 0;
}

void TestDCSearch::replaceAll() {
  QFETCH(QString, text);
  QFETCH(QString, find);
  QFETCH(QString, with);
  QFETCH(bool, matchCase);
  QFETCH(QString, expected);
  QFETCH(int, count);
  TDCMemo memo;
  TRecordingMessageBoxes boxes;
  memo.SetMessageBoxes(&boxes);
  memo.setPlainText(text);
  TDCSearchOptions o;
  o.Text = find;
  o.ReplaceWith = with;
  o.MatchCase = matchCase;
  o.EntireScope = true;
  // Without this the memo asks before each replacement, as replaceAllAsksEachTime relies on.
  o.PromptOnReplace = false;
  QCOMPARE(memo.ReplaceAll(o), count);
  QCOMPARE(memo.toPlainText(), expected);
  // The recorder holds one box either way: the count after replacements, or the not-found message
  // when the count is 0.
  QCOMPARE(boxes.Captions(), QStringList{count ? "Replace" : "Find"});
  // setPlainText clears the undo history, so in the row with no match there is nothing to take
  // back and the text stays as it was.
  memo.Undo(); // all of it in one step
  QCOMPARE(memo.toPlainText(), text);
}

void TestDCSearch::replaceAllAsksEachTime() {
  TDCMemo memo;
  TRecordingMessageBoxes boxes;
  memo.SetMessageBoxes(&boxes);
  memo.setPlainText("x x x x");
  // Queued answers are used in order: the first "x" is kept, the second replaced, and Cancel at
  // the third ends the run before the fourth is asked about. That makes one replacement and the
  // text "x y x x".
  boxes.Answer(QMessageBox::No);
  boxes.Answer(QMessageBox::Yes);
  boxes.Answer(QMessageBox::Cancel);
  TDCSearchOptions o;
  o.Text = "x";
  o.ReplaceWith = "y";
  o.EntireScope = true;
  QCOMPARE(memo.ReplaceAll(o), 1);
  QCOMPARE(memo.toPlainText(), QString("x y x x"));
  // Three questions and the closing count share one caption, hence four entries.
  QCOMPARE(boxes.Captions(), (QStringList{"Replace", "Replace", "Replace", "Replace"}));
  QCOMPARE(boxes.Shown()[0].text, QString("Replace this occurrence of 'x'?"));
  // Empties the record so that the size checked below counts the second run alone.
  boxes.Clear();
  boxes.Answer(QMessageBox::YesToAll);
  // Yes to all at the first question covers that match and the two after it, so the three
  // remaining letters change without more questions.
  QCOMPARE(memo.ReplaceAll(o), 3);
  QCOMPARE(memo.toPlainText(), QString("y y y y"));
  QCOMPARE(boxes.Shown().size(), size_t(2)); // one question, then the count
}

void TestDCSearch::replaceOneThenTheNext() {
  TDCMemo memo;
  memo.setPlainText("one two one");
  TDCSearchOptions o;
  o.Text = "one";
  o.ReplaceWith = "1";
  o.EntireScope = true;
  QVERIFY(memo.ReplaceOne(o)); // nothing selected yet: finds the first
  QCOMPARE(SelectionStart(memo), 0);
  // From here the search must go on from the caret. The first "one" is selected by now, so this
  // call replaces it and then selects the next.
  o.EntireScope = false;
  QVERIFY(memo.ReplaceOne(o));
  QCOMPARE(memo.toPlainText(), QString("1 two one"));
  // The shorter replacement moves the later match from 8 to 6.
  QCOMPARE(SelectionStart(memo), 6);
  // The result tells whether another match was found and not whether text changed: this call
  // replaces the last "one" and still returns false.
  QVERIFY(!memo.ReplaceOne(o));
  QCOMPARE(memo.toPlainText(), QString("1 two 1"));
}

void TestDCSearch::readOnlyMemoReplacesNothing() {
  TDCMemo memo;
  memo.setPlainText("abc");
  memo.setReadOnly(true);
  memo.Replace();
  // The getter returns null as long as no dialog was made, so this shows that Replace stopped
  // before creating one.
  QVERIFY(!memo.ReplaceDialog());
  TDCSearchOptions o;
  o.Text = "b";
  o.EntireScope = true;
  QCOMPARE(memo.ReplaceAll(o), 0);
  QVERIFY(!memo.ReplaceOne(o));
  QCOMPARE(memo.toPlainText(), QString("abc"));
  memo.Find(); // finding stays allowed
  QVERIFY(memo.FindDialog()->isVisible());
}

void TestDCSearch::findDialog() {
  TDCMemo memo;
  memo.show();
  memo.setPlainText("alpha Beta beta");
  QTextCursor c = memo.textCursor();
  c.setPosition(6);
  // Anchor at 6 and caret at 10 select "Beta", the word the dialog must take over.
  c.setPosition(10, QTextCursor::KeepAnchor);
  memo.setTextCursor(c);
  memo.Find();
  TDCFindDialog* d = memo.FindDialog();
  QVERIFY(d && d->isVisible());
  QCOMPARE(d->windowTitle(), QString("Find Text"));
  QCOMPARE(d->Fields().Text->currentText(), QString("Beta")); // the selection
  QVERIFY(NothingClipped(*d));
  Shoot(*d, "find-dialog");
  d->Fields().Text->setCurrentText("beta");
  // With case matched the result is "beta" at 11. If the box had no effect, "Beta" at 6 would come
  // first.
  d->Fields().MatchCase->setChecked(true);
  d->Fields().EntireScope->setChecked(true);
  QTest::mouseClick(d->OkButton(), Qt::LeftButton);
  QVERIFY(!d->isVisible());
  QCOMPARE(SelectionStart(memo), 11);
  QVERIFY(memo.SearchOptions().MatchCase);
  // The closed dialog still exists and can be filled in. An empty search text must disable its
  // button.
  d->Fields().Text->setCurrentText("");
  QVERIFY(!d->OkButton()->isEnabled());
  // Find Next repeats with what the dialog set.
  memo.moveCursor(QTextCursor::Start);
  memo.FindNext();
  QCOMPARE(SelectionStart(memo), 11);
}

void TestDCSearch::replaceDialog() {
  TDCMemo memo;
  TRecordingMessageBoxes boxes;
  memo.SetMessageBoxes(&boxes);
  memo.show();
  memo.setPlainText("red green red");
  memo.Replace();
  TDCReplaceDialog* d = memo.ReplaceDialog();
  QVERIFY(d && d->isVisible());
  QCOMPARE(d->windowTitle(), QString("Replace Text"));
  QVERIFY(NothingClipped(*d));
  Shoot(*d, "replace-dialog");
  d->Fields().Text->setCurrentText("red");
  d->ReplaceWith()->setCurrentText("blue");
  // With prompting off, the recorder at the end holds nothing but the count of Replace All.
  d->PromptOnReplace()->setChecked(false);
  d->Fields().EntireScope->setChecked(true);
  // Finding from this dialog leaves it open and switches the scope from entire to from-cursor, or
  // the next click would begin at the top again.
  QTest::mouseClick(d->FindNextButton(), Qt::LeftButton);
  QCOMPARE(SelectionStart(memo), 0);
  QVERIFY(d->Fields().FromCursor->isChecked()); // the next click goes on from the match
  // Replaces the selected match, then selects the next. "blue" is one letter longer than "red", so
  // that match moves from 10 to 11.
  QTest::mouseClick(d->ReplaceButton(), Qt::LeftButton);
  QCOMPARE(memo.toPlainText(), QString("blue green red"));
  QCOMPARE(SelectionStart(memo), 11);
  // The first click changed the scope, so it is set back to cover the whole text wherever the
  // caret stands.
  d->Fields().EntireScope->setChecked(true);
  QTest::mouseClick(d->ReplaceAllButton(), Qt::LeftButton);
  QCOMPARE(memo.toPlainText(), QString("blue green blue"));
  QVERIFY(d->isVisible()); // stays for more
  QCOMPARE(boxes.Captions(), QStringList{"Replace"});
}

void TestDCSearch::editorOptionsDialog() {
  TDCMemo memo;
  memo.show();
  TDCEditorOptionsDialog d(memo.Options(), qb::GlobalTextStyles(), &memo);
  QCOMPARE(d.windowTitle(), QString("Editor Options"));
  QCOMPARE(d.Pages()->count(), 3);
  QCOMPARE(d.TabStopsEdit()->text(), QString("9,17"));
  d.show();
  for (int page = 0; page < 3; ++page) {
    // NothingClipped passes over pages that are not in front, so each page is made current before
    // it is checked.
    d.Pages()->setCurrentIndex(page);
    QVERIFY(NothingClipped(d));
    Shoot(d, QString("editor-options-%1").arg(page + 1));
  }
  // Tab stops must rise; a bad list keeps the dialog open.
  for (const QString bad : {"17,9", "a", "", "9,,17", "0"}) {
    // The cases are a falling list, a letter, an empty list, an empty entry and a stop at 0.
    d.TabStopsEdit()->setText(bad);
    d.accept();
    QVERIFY2(d.isVisible() && d.result() != QDialog::Accepted, qPrintable(bad));
  }
  // The space is accepted on input and gone from the stored list, which reads "5,9".
  d.TabStopsEdit()->setText("5, 9");
  d.WordWrapBox()->setChecked(false);
  d.LineNumbersBox()->setChecked(false);
  d.accept();
  QCOMPARE(d.result(), int(QDialog::Accepted));
  // Accepting checks the input and closes the dialog, and this separate call carries the settings
  // over to the memo.
  d.Apply(memo);
  QCOMPARE(memo.Options().TabStops, QString("5,9"));
  QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::NoWrap);
  // With line numbers off the gutter takes no room at all.
  QCOMPARE(memo.GutterWidth(), 0);
  QCOMPARE(memo.font().family(), QString("Tahoma")); // not the substitute the font list shows
  // Through the memo's command, as Shift+F8 runs it.
  QTimer::singleShot(0, [] {
    // EditorOptions blocks in the dialog's own event loop. The zero timer fires inside that loop,
    // where the dialog is the active modal widget and can be filled in and accepted.
    auto* dialog = qobject_cast<TDCEditorOptionsDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    dialog->WordWrapBox()->setChecked(true);
    dialog->accept();
  });
  QVERIFY(memo.EditorOptions());
  // Wrapping was turned off above, so this change can come from the second dialog alone.
  QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

void TestDCSearch::colorPageRepaintsHighlightedEditors() {
  TDCMemo memo;
  memo.resize(500, 300);
  memo.show();
  memo.SyntaxParser().LoadSchemeFile(memotest::SourcePath("data/html.sch").toStdString());
  memo.LoadFromFile(memotest::SourcePath("tests/syntax/fixtures/page.html"));
  // Blocks are numbered from 0, so this is the eighth line of the page.
  const QTextBlock comment = memo.document()->findBlockByNumber(7); // "<!-- a comment ..."
  // The highlighter keeps its colours in the block's layout and not in the text's own formats, so
  // they are read there. Without a range starting at 0 the result is an invalid colour, which
  // equals none of those expected.
  auto colorAt0 = [&] {
    for (const auto& r : comment.layout()->formats())
      if (r.start == 0)
        return r.format.foreground().color();
    return QColor();
  };
  QCOMPARE(colorAt0(), QColor(0x80, 0x80, 0x80)); // the "Comment" style's grey
  TDCEditorOptionsDialog d(memo.Options(), qb::GlobalTextStyles(), &memo);
  const auto items = d.StyleList()->findItems("Comment", Qt::MatchExactly);
  // Also guards items[0] below, which needs a match to exist.
  QCOMPARE(items.size(), 1);
  // Picks the style that the colour and the bold box then change, so it has to come first.
  d.SelectStyle(d.StyleList()->row(items[0]));
  d.SetStyleForeground(QColor(0xC0, 0x10, 0x20));
  d.BoldBox()->setChecked(true);
  d.Apply(memo);
  QCOMPARE(colorAt0(), QColor(0xC0, 0x10, 0x20));
  // The styles are shared by the whole process, and the next test expects the default colours.
  // SetDefaults comes before Changed, so that editors repaint with the restored values.
  qb::GlobalTextStyles().SetDefaults();
  qb::GlobalTextStyles().Changed();
  QCOMPARE(colorAt0(), QColor(0x80, 0x80, 0x80));
}

void TestDCSearch::editorWithHighlightedHtml() {
  TDCMemo memo;
  memo.setReadOnly(true);
  memo.resize(760, 420);
  memo.SyntaxParser().LoadSchemeFile(memotest::SourcePath("data/html.sch").toStdString());
  memo.LoadFromFile(memotest::SourcePath("tests/syntax/fixtures/page.html"));
  memo.show();
  QTextCursor c = memo.textCursor();
  // Selects the tenth line from its start to its end, so the picture also shows a selection over
  // coloured text.
  c.setPosition(memo.document()->findBlockByNumber(9).position());
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  memo.setTextCursor(c);
  // Tags blue, comments grey italic, as the default styles say.
  const QTextBlock tag = memo.document()->findBlockByNumber(1);
  // Has to hold before the first format is read below.
  QVERIFY(!tag.layout()->formats().isEmpty());
  QCOMPARE(tag.layout()->formats()[0].format.foreground().color(), QColor(0, 0, 255));
  Shoot(memo, "editor-html");
}

// The test class is declared in this .cpp, so the generated moc code has to be included after it.
QTEST_MAIN(TestDCSearch)
#include "test_DCSearch.moc"
