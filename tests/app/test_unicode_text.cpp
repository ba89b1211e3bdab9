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

} // namespace

class TestUnicodeText : public QObject {
  Q_OBJECT
private slots:
  void switchingOnKeepsTheTextAndCjkReachesTheHtml();
  void switchingOffWarnsByLineAndConvertsSingleByte();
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

  SetUnicodeInDialog(f, true, QStringLiteral("options-advanced-unicode.png"));
  QVERIFY(input->Unicode());
  QVERIFY(f.form->DCMemo1->Unicode());
  QCOMPARE(qb::TIniFile(f.data.Dir() / "Options.ini").ReadString("General", "Unicode", ""), std::string("1"));
  // The text is kept as it was, modified flag too; nothing is reported.
  QCOMPARE(input->toPlainText(), QString::fromUtf8("café"));
  QVERIFY(input->Modified());
  QVERIFY(f.boxes.Shown().empty());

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
  QVERIFY2(QByteArray::fromStdString(html).toLower().contains("charset=utf-8"), html.c_str());
  QVERIFY(f.form->DCMemo1->toPlainText().contains(kCjk));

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
  const QString htmlLine = [&] {
    for (QTextBlock b = f.form->DCMemo1->document()->begin(); b.isValid(); b = b.next())
      if (b.text().contains(kCjk))
        return QString::number(b.blockNumber() + 1);
    return QString();
  }();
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
  // One notice for both editors, naming the lines; the window goes on.
  QCOMPARE(f.boxes.Shown().size(), std::size_t(1));
  const QString cp = QString::number(qb::AnsiCodePage());
  const QStringList notice = f.boxes.Shown()[0].text.split(QStringLiteral("\r\n"));
  QCOMPARE(notice.size(), 2);
  QCOMPARE(notice[0],
           QStringLiteral("Input text: 7 character(s) on line(s) 2, 4 cannot be held by code page ") + cp +
               QStringLiteral(" and were replaced by '?'."));
  QVERIFY2(notice[1].startsWith(QStringLiteral("Output text: ")) && notice[1].contains(" " + htmlLine),
           qPrintable(notice[1]));
  QCOMPARE(input->toPlainText(), QString::fromUtf8("plain\n??????\ncafé\n?!"));
  QVERIFY(!input->document()->isUndoAvailable() && !input->document()->isRedoAvailable());
  QVERIFY(!f.form->DCMemo1->toPlainText().contains(kCjk));

  f.boxes.Clear();
  f.form->Actions()["ConvertToHTML"]->trigger();
  QVERIFY2(f.boxes.Shown().empty(), qPrintable(f.boxes.Shown().empty() ? "" : f.boxes.Shown()[0].text));
  const std::string html = Html(f);
  QVERIFY(html.find("??????") != std::string::npos);
  QVERIFY(html.find(kCjkUtf8.toStdString()) == std::string::npos);
  QVERIFY(html.find("caf\xC3\xA9") == std::string::npos); // single-byte: not UTF-8 any more
  QVERIFY(QByteArray::fromStdString(html).toLower().contains("charset=utf-8") == false);
  QVERIFY(f.form->DCMemo1->toPlainText().contains(QString::fromUtf8("café")));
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
