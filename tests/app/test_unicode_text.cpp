// "Unicode Text (UTF-8)" turned on and off in the options dialog of a running window: both editors
// take the mode at once, switching on keeps the text and lets CJK in, the HTML conversion then
// writes UTF-8; switching off tells what the code page could not keep, line by line, and the
// conversions that follow are single-byte again. With QUORBEL_SCREENSHOT_DIR set, the dialog's
// page and the window are saved there as PNGs for a person to look at.
#include "app/Options.h"
#include "app/start.h"
#include "app/widgets/DCMemo.h"
#include "platform/base/CodePage.h"
#include "platform/base/IniFile.h"
#include "support_data.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>

using namespace qtestapp;
namespace fs = std::filesystem;

namespace {

const QString kCjk = QString::fromUtf8("漢字かな한글");
const QByteArray kCjkUtf8 = kCjk.toUtf8();

void Type(QWidget* w, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

// The options dialog of the window with the box set as given, closed with OK.
void SetUnicodeInDialog(TFormFixture& f, bool on, const QString& shot = {}) {
  qapp::TOptionsDlg dlg(*f.form);
  dlg.PageControl->setCurrentWidget(dlg.UnicodeText->parentWidget());
  dlg.UnicodeText->setChecked(on);
  if (!shot.isEmpty()) {
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The caption fits beside the others of its page.
    QVERIFY(dlg.UnicodeText->width() >= dlg.UnicodeText->sizeHint().width());
    const QString shots = qEnvironmentVariable("QUORBEL_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
      QDir().mkpath(shots);
      QVERIFY(dlg.grab().save(shots + "/" + shot));
    }
  }
  dlg.OKClick();
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

std::string Html(const TFormFixture& f) {
  return ReadAll(f.data.Dir() / "tdy.html");
}

QByteArray Lower(const std::string& s) {
  return QByteArray::fromStdString(s).toLower();
}

} // namespace

class TestUnicodeText : public QObject {
  Q_OBJECT
private slots:
  void switchingOnKeepsTheTextAndCjkReachesTheHtml();
  void switchingOffWarnsByLineAndConvertsSingleByte();
  void outputThatCannotBeMadeAgainTellsItsLoss();
  void lossNotice_data();
  void lossNotice();
};

void TestUnicodeText::switchingOnKeepsTheTextAndCjkReachesTheHtml() {
  TFormFixture f;
  qapp::TDCMemo* input = f.form->DCMemo;
  f.form->show();
  f.Focus(input);
  QVERIFY(!input->Unicode());
  // Off, typed CJK cannot enter: the key is refused and reported.
  input->SetAnsiText("caf\xE9\r\n");
  input->moveCursor(QTextCursor::End);
  Type(input, QStringLiteral("\u6f22"));
  QCOMPARE(f.boxes.Shown().size(), std::size_t(1));
  QCOMPARE(input->toPlainText(), QString::fromUtf8("café"));
  f.boxes.Clear();
  input->SetAnsiText("caf\xE9\r\n");
  input->document()->setModified(true);
  f.form->Actions()["ConvertToHTML"]->trigger();
  QVERIFY(!Lower(Html(f)).contains("charset=utf-8"));

  SetUnicodeInDialog(f, true, QStringLiteral("options-advanced-unicode.png"));
  QVERIFY(input->Unicode());
  QVERIFY(f.form->DCMemo1->Unicode());
  QCOMPARE(qb::TIniFile(f.data.Dir() / "Options.ini").ReadString("General", "Unicode", ""), std::string("1"));
  // The text is kept as it was, modified flag too; nothing is reported.
  QCOMPARE(input->toPlainText(), QString::fromUtf8("café"));
  QVERIFY(input->Modified());
  QVERIFY2(f.boxes.Shown().empty(), qPrintable(f.boxes.Shown().empty() ? "" : f.boxes.Shown()[0].text));
  // The output was made again: it declares what Save Output writes.
  QVERIFY(Lower(Html(f)).contains("charset=utf-8"));
  QCOMPARE(f.form->DCMemo1->AnsiText(), Html(f));

  input->moveCursor(QTextCursor::End);
  Type(input, kCjk);
  Type(input, QString::fromUtf8(" \U0001F600"));
  QCOMPARE(input->toPlainText(), QString::fromUtf8("café") + kCjk + QString::fromUtf8(" \U0001F600"));
  QVERIFY(f.boxes.Shown().empty());
  f.form->Actions()["ConvertToHTML"]->trigger();
  QVERIFY2(f.boxes.Shown().empty(), qPrintable(f.boxes.Shown().empty() ? "" : f.boxes.Shown()[0].text));
  const std::string html = Html(f);
  QVERIFY2(html.find(kCjkUtf8.toStdString()) != std::string::npos, html.c_str());
  QVERIFY(html.find("caf\xC3\xA9") != std::string::npos);
  QVERIFY(html.find("\xF0\x9F\x98\x80") != std::string::npos);
  QVERIFY(qb::IsValidUtf8(html));
  QVERIFY2(Lower(html).contains("charset=utf-8"), html.c_str());
  QVERIFY(f.form->DCMemo1->toPlainText().contains(kCjk));
  // The text is read as the editor holds it, also when Options.ini is changed behind its back.
  f.data.Write("Options.ini", "[General]\r\nUnicode=0\r\n");
  f.form->Actions()["ConvertToHTML"]->trigger();
  QVERIFY(Html(f).find(kCjkUtf8.toStdString()) != std::string::npos);

  const QString shots = qEnvironmentVariable("QUORBEL_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    f.form->resize(1000, 640);
    QTest::qWait(50);
    QVERIFY(f.form->grab().save(shots + "/main-window-unicode-cjk.png"));
  }
  f.form->hide();
}

void TestUnicodeText::switchingOffWarnsByLineAndConvertsSingleByte() {
  TFormFixture f;
  qapp::TDCMemo* input = f.form->DCMemo;
  f.form->show();
  SetUnicodeInDialog(f, true);
  input->SetAnsiText(std::string("plain\r\n") + kCjkUtf8.toStdString() +
                     "\r\ncaf\xC3\xA9\r\n\xF0\x9F\x98\x80!\r\n");
  f.form->Actions()["ConvertToHTML"]->trigger();
  QVERIFY(f.form->DCMemo1->toPlainText().contains(kCjk));
  f.boxes.Clear();
  // Typed while on and undone, then off: redo must not bring it back into the code page's editor.
  input->moveCursor(QTextCursor::End);
  Type(input, kCjk);
  input->Undo();
  QVERIFY(input->document()->isRedoAvailable());

  SetUnicodeInDialog(f, false);
  QVERIFY(!input->Unicode());
  QVERIFY(!f.form->DCMemo1->Unicode());
  QCOMPARE(qb::TIniFile(f.data.Dir() / "Options.ini").ReadString("General", "Unicode", ""), std::string("0"));
  // One notice, naming the lines; the window goes on.
  QCOMPARE(f.boxes.Shown().size(), std::size_t(1));
  QCOMPARE(f.boxes.Shown()[0].text,
           QStringLiteral("Input text: 7 character(s) on line(s) 2, 4 cannot be held by "
                          "code page %1 and were replaced by '?'.")
               .arg(qb::AnsiCodePage()));
  QCOMPARE(input->toPlainText(), QString::fromUtf8("plain\n??????\ncafé\n?!"));
  QVERIFY(!input->document()->isUndoAvailable() && !input->document()->isRedoAvailable());

  // The output was made again, single-byte; so is every conversion that follows.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass)
      f.form->Actions()["ConvertToHTML"]->trigger();
    QCOMPARE(f.boxes.Shown().size(), std::size_t(1));
    const std::string html = Html(f);
    QVERIFY(html.find("??????") != std::string::npos);
    QVERIFY(html.find(kCjkUtf8.toStdString()) == std::string::npos);
    QVERIFY(html.find("caf\xC3\xA9") == std::string::npos); // the code page's byte, not UTF-8
    QVERIFY(!Lower(html).contains("charset=utf-8"));
    QVERIFY(f.form->DCMemo1->toPlainText().contains(QString::fromUtf8("café")));
    QCOMPARE(f.form->DCMemo1->AnsiText(), html);
  }
  f.form->hide();
}

// Nothing to make the output from: it keeps its text in the code page and tells what it lost.
void TestUnicodeText::outputThatCannotBeMadeAgainTellsItsLoss() {
  TFormFixture f;
  f.form->show();
  SetUnicodeInDialog(f, true);
  f.form->DCMemo->SetAnsiText(kCjkUtf8.toStdString());
  f.form->Actions()["ConvertToHTML"]->trigger();
  f.form->DCMemo->SetAnsiText("");
  f.boxes.Clear();
  SetUnicodeInDialog(f, false);
  QCOMPARE(f.boxes.Shown().size(), std::size_t(1));
  QVERIFY2(f.boxes.Shown()[0].text.startsWith(QStringLiteral("Output text: 6 character(s) on line(s) ")),
           qPrintable(f.boxes.Shown()[0].text));
  QVERIFY(f.form->DCMemo1->toPlainText().contains(QStringLiteral("??????")));
  f.form->hide();
}

void TestUnicodeText::lossNotice_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("kept");
  QTest::addColumn<QString>("notice"); // after "Text: ", without the code page's part
  QTest::newRow("nothing lost") << QString::fromUtf8("café\n£5") << QString::fromUtf8("café\n£5") << "";
  QTest::newRow("a surrogate pair is one character") << QString::fromUtf8("a\n\U0001F600b") << "a\n?b"
                                                     << "1 character(s) on line(s) 2";
  QTest::newRow("combining mark alone") << QString::fromUtf8("e\u0301") << "e?"
                                        << "1 character(s) on line(s) 1";
  QString many, held;
  for (int i = 1; i <= 12; ++i) {
    many += QString::fromUtf8("\u03a9\u03a9\n");
    held += QStringLiteral("??\n");
  }
  QTest::newRow("ten lines named, then dots")
      << many << held << "24 character(s) on line(s) 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...";
}

void TestUnicodeText::lossNotice() {
  QFETCH(QString, text);
  QFETCH(QString, kept);
  QFETCH(QString, notice);
  qapp::TDCMemo memo;
  QCOMPARE(memo.SetUnicode(true), QString());
  memo.setPlainText(text);
  const QString told = memo.SetUnicode(false);
  QCOMPARE(memo.toPlainText(), kept);
  QCOMPARE(told, notice.isEmpty() ? QString()
                                  : "Text: " + notice + " cannot be held by code page " +
                                        QString::number(qb::AnsiCodePage()) + " and were replaced by '?'.");
  QCOMPARE(memo.SetUnicode(false), QString()); // already off
}

QTEST_MAIN(TestUnicodeText)
#include "test_unicode_text.moc"
