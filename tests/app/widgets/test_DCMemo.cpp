// The code editor: highlighting against the tokenizer, incremental re-highlighting, large
// documents, code-page files, keys, the read-only rule and the look.
#include "support_memo.h"

#include "app/widgets/DCMemo.h"
#include "platform/base/CodePage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace qapp;
using memotest::SourcePath;

namespace {

std::string ReadAnsi(const QString& fileName) {
  return memotest::ReadBytes(fileName).toStdString();
}

// Loads straight into the memo's current parser and does not tell the memo, which has to notice
// the new scheme by itself. An empty name leaves the parser as it is.
void LoadScheme(TDCMemo& memo, const QString& scheme) {
  if (!scheme.isEmpty())
    memo.SyntaxParser().LoadSchemeFile(scheme.toStdString());
}

// Applies "line:column:removed:text" to the memo through a cursor, as typing would.
void Edit(TDCMemo& memo, const QString& edit) {
  // Line and column count from 0. "0:0:2:" splits into four parts, the last one empty, and so
  // removes two characters and inserts nothing.
  const QStringList p = edit.split(':');
  QTextCursor c(memo.document()->findBlockByNumber(p[0].toInt()));
  c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, p[1].toInt());
  // The removed characters become the selection, which insertText replaces in the same step. A
  // line end counts as one character, so "5:10:1:" joins the line that "5:10:0:\\n" has split.
  c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, p[2].toInt());
  // Joining the remaining parts gives back colons that belong to the text. The rows write a line
  // break as a backslash and an n, turned into a real one here.
  c.insertText(p.mid(3).join(':').replace("\\n", "\n"));
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for its namesake. Each test builds its own memo, so the state they share is the application's,
// above all the clipboard; a test that reads the clipboard puts its own text there first.
class TestDCMemo : public QObject {
  Q_OBJECT
private slots:
  void highlightingMatchesTokenizer_data();
  void highlightingMatchesTokenizer();
  void editsHighlightAgain_data();
  void editsHighlightAgain();
  void parserOwnedElsewhere();
  void unchangedStateStopsTheWalk();
  void stillDocumentHighlightedAgain();
  void largeDocumentShowsFirstScreenFirst();
  void loadingCompletesBeforeAnyUse();
  void filesKeepTheirBytes_data();
  void filesKeepTheirBytes();
  void exportsAsTheBufferDoes();
  void fileErrorsNameTheFile();
  void charactersOutsideTheCodePage();
  void unicodeTextRoundTrips();
  void keys_data();
  void keys();
  void insertTogglesOverwrite();
  void readOnlyRuleOnEveryPath();
  void contextMenuIsTheWindowsEditMenu();
  void tabStopsAtColumns9And17();
  void look();
  void modifiedFlagAndUndo();
};

void TestDCMemo::highlightingMatchesTokenizer_data() {
  QTest::addColumn<QString>("scheme");
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<bool>("nested"); // some line ends inside a nested block: state bits above 23
  QTest::newRow("html") << SourcePath("data/html.sch") << SourcePath("tests/syntax/fixtures/page.html")
                        << true;
  QTest::newRow("c") << SourcePath("tests/syntax/fixtures/c.sch")
                     << SourcePath("tests/syntax/fixtures/sample.c") << false;
  QTest::newRow("empty scheme") << QString() << SourcePath("tests/syntax/fixtures/sample.c") << false;
}

void TestDCMemo::highlightingMatchesTokenizer() {
  QFETCH(QString, scheme);
  QFETCH(QString, fixture);
  QFETCH(bool, nested);
  TDCMemo memo;
  LoadScheme(memo, scheme);
  memo.LoadFromFile(fixture);
  QVERIFY(memotest::SameAsReference(memo, memo.SyntaxParser()));
  bool high = false;
  // A shift by 24 leaves the bits above 23: 0x01000000 gives 1, 0x00ffffff gives 0. Comparing with
  // the column in both directions also catches nesting bits that turn up in a scheme without
  // nested blocks.
  for (int i = 0; i < memo.document()->blockCount(); ++i)
    high = high || (memo.LineStateAfter(i) >> 24) != 0;
  QCOMPARE(high, nested);
}

void TestDCMemo::editsHighlightAgain_data() {
  QTest::addColumn<QString>("scheme");
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<QStringList>("edits");
  const QString c = SourcePath("tests/syntax/fixtures/c.sch");
  const QString sample = SourcePath("tests/syntax/fixtures/sample.c");
  const QString html = SourcePath("data/html.sch");
  const QString page = SourcePath("tests/syntax/fixtures/page.html");
  QTest::newRow("comment opened at the top") << c << sample << QStringList{"0:0:0:/*"};
  // The second edit removes the two characters the first one inserted, so the lines below must
  // change and then change back.
  QTest::newRow("opened and closed again") << c << sample << QStringList{"0:0:0:/*", "0:0:2:"};
  QTest::newRow("comment end removed") << c << sample << QStringList{"4:17:2:"};
  QTest::newRow("line split and joined") << c << sample << QStringList{"5:10:0:\\n", "5:10:1:"};
  QTest::newRow("lines removed") << c << sample << QStringList{"2:0:40:"};
  QTest::newRow("tag opened in text") << html << page << QStringList{"9:3:0:<b x=\"", "13:0:0:\">"};
  QTest::newRow("comment opened in html") << html << page << QStringList{"2:0:0:<!--"};
}

void TestDCMemo::editsHighlightAgain() {
  QFETCH(QString, scheme);
  QFETCH(QString, fixture);
  QFETCH(QStringList, edits);
  TDCMemo memo;
  memo.resize(400, 300);
  // The memo has to be visible, as the screen check reads the formats of the block layouts and
  // lines that were not shown may have none.
  memo.show();
  LoadScheme(memo, scheme);
  memo.LoadFromFile(fixture);
  QVERIFY(memotest::SameAsReference(memo, memo.SyntaxParser()));
  for (const QString& e : edits) {
    Edit(memo, e);
    // The screen is checked first, with no event loop in between and before the full comparison
    // asks for the state of every line. Right colours here are therefore the work of the edit
    // itself.
    QVERIFY2(memotest::ScreenAgrees(memo), qPrintable(e));
    QVERIFY2(memotest::SameAsReference(memo, memo.SyntaxParser()), qPrintable(e));
  }
}

void TestDCMemo::parserOwnedElsewhere() {
  TDCMemo memo;
  memo.setPlainText("<b>x</b>");
  {
    qb::TSyntaxParser html;
    html.LoadSchemeFile(SourcePath("data/html.sch").toStdString());
    // The memo now points to a parser it does not own, and the end of this scope destroys that
    // parser while the memo lives on. The checks after the scope show that it went back to its
    // own.
    memo.SetSyntaxParser(&html);
    QCOMPARE(&memo.SyntaxParser(), &html);
    QVERIFY(memotest::SameAsReference(memo, html));
  }
  // Gone: the memo paints with its own parser, the empty scheme, again.
  QCOMPARE(memo.SyntaxParser().SyntaxScheme().SyntaxBlocks.Count(), 1);
  QVERIFY(memotest::SameAsReference(memo, memo.SyntaxParser()));
  // The argument is the memo's own scheme, so SetScheme must cope with a source that is also its
  // target.
  memo.SetScheme(memo.SyntaxParser().SyntaxScheme());
  memo.SetEmptyScheme();
  QCOMPARE(memo.LineAttributes(0), memotest::Reference(memo.SyntaxParser(), "<b>x</b>").attrs[0]);
}

void TestDCMemo::unchangedStateStopsTheWalk() {
  TDCMemo memo;
  LoadScheme(memo, SourcePath("tests/syntax/fixtures/c.sch"));
  memo.SetAnsiText(memotest::Repeated("int a = 1; // one\n", 200000));
  const int lines = memo.document()->blockCount();
  // Asking for the last line's state brings the walk to the end. The counter read next then leaves
  // out the first parse of the text.
  memo.LineStateAfter(lines - 1);
  // An identifier changed: its line's end state stays, and the walk stops behind it.
  std::uint64_t before = memo.Highlighter().ParsedLines();
  Edit(memo, "5:0:0:x");
  memo.LineStateAfter(lines - 1);
  QVERIFY2(memo.Highlighter().ParsedLines() - before < 5,
           "an unchanged end state re-parsed the following lines");
  // A comment opened: every later line is parsed again.
  before = memo.Highlighter().ParsedLines();
  Edit(memo, "5:0:0:/*");
  memo.LineStateAfter(lines - 1);
  // With 11112 lines and the edit at index 5, the lines behind it are those from 6 to 11111, which
  // is 11106 or lines - 6.
  QVERIFY(memo.Highlighter().ParsedLines() - before >= std::uint64_t(lines - 6));
  QVERIFY(memotest::SameAsReference(memo, memo.SyntaxParser()));
}

void TestDCMemo::stillDocumentHighlightedAgain() {
  // A scheme change over a text that stands still reads the text in one piece.
  TDCMemo memo;
  memo.show();
  LoadScheme(memo, SourcePath("tests/syntax/fixtures/c.sch"));
  memo.SetAnsiText(memotest::Repeated(ReadAnsi(SourcePath("tests/syntax/fixtures/sample.c")), 400000));
  // The wait runs the event loop until the background walk is done; without it the second load
  // would meet a text still being read.
  QTRY_VERIFY(!memo.Highlighter().Pending());
  QVERIFY(memotest::SameAsReference(memo, memo.SyntaxParser()));
  LoadScheme(memo, SourcePath("tests/syntax/fixtures/c.sch"));
  // Even the same scheme loaded again must void the finished work. This is checked before events
  // run, while the mark still stands short of the end.
  QVERIFY(memo.Highlighter().CheckedUpTo() < memo.document()->blockCount());
  QTRY_VERIFY(!memo.Highlighter().Pending());
  QVERIFY(memotest::SameAsReference(memo, memo.SyntaxParser()));
}

void TestDCMemo::largeDocumentShowsFirstScreenFirst() {
  TDCMemo memo;
  memo.setReadOnly(true);
  memo.resize(800, 600);
  memo.show();
  LoadScheme(memo, SourcePath("data/html.sch"));
  // 12u << 20 is 12582912 bytes, enough for the load to be split up. A quarter of it, the bound
  // used below, is about 3.1 million characters.
  const std::string html =
      memotest::Repeated(ReadAnsi(SourcePath("tests/syntax/fixtures/page.html")), 12u << 20);
  memo.SetAnsiText(html);
  // Before the event loop runs: the first screen is in, with its colours; the rest follows.
  QVERIFY(memo.Loading());
  QVERIFY(memo.document()->characterCount() < int(html.size()) / 4);
  QVERIFY(!memo.document()->findBlockByNumber(1).layout()->formats().isEmpty());
  // Few lines are in the document yet, but the gutter must already have room for six digits and 10
  // pixels, so its width has to come from the whole text and not from the current block count.
  QVERIFY(memo.GutterWidth() >=
          10 + 6 * memo.fontMetrics().horizontalAdvance('9')); // wide enough for the end
  QTRY_VERIFY_WITH_TIMEOUT(!memo.Loading() && !memo.Highlighter().Pending(), 120000);
  const int lines = memo.document()->blockCount();
  // The walk has covered every line, so the end states are known to the last one, although formats
  // are made for shown lines.
  QCOMPARE(memo.Highlighter().CheckedUpTo(), lines);
  // The parts added after the first screen must count neither as a change by the user nor as undo
  // steps.
  QVERIFY(!memo.Modified());
  QVERIFY(!memo.document()->isUndoAvailable());
  // Lines never shown carry no formats; the end gets them when it is scrolled to.
  const QTextBlock last = memo.document()->lastBlock().previous();
  QVERIFY(last.layout()->formats().isEmpty());
  // The formats must be there as soon as the scroll bar has moved, as no event runs before the
  // next check.
  memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
  QVERIFY(!last.layout()->formats().isEmpty());
  const memotest::TReference ref = memotest::Reference(memo.SyntaxParser(), html);
  QCOMPARE(lines, int(ref.states.size()));
  // Index lines - 2 is the block held in last, the one before the final block. Its state and
  // attributes must match a parse of the complete text, not of a part.
  QCOMPARE(memo.LineStateAfter(lines - 2), ref.states[size_t(lines - 2)]);
  QCOMPARE(memo.LineAttributes(lines - 2), ref.attrs[size_t(lines - 2)]);
}

void TestDCMemo::loadingCompletesBeforeAnyUse() {
  std::string text;
  QByteArray saved;
  // 160000 lines of 13 bytes make 2080000 bytes, enough to keep the load unfinished when the call
  // returns. The expected text has CR LF because AnsiText and SaveToFile both write line ends that
  // way.
  for (int i = 0; i < 160000; ++i) {
    text += "line of text\n";
    saved += "line of text\r\n";
  }
  auto dir = memotest::ScratchDir();
  TDCMemo memo;
  memo.show();
  // The memo's own readers see the whole text.
  memo.SetAnsiText(text);
  // This guards the test itself: if the load were already complete, the next line would prove
  // nothing about finishing it.
  QVERIFY(memo.Loading());
  QCOMPARE(QByteArray::fromStdString(memo.AnsiText()), saved);
  QVERIFY(!memo.Loading());
  memo.SetAnsiText(text);
  memo.SaveToFile(dir->filePath("out.txt"));
  QCOMPARE(memotest::ReadBytes(dir->filePath("out.txt")), saved);
  // A key acts on the whole text, and is undone alone.
  memo.SetAnsiText(text);
  memo.setFocus();
  // Ctrl+End has to reach the last line of the whole text, not of the part loaded so far, or the Z
  // would land in the middle.
  QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(&memo, "Z");
  QVERIFY(!memo.Loading());
  QVERIFY(memo.Modified());
  // The Z follows the last line directly, since the final line end of the loaded text does not
  // open an empty line.
  QVERIFY(memo.toPlainText().endsWith("text\nline of textZ"));
  memo.Undo();
  QCOMPARE(QByteArray::fromStdString(memo.AnsiText()), saved);
  // One Undo took back the Z and left no further step, so the load itself is not in the undo
  // history.
  QVERIFY(!memo.document()->isUndoAvailable());
  // Replacing the whole text drops the rest of the load.
  memo.SetAnsiText(text);
  memo.setPlainText("new");
  QVERIFY(!memo.Loading());
  // Time for any part of the old load still waiting in the event loop to arrive; it must not be
  // added to the new text.
  QTest::qWait(50);
  QCOMPARE(memo.toPlainText(), QString("new"));
}

// The saved column is what a load followed by a save must give: CR LF after every line, whatever
// the input used, and a question mark for a character the code page lacks. The expected bytes are
// those of Windows code page 1252. In the 0x81 row the literal is split because b is a hex digit
// and would otherwise join the escape.
void TestDCMemo::filesKeepTheirBytes_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("saved");
  QTest::addColumn<QString>("firstLine");
  QTest::addColumn<int>("lost");
  QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n") << "a" << 0;
  QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n") << "a" << 0;
  QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb\r\n") << "a" << 0;
  // No bytes in must give no bytes out; the one empty block of the document is not written as a
  // line.
  QTest::newRow("empty") << QByteArray() << QByteArray() << "" << 0;
  QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << QByteArray("\r\n\r\n") << "" << 0;
  QTest::newRow("code page bytes") << QByteArray("caf\xe9 \x80 \x9f\tx\r\n")
                                   << QByteArray("caf\xe9 \x80 \x9f\tx\r\n")
                                   << QString::fromUtf8("café € Ÿ\tx") << 0;
  // A byte the code page leaves undefined was never its text: it goes as a character it lacks.
  QTest::newRow("byte the code page leaves undefined") << QByteArray("x\r\na\x81"
                                                                     "b\r\n")
                                                       << QByteArray("x\r\na?b\r\n") << "x" << 1;
  // The two bytes c3 a9 are recognised as UTF-8 and read as one character, which is saved as the
  // single byte e9.
  QTest::newRow("UTF-8 the code page holds")
      << QByteArray("caf\xc3\xa9\r\n") << QByteArray("caf\xe9\r\n") << QString::fromUtf8("café") << 0;
  // The omega has no place in the code page and becomes a question mark; the euro sign has one and
  // is saved as 0x80. Hence one loss, not two.
  QTest::newRow("UTF-8 beyond the code page")
      << QByteArray("x\n\xce\xa9 \xe2\x82\xac\n") << QByteArray("x\r\n? \x80\r\n") << "x" << 1;
}

void TestDCMemo::filesKeepTheirBytes() {
  QFETCH(QByteArray, file);
  QFETCH(QByteArray, saved);
  QFETCH(QString, firstLine);
  QFETCH(int, lost);
  auto dir = memotest::ScratchDir();
  const QString in = dir->filePath("in.txt"), out = dir->filePath("out.txt");
  memotest::WriteBytes(in, file);
  TDCMemo memo;
  QSignalSpy loss(&memo, &TDCMemo::codePageLoss);
  const qb::TLoadReport report = memo.LoadFromFile(in);
  QCOMPARE(report.unmappableCount, lost);
  // The signal comes once for a load, however many characters were lost, and not at all when none
  // were.
  QCOMPARE(loss.count(), lost ? 1 : 0);
  if (lost)
    QVERIFY2(loss[0][0].toString().contains("in.txt") && loss[0][0].toString().contains("line(s) 2"),
             qPrintable(loss[0][0].toString()));
  QCOMPARE(memo.document()->firstBlock().text(), firstLine);
  QCOMPARE(memo.FileName(), in);
  QVERIFY(!memo.Modified());
  memo.SaveToFile(out);
  QCOMPARE(memotest::ReadBytes(out), saved);
  QCOMPARE(QByteArray::fromStdString(memo.AnsiText()), saved);
  // Saving under another name makes that file the memo's own.
  QCOMPARE(memo.FileName(), out);
}

void TestDCMemo::exportsAsTheBufferDoes() {
  auto dir = memotest::ScratchDir();
  const QString page = SourcePath("tests/syntax/fixtures/page.html");
  TDCMemo memo;
  LoadScheme(memo, SourcePath("data/html.sch"));
  memo.LoadFromFile(page);
  memo.SaveAsHTML(dir->filePath("memo.html"));
  memo.SaveAsRTF(dir->filePath("memo.rtf"));
  // The buffer uses the memo's parser, so both exports have the same scheme and any difference
  // comes from the memo.
  qb::TTextBuffer buffer(memo.SyntaxParser());
  buffer.LoadFromFile(page.toStdString());
  buffer.SaveAsHTML(dir->filePath("buffer.html").toStdString());
  buffer.SaveAsRTF(dir->filePath("buffer.rtf").toStdString());
  const QByteArray html = memotest::ReadBytes(dir->filePath("memo.html"));
  QCOMPARE(html, memotest::ReadBytes(dir->filePath("buffer.html")));
  QVERIFY(html.contains(page.toUtf8())); // the file is the document's title
  QCOMPARE(memotest::ReadBytes(dir->filePath("memo.rtf")), memotest::ReadBytes(dir->filePath("buffer.rtf")));
  // A failed export throws EExportError, while failed loads and saves are tested for EFileError.
  QVERIFY_THROWS_EXCEPTION(qb::EExportError, memo.SaveAsHTML(dir->filePath("missing/x.html")));
}

void TestDCMemo::fileErrorsNameTheFile() {
  auto dir = memotest::ScratchDir();
  TDCMemo memo;
  memo.setPlainText("kept");
  // Set by hand so that the check after the failed save can show that the flag was not cleared.
  memo.SetModified(true);
  const QString missing = dir->filePath("missing.txt");
  try {
    memo.LoadFromFile(missing);
    QFAIL("loading a missing file succeeded");
  } catch (const qb::EFileError& e) {
    QVERIFY2(QString(e.what()).contains(missing), e.what());
  }
  // The failed load must leave the old text in place, so the file has to be read before the
  // document is replaced.
  QCOMPARE(memo.toPlainText(), QString("kept"));
  const QString unwritable = dir->filePath("no-such-folder/out.txt");
  try {
    memo.SaveToFile(unwritable);
    QFAIL("saving into a missing folder succeeded");
  } catch (const qb::EFileError& e) {
    QVERIFY2(QString(e.what()).contains(unwritable), e.what());
  }
  QVERIFY(memo.Modified());
  QVERIFY(memo.FileName().isEmpty());
  // A character the code page cannot hold is not written as something else.
  memo.setPlainText(QString::fromUtf8("a\nb\u03a9"));
  const QString out = dir->filePath("out.txt");
  // The omega came in through setPlainText, which does not replace it as loading and pasting do.
  // Saving must refuse it and leave no file behind.
  QVERIFY_THROWS_EXCEPTION(qb::EFileError, memo.SaveToFile(out));
  QVERIFY(!QFile::exists(out));
}

void TestDCMemo::charactersOutsideTheCodePage() {
  TDCMemo memo;
  memo.show();
  memo.setFocus();
  QSignalSpy loss(&memo, &TDCMemo::codePageLoss);
  QApplication::clipboard()->setText(QString::fromUtf8("a\u03a9b\nc\u2603"));
  memo.Paste();
  QCOMPARE(memo.toPlainText(), QString("a?b\nc?"));
  // Two characters were replaced in one paste, but they are reported together in one signal.
  QCOMPARE(loss.count(), 1);
  QVERIFY(loss[0][0].toString().startsWith("2 character(s) pasted on line 1"));
  // Key code 0 with a text stands for a character without a key of its own, so the memo has to go
  // by the event's text.
  QKeyEvent omega(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u03a9"));
  QApplication::sendEvent(&memo, &omega);
  QKeyEvent eacute(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("é"));
  QApplication::sendEvent(&memo, &eacute);
  // A typed omega is dropped and reported, whereas a pasted one becomes a question mark. The é is
  // in the code page: it is inserted and adds no report, which leaves the count at 2.
  QCOMPARE(memo.toPlainText(), QString::fromUtf8("a?b\nc?é"));
  QCOMPARE(loss.count(), 2);
}

// "Unicode" on: the fixture's text (Greek, CJK, emoji, combining marks...) in, shown, edited and
// out as UTF-8, nothing replaced or reported; highlighting attributes stay one per character.
void TestDCMemo::unicodeTextRoundTrips() {
  auto dir = memotest::ScratchDir();
  const QString fixture = SourcePath("tests/cli/fixtures/unicode_fixture.txt");
  const QByteArray bytes = memotest::ReadBytes(fixture);
  TDCMemo memo;
  memo.SetUnicode(true);
  QCOMPARE(memo.CodePage(), qb::kUtf8CodePage);
  QSignalSpy loss(&memo, &TDCMemo::codePageLoss);
  memo.LoadFromFile(fixture);
  QString expected = QString::fromUtf8(bytes);
  // The last line end closes a line and does not open another, so it does not show in the plain
  // text.
  if (expected.endsWith('\n'))
    expected.chop(1);
  QCOMPARE(memo.toPlainText(), expected);
  const QString out = dir->filePath("out.txt");
  memo.SaveToFile(out);
  QByteArray crlf = bytes;
  // This holds for a fixture with bare LF line ends that also ends in one: a CR LF would get a
  // second CR, and saving ends the last line too.
  crlf.replace("\n", "\r\n");
  QCOMPARE(memotest::ReadBytes(out), crlf);
  QCOMPARE(QByteArray::fromStdString(memo.AnsiText()), crlf);

  memo.show();
  memo.setFocus();
  memo.moveCursor(QTextCursor::End);
  // The leading line break puts the pasted text on a line of its own, so the last block can be
  // compared by itself.
  QApplication::clipboard()->setText(QString::fromUtf8("\n\u03a9\u2603 \U0001F600"));
  memo.Paste();
  QKeyEvent han(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u6f22"));
  QApplication::sendEvent(&memo, &han);
  QCOMPARE(memo.document()->lastBlock().text(), QString::fromUtf8("\u03a9\u2603 \U0001F600\u6f22"));
  QCOMPARE(loss.count(), 0);
  memo.SetAnsiText(memo.AnsiText());
  QCOMPARE(memo.document()->lastBlock().text(), QString::fromUtf8("\u03a9\u2603 \U0001F600\u6f22"));

  LoadScheme(memo, SourcePath("data/html.sch"));
  memo.SetAnsiText("<b>\xCE\xA9\xF0\x9F\x98\x80x</b>\r\n");
  const std::string attrs = memo.LineAttributes(0);
  // The line is 14 bytes of UTF-8 but 11 UTF-16 units: 3 for the tag, 1 for the omega, 2 for the
  // emoji, 1 for the x and 4 for the end tag. Attributes counted by byte would fail here.
  QCOMPARE(qsizetype(attrs.size()), memo.document()->firstBlock().text().size());
  QCOMPARE(attrs[3], attrs[6]); // the text between the tags, each unit of the pair too

  memo.SetUnicode(false);
  QCOMPARE(memo.CodePage(), qb::AnsiCodePage());
}

// Anchor and position are offsets into the text, where a line end counts as one; equal values mean
// no selection. A caret of -1 leaves the caret unchecked.
void TestDCMemo::keys_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("position");
  QTest::addColumn<QKeyCombination>("key");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("caret");
  const auto k = [](Qt::Key key, Qt::KeyboardModifiers m = Qt::NoModifier) {
    return QKeyCombination(m, key);
  };
  QTest::newRow("Tab inserts a tab") << "ab" << 1 << 1 << k(Qt::Key_Tab) << "a\tb" << 2;
  QTest::newRow("Tab indents the lines of a selection")
      << "a\nb\nc" << 0 << 3 << k(Qt::Key_Tab) << "\ta\n\tb\nc" << -1;
  // The selection ends at offset 5, inside the second line's spaces. That line is still outdented
  // as a whole, and a tab and four spaces each count as one level.
  QTest::newRow("Shift+Tab outdents")
      << "\ta\n    b" << 0 << 5 << k(Qt::Key_Backtab, Qt::ShiftModifier) << "a\nb" << -1;
  // This row and the next form a toggle: from offset 4 Home goes to 2, behind the indent, and from
  // 2 it goes to 0.
  QTest::newRow("Home goes to the first character") << "  ab" << 4 << 4 << k(Qt::Key_Home) << "  ab" << 2;
  QTest::newRow("Home again goes to the line start") << "  ab" << 2 << 2 << k(Qt::Key_Home) << "  ab" << 0;
  QTest::newRow("Ctrl+L cuts the line")
      << "a\nb\nc" << 2 << 2 << k(Qt::Key_L, Qt::ControlModifier) << "a\nc" << 2;
  QTest::newRow("Ctrl+Shift+L deletes the line")
      << "a\nb" << 0 << 0 << k(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier) << "b" << 0;
  QTest::newRow("Ctrl+Shift+U upper-cases")
      << "abc" << 0 << 2 << k(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier) << "ABc" << 2;
  QTest::newRow("Ctrl+U lower-cases") << QString::fromUtf8("AÉ") << 0 << 2
                                      << k(Qt::Key_U, Qt::ControlModifier) << QString::fromUtf8("aé") << 2;
  QTest::newRow("Ctrl+Enter opens a line above")
      << "ab" << 1 << 1 << k(Qt::Key_Return, Qt::ControlModifier) << "\nab" << 0;
  QTest::newRow("Ctrl+Shift+Enter opens a line below")
      << "ab" << 1 << 1 << k(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier) << "ab\n"
      << 3;
  QTest::newRow("Alt+Backspace undoes")
      << "ab" << 2 << 2 << k(Qt::Key_Backspace, Qt::AltModifier) << "" << -1;
}

void TestDCMemo::keys() {
  QFETCH(QString, text);
  QFETCH(int, anchor);
  QFETCH(int, position);
  QFETCH(QKeyCombination, key);
  QFETCH(QString, expected);
  QFETCH(int, caret);
  TDCMemo memo;
  memo.show();
  memo.setFocus();
  QTextCursor c = memo.textCursor();
  // A cursor is used because QPlainTextEdit's setPlainText clears the undo history, which would
  // leave Alt+Backspace nothing to undo.
  c.insertText(text); // one undo step
  c.setPosition(anchor);
  c.setPosition(position, QTextCursor::KeepAnchor);
  memo.setTextCursor(c);
  QTest::keyClick(&memo, key.key(), key.keyboardModifiers());
  QCOMPARE(memo.toPlainText(), expected);
  if (caret >= 0)
    QCOMPARE(memo.textCursor().position(), caret);
  // The cut line goes to the clipboard with its line end.
  if (QTest::currentDataTag() == QByteArray("Ctrl+L cuts the line"))
    QCOMPARE(QApplication::clipboard()->text(), QString("b\n"));
}

void TestDCMemo::insertTogglesOverwrite() {
  TDCMemo memo;
  memo.show();
  memo.setPlainText("abc");
  QSignalSpy spy(&memo, &TDCMemo::overwriteChanged);
  QTest::keyClick(&memo, Qt::Key_Insert);
  QTest::keyClicks(&memo, "X");
  // X overwrote the a and left the caret behind it. Back in insert mode, Y goes in at that place
  // and pushes b along.
  QCOMPARE(memo.toPlainText(), QString("Xbc"));
  QTest::keyClick(&memo, Qt::Key_Insert);
  QTest::keyClicks(&memo, "Y");
  QCOMPARE(memo.toPlainText(), QString("XYbc"));
  QCOMPARE(spy.count(), 2);
  QCOMPARE(spy[0][0].toBool(), true);
  QCOMPARE(spy[1][0].toBool(), false);
}

void TestDCMemo::readOnlyRuleOnEveryPath() {
  // Shows what a drag of the selection would carry.
  struct TPeek : TDCMemo {
    using TDCMemo::TDCMemo;
    // The base method is protected, so a derived type is needed to call it.
    QMimeData* Selection() const { return createMimeDataFromSelection(); }
  };
  QWidget window;
  // The window is the parent and deletes the memo.
  auto* memo = new TPeek(&window);
  memo->setReadOnly(true);
  memo->setPlainText("output text");
  int copies = 0, pastes = 0;
  QAction copy("&Copy", &window), paste("&Paste", &window);
  copy.setShortcut(QKeySequence("Ctrl+C"));
  paste.setShortcut(QKeySequence("Ctrl+V"));
  window.addAction(&copy);
  window.addAction(&paste);
  QObject::connect(&copy, &QAction::triggered, [&] { ++copies; });
  QObject::connect(&paste, &QAction::triggered, [&] { ++pastes; });
  window.show();
  // Qt fires these shortcuts in the active window, so keys sent earlier might not reach the
  // actions.
  QVERIFY(QTest::qWaitForWindowActive(&window));
  memo->setFocus();
  memo->selectAll();
  // A marker text: with everything selected, any path that did copy would replace it.
  QApplication::clipboard()->setText("before");
  // The window's commands get the keys, and decide.
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  // The actions merely count, so the keys reach them while the clipboard keeps its text. A memo
  // that handled the keys itself would leave both counts at 0.
  QCOMPARE(copies, 1);
  QCOMPARE(pastes, 1);
  // The platform's own copy keys and the memo's commands leave the clipboard alone too.
  QTest::keyClick(memo, Qt::Key_Insert, Qt::ControlModifier);
  memo->Copy();
  memo->Cut();
  memo->Paste();
  memo->Delete();
  QTest::keyClick(memo, Qt::Key_Delete, Qt::ShiftModifier);
  QTest::keyClick(memo, Qt::Key_L, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QString("before"));
  QCOMPARE(memo->toPlainText(), QString("output text"));
  // Dragging the selection away carries nothing.
  std::unique_ptr<QMimeData> dragged(memo->Selection());
  QVERIFY(!dragged->hasText());
}

void TestDCMemo::contextMenuIsTheWindowsEditMenu() {
  TDCMemo memo;
  memo.show();
  QAction undo("&Undo"), copy("&Copy");
  memo.SetContextActions({&undo, &copy});
  QStringList shown;
  // Queued before the event is sent, because showing the menu blocks in its own event loop. The
  // timer fires inside that loop, notes the entries and closes the menu, which lets sendEvent
  // return.
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions())
        shown << a->text();
      menu->close();
    }
  });
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), memo.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(memo.viewport(), &e);
  QCOMPARE(shown, (QStringList{"&Undo", "&Copy"}));
}

void TestDCMemo::tabStopsAtColumns9And17() {
  TDCMemo memo;
  memo.resize(600, 200);
  memo.show();
  memo.setPlainText("\tX\n\t\tY");
  const qreal column = QFontMetricsF(memo.font()).averageCharWidth();
  // Gives the distance from the start of the line to the character at pos, so the gutter and the
  // document margin drop out.
  auto x = [&](int pos) {
    QTextCursor c(memo.document());
    c.setPosition(pos);
    return memo.cursorRect(c).x() - memo.cursorRect(QTextCursor(memo.document()->findBlock(pos))).x();
  };
  // Offset 1 lies behind the first line's tab and offset 5 behind the second line's two tabs. The
  // first stop is thus 9 average widths in and the next 8 further, give or take 1.5 pixels.
  QVERIFY2(qAbs(x(1) - 9 * column) <= 1.5, qPrintable(QString::number(x(1))));
  QVERIFY2(qAbs(x(5) - 17 * column) <= 1.5, qPrintable(QString::number(x(5))));
}

void TestDCMemo::look() {
  TDCMemo memo;
  memo.show();
  // This is the family asked for, which QFont keeps even where it is not installed; the next check
  // shows that some real font stands in for it.
  QCOMPARE(memo.font().family(), QString("Tahoma"));
  QVERIFY(!QFontInfo(memo.font()).family().isEmpty());
  QCOMPARE(memo.palette().color(QPalette::Active, QPalette::Highlight), QColor(0, 0, 128));
  QCOMPARE(memo.palette().color(QPalette::Inactive, QPalette::HighlightedText), QColor(Qt::white));
  QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QVERIFY(memo.GutterWidth() > 0);
  // The viewport starts where the gutter ends, so text cannot run under the line numbers. Without
  // numbers the space must go back to the text, as checked below.
  QCOMPARE(memo.viewport()->geometry().left() - memo.contentsRect().left(), memo.GutterWidth());
  // Works on a copy and sets it back whole, so the other options keep their values.
  TDCMemoOptions o = memo.Options();
  o.LineNumbers = false;
  o.WordWrap = false;
  memo.SetOptions(o);
  QCOMPARE(memo.GutterWidth(), 0);
  QCOMPARE(memo.viewport()->geometry().left(), memo.contentsRect().left());
  QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::NoWrap);
}

void TestDCMemo::modifiedFlagAndUndo() {
  TDCMemo memo;
  memo.show();
  memo.setFocus();
  QVERIFY(!memo.Modified());
  QTest::keyClicks(&memo, "ab");
  QVERIFY(memo.Modified());
  memo.SetModified(false);
  QVERIFY(!memo.Modified());
  // Clearing the modified flag must not clear the history: the typed letters can still be undone,
  // both in one step, and redone.
  memo.Undo();
  QCOMPARE(memo.toPlainText(), QString());
  memo.Redo();
  QCOMPARE(memo.toPlainText(), QString("ab"));
  memo.SelectAll();
  memo.Cut();
  QCOMPARE(QApplication::clipboard()->text(), QString("ab"));
  memo.Paste();
  memo.Paste();
  // The first paste leaves the caret behind its text, so the second one is appended.
  QCOMPARE(memo.toPlainText(), QString("abab"));
  memo.SelectAll();
  memo.Delete();
  QCOMPARE(memo.toPlainText(), QString());
}

// Creates the QApplication that widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDCMemo)
#include "test_DCMemo.moc"
