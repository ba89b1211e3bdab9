// The window's hot-key commands and tray on the offscreen platform, where nothing can be grabbed
// and there is no tray: what a pressed key does (through its identifier), the keys ignored while a
// modal dialog runs, and Minimize To SystemTray falling back to minimizing.
#include "app/HotKeyCommands.h"
#include "app/HotKeyManager.h"
#include "app/Tray.h"
#include "app/widgets/DCMemo.h"
#include "support_data.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <X11/keysym.h>

using namespace qtestapp;
using QMB = QMessageBox;

class TestDesktop : public QObject {
  Q_OBJECT
private slots:
  void noGrabsAwayFromX11();
  void keySymbols();
  void convertKeyReplacesTextWithClipboard_data();
  void convertKeyReplacesTextWithClipboard();
  void keysIgnoredWhileModalDialogRuns();
  void withoutTrayEscMinimizes();
};

void TestDesktop::noGrabsAwayFromX11() {
  qapp::THotKeyManager m;
  QVERIFY(!m.Available());
  QCOMPARE(m.AddHotKey(qb::TextToHotKey("Ctrl+Alt+Q", true)), 0);
  QCOMPARE(m.ChangeHotKey(1, qb::TextToHotKey("Ctrl+Alt+Q", true)), 0);
  TFormFixture f;
  QCOMPARE(f.form->GlobalHotKeys->ActivationId, 0);
  QCOMPARE(f.form->ConvertHotKey, qb::TextToHotKey("Alt+*", true));
}

void TestDesktop::keySymbols() {
  const std::pair<const char*, unsigned long> cases[] = {{"Ctrl+Q", XK_q},
                                                         {"Alt+*", XK_KP_Multiply},
                                                         {"Ctrl+$", XK_4},
                                                         {"F12", XK_F12},
                                                         {"Ctrl+Del", XK_Delete}};
  for (const auto& [text, sym] : cases)
    QCOMPARE(qapp::KeySymOf(static_cast<int>(qb::TextToHotKey(text, true) & 0xFF)), sym);
}

void TestDesktop::convertKeyReplacesTextWithClipboard_data() {
  QTest::addColumn<int>("answer"); // to "Save this file?"
  QTest::addColumn<QString>("after");
  QTest::addColumn<int>("converts");
  QTest::newRow("don't save") << int(QMB::No) << "from the clipboard\n" << 1;
  QTest::newRow("cancel ends the paste") << int(QMB::Cancel) << "mine" << 0;
}

void TestDesktop::convertKeyReplacesTextWithClipboard() {
  QFETCH(int, answer);
  QFETCH(QString, after);
  QFETCH(int, converts);
  TFormFixture f;
  auto& form = *f.form;
  f.data.Write("Options.ini", "[General]\r\nDefault Export Format=2\r\n"); // RTF: its save dialog answers ""
  form.DCMemo->setPlainText(QStringLiteral("mine"));
  form.DCMemo->SetModified(true);
  QApplication::clipboard()->setText(QStringLiteral("from the clipboard\n"));
  f.boxes.Answer(static_cast<QMB::StandardButton>(answer));
  QSignalSpy convert(form.Actions()["Convert"], &QAction::triggered);
  QSignalSpy indent(form.Actions()["Indent"], &QAction::triggered);
  auto& keys = *form.GlobalHotKeys;
  keys.ConvertId = 3; // as if registered
  keys.Pressed(3);
  QCOMPARE(f.boxes.Captions(), QStringList{QStringLiteral("Save this file?")});
  QCOMPARE(form.DCMemo->toPlainText(), after);
  QCOMPARE(int(convert.count()), converts);
  QCOMPARE(int(indent.count()), 0);
  QVERIFY(form.isVisible());
}

void TestDesktop::keysIgnoredWhileModalDialogRuns() {
  TFormFixture f;
  auto& form = *f.form;
  form.DCMemo->setPlainText(QStringLiteral("kept"));
  QApplication::clipboard()->setText(QStringLiteral("clip"));
  auto& keys = *form.GlobalHotKeys;
  keys.IndentId = 5;
  QSignalSpy indent(form.Actions()["Indent"], &QAction::triggered);
  QDialog modal(&form);
  QTimer::singleShot(0, &modal, [&] {
    keys.Pressed(5);
    modal.reject();
  });
  modal.exec();
  QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("kept"));
  QCOMPARE(int(indent.count()), 0);
  // Once the dialog is gone the key acts: the clipboard replaces the unmodified text.
  keys.Pressed(5);
  QCOMPARE(form.DCMemo->toPlainText(), QStringLiteral("clip"));
  QCOMPARE(int(indent.count()), 1);
}

void TestDesktop::withoutTrayEscMinimizes() {
  TFormFixture f;
  auto& form = *f.form;
  QVERIFY(!form.Tray->Available());
  f.Focus(form.DCMemo);
  QTest::keyClick(form.DCMemo, Qt::Key_Escape);
  QTRY_VERIFY(form.isMinimized());
  QVERIFY(form.isVisible()); // not hidden: without a tray it could not come back
  QVERIFY(!form.Tray->IconVisible());
  form.Tray->ShowMainWindow();
  QTRY_VERIFY(!form.isMinimized());
}

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
