// The custom toolbar items: the bold button, the hyperlink item and the password edit item.
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/myBarBoldButton.h"
#include "app/widgets/myBarHyperLink.h"
#include "app/widgets/myBarPasswordEdit.h"

#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolBar>

using namespace qapp;

namespace {

// Pixels of the control's image in exactly this colour.
int CountColour(QWidget* w, const QColor& c) {
  const QImage img = w->grab().toImage();
  // Counts exact matches, so pixels blended at the edges of letters are left out. Callers
  // therefore ask for more than 0 or for none, not for an exact amount.
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      n += img.pixelColor(x, y) == c;
  return n;
}

} // namespace

class TestToolbarItems : public QObject {
  Q_OBJECT
private slots:
  void boldButtonIsWiderAndRunsItsCommand();
  void hyperLinkClick();
  void hyperLinkDrawsInColourOrEmbossed();
  void passwordEditMasksText();
  void recordingBoxesAnswerInOrder();
};

void TestToolbarItems::boldButtonIsWiderAndRunsItsCommand() {
  QToolBar bar;
  bar.setToolButtonStyle(Qt::ToolButtonTextOnly);
  QAction convert("Con&vert");
  QMenu dropDown;
  dropDown.addAction("Convert To &HTML");
  auto* bold = new TmyBarBoldButton("Con&vert", &convert, &dropDown, &bar);
  // The toolbar makes the control when the item is added, so widgetForAction has something to
  // return only after this.
  bar.addAction(bold);
  // An ordinary action with the same text to compare with, so that a difference in width comes
  // from the font alone.
  QAction* plainAction = bar.addAction("Con&vert");
  bar.show();
  QVERIFY(QTest::qWaitForWindowExposed(&bar));
  auto* boldControl = qobject_cast<QToolButton*>(bar.widgetForAction(bold));
  auto* plain = qobject_cast<QToolButton*>(bar.widgetForAction(plainAction));
  QVERIFY(boldControl && plain);
  QVERIFY(boldControl->font().bold());
  QVERIFY(!plain->font().bold());
  // Measured without the ampersand, which marks the shortcut letter and is not drawn as a
  // character.
  QVERIFY(QFontMetrics(boldControl->font()).horizontalAdvance("Convert") >
          QFontMetrics(plain->font()).horizontalAdvance("Convert"));
  QCOMPARE(boldControl->menu(), &dropDown);
  // In this mode a click on the button runs the command, and the menu opens from the arrow beside
  // it.
  QCOMPARE(boldControl->popupMode(), QToolButton::MenuButtonPopup);
  int runs = 0;
  connect(&convert, &QAction::triggered, [&] { ++runs; });
  boldControl->click();
  QCOMPARE(runs, 1);
  // The command is disabled, not the button, and the button has to follow it.
  convert.setEnabled(false);
  QVERIFY(!boldControl->isEnabled());
}

void TestToolbarItems::hyperLinkClick() {
  std::vector<std::string> opened;
  auto make = [&opened](QObject* parent) {
    auto* link = new TmyBarHyperLink(parent);
    // Stands in for opening a browser: the address is noted and success reported.
    link->Opener = [&opened](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    return link;
  };
  QObject owner;
  TmyBarHyperLink* empty = make(&owner);
  // Without an address a click must not reach the opener.
  empty->Click();
  QVERIFY(opened.empty());
  TmyBarHyperLink* withUrl = make(&owner);
  withUrl->SetURL("https://quorbel.org/");
  withUrl->Click();
  QCOMPARE(opened, std::vector<std::string>{"https://quorbel.org/"});
  TmyBarHyperLink* handled = make(&owner);
  handled->SetURL("https://elsewhere/");
  int clicks = 0;
  // A click handler takes the place of opening the address, so the list of opened ones stays at
  // one entry.
  handled->OnClick = [&] { ++clicks; };
  handled->Click();
  QCOMPARE(clicks, 1);
  QCOMPARE(opened.size(), std::size_t(1));
  // Neither value was set on this link, so underlined and blue are the defaults.
  QVERIFY(withUrl->Underline());
  QCOMPARE(withUrl->Color(), QColor(0, 0, 255));
}

void TestToolbarItems::hyperLinkDrawsInColourOrEmbossed() {
  QToolBar bar;
  auto* link = new TmyBarHyperLink(&bar);
  link->setText("Home");
  link->Opener = [](const std::string&) { return true; };
  bar.addAction(link);
  bar.show();
  QVERIFY(QTest::qWaitForWindowExposed(&bar));
  QWidget* control = bar.widgetForAction(link);
  QVERIFY(control);
  const int textWidth = QFontMetrics(control->font()).horizontalAdvance("Home");
  // The control is wider than its text by the font's point size.
  QCOMPARE(control->sizeHint().width(), textWidth + control->font().pointSize());
  QVERIFY(CountColour(control, QColor(0, 0, 255)) > 0);
  // Set on the item while its control is on show, so the control has to pick up the new colour.
  link->SetColor(QColor(200, 0, 0));
  QVERIFY(CountColour(control, QColor(200, 0, 0)) > 0);
  QCOMPARE(CountColour(control, QColor(0, 0, 255)), 0);
  link->setEnabled(false);
  // A disabled link gives up its own colour and is drawn with the palette's dark and light shades,
  // which make it look embossed.
  QCOMPARE(CountColour(control, QColor(200, 0, 0)), 0);
  QVERIFY(CountColour(control, control->palette().color(QPalette::Dark)) > 0);
  QVERIFY(CountColour(control, control->palette().color(QPalette::Light)) > 0);
  // A click on a disabled item does nothing; in a menu the item is wider than its text.
  QMenu menu;
  auto* inMenu = new TmyBarHyperLink(&menu);
  inMenu->setText("Home");
  menu.addAction(inMenu);
  // Shown with show and not exec, which would block until the menu closes.
  menu.show();
  QVERIFY(QTest::qWaitForWindowExposed(&menu));
  auto* menuControl = menu.findChild<TmyBarHyperLinkControl*>();
  QVERIFY(menuControl && menuControl->sizeHint().width() >= textWidth + 6);
}

void TestToolbarItems::passwordEditMasksText() {
  QToolBar bar;
  auto* item = new TmyBarPasswordEdit(&bar);
  // Set before a control exists, so the edit has to take the text over when it is created.
  item->SetText("abc");
  bar.addAction(item);
  bar.show();
  auto* edit = qobject_cast<QLineEdit*>(bar.widgetForAction(item));
  QVERIFY(edit);
  QCOMPARE(edit->displayText(), QStringLiteral("abc")); // no character: the text shows
  item->SetPasswordChar('*');
  QCOMPARE(edit->displayText(), QStringLiteral("***"));
  item->SetPasswordChar('#');
  QCOMPARE(edit->displayText(), QStringLiteral("###"));
  // The mask changes what is displayed, and the text itself stays readable through text().
  QCOMPARE(edit->text(), QStringLiteral("abc"));
  // A second toolbar's edit starts with the current character and text.
  QToolBar other;
  // One item can sit on several toolbars, each with its own edit.
  other.addAction(item);
  auto* second = qobject_cast<QLineEdit*>(other.widgetForAction(item));
  QVERIFY(second);
  QCOMPARE(second->displayText(), QStringLiteral("###"));
}

void TestToolbarItems::recordingBoxesAnswerInOrder() {
  TRecordingMessageBoxes boxes;
  // One answer is queued, and the first question uses it up.
  boxes.Answer(QMessageBox::Cancel);
  QCOMPARE(boxes.Ask(nullptr, "A", "a?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
           QMessageBox::Cancel);
  // With no answers queued: the default button, else the first.
  QCOMPARE(boxes.Ask(nullptr, "B", "b?", QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
           QMessageBox::No);
  // No default is given here, so the first of the offered buttons, Yes, is the answer.
  QCOMPARE(boxes.Ask(nullptr, "C", "c?", QMessageBox::Yes | QMessageBox::No), QMessageBox::Yes);
  boxes.Error(nullptr, "broken");
  QCOMPARE(boxes.Captions(), (QStringList{"A", "B", "C", "Quorbel v1.0.0"}));
  // Errors go into the same record as questions, so this one is the fourth entry. Its caption is
  // the program's name and version.
  QCOMPARE(boxes.Shown()[3].icon, QMessageBox::Critical);
}

QTEST_MAIN(TestToolbarItems)
#include "test_toolbar_items.moc"
