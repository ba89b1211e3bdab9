// Shortcut texts of the settings files as the keys Qt fires.
#include "app/KeyMap.h"

#include <QTest>

// Checks the path from a settings text to a Qt key: each row's text goes through TextToHotKey and
// the result through ToKeySequence, which has to equal the row's key. Rows share no state, so a
// new case needs only a new row.
class TestKeyMap : public QObject {
  Q_OBJECT
private slots:
  void textToKeySequence_data();
  void textToKeySequence();
};

void TestKeyMap::textToKeySequence_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QKeySequence>("key");
  QTest::newRow("function key") << "F5" << QKeySequence(Qt::Key_F5);
  QTest::newRow("modifiers in settings order") << "Shift+Ctrl+P" << QKeySequence("Ctrl+Shift+P");
  QTest::newRow("letter") << "Ctrl+Alt+H" << QKeySequence("Ctrl+Alt+H");
  QTest::newRow("digit") << "Alt+7" << QKeySequence("Alt+7");
  QTest::newRow("named key") << "Ctrl+Ins" << QKeySequence("Ctrl+Ins");
  // The keypad star carries KeypadModifier, which keeps it a different key from the star of the
  // main block.
  QTest::newRow("keypad") << "Ctrl+Num *"
                          << QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Asterisk);
  QTest::newRow("keypad digit") << "Num 3" << QKeySequence(Qt::KeypadModifier | Qt::Key_3);
  QTest::newRow("punctuation") << "Ctrl+;" << QKeySequence(Qt::ControlModifier | Qt::Key_Semicolon);
  // A character typed with Shift is given as its base key plus Shift, so $ becomes Shift and 4.
  QTest::newRow("shifted character") << "Ctrl+$"
                                     << QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_4);
  QTest::newRow("win") << "Win+E" << QKeySequence(Qt::MetaModifier | Qt::Key_E);
  // Foo is no modifier, so the whole text is dropped and Q alone is not bound.
  QTest::newRow("does not parse") << "Foo+Q" << QKeySequence();
  QTest::newRow("empty") << "" << QKeySequence();
}

void TestKeyMap::textToKeySequence() {
  QFETCH(QString, text);
  QFETCH(QKeySequence, key);
  QCOMPARE(qapp::ToKeySequence(qb::TextToHotKey(text.toStdString(), true)), key);
}

QTEST_MAIN(TestKeyMap)
#include "test_keymap.moc"
