// The options dialog on the offscreen platform: what it shows with and without Options.ini, the
// round trip of every setting through OK (hidden controls included), Cancel, the configuration
// list, the hot-key boxes and the Conversion page's keys.
#include "app/HotKeyCommands.h"
#include "app/HotKeyEdit.h"
#include "app/KeyMap.h"
#include "app/Options.h"
#include "app/widgets/DCMemo.h"
#include "convert/PageSetup.h"
#include "convert/Settings.h"
#include "platform/base/IniFile.h"
#include "support_data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using namespace qtestapp;
namespace fs = std::filesystem;

namespace {

// Reads through a new TIniFile on each call. The "<missing>" fallback separates an absent key from
// one that is present but empty: "Convert HotKey=" gives "", while no such line gives "<missing>".
std::string Value(const fs::path& file, const char* section, const char* key) {
  return qb::TIniFile(file).ReadString(section, key, "<missing>");
}

std::string General(const TFormFixture& f, const char* key) {
  return Value(f.data.Dir() / "Options.ini", "General", key);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name without the suffix then runs once per row.
class TestOptions : public QObject {
  Q_OBJECT
private slots:
  void withoutOptionsFileShowsDefaultsAndOkWritesNineKeys();
  void settingsRoundTrip();
  void cancelChangesNothing();
  void configListIsLoadedPaintedAndWritten();
  void failedConfigListKeepsTheOtherSettings();
  void setAsDefault_data();
  void setAsDefault();
  void hotKeyBoxTakesOneChord_data();
  void hotKeyBoxTakesOneChord();
  void conversionPageAssignsAndOkSavesHotKeysFile();
  void okKeepsTheHotKeysTheWindowHolds();
  void pagePageRoundTrip();
  void unicodeBoxLoadsAndSavesTheKey_data();
  void unicodeBoxLoadsAndSavesTheKey();
};

void TestOptions::withoutOptionsFileShowsDefaultsAndOkWritesNineKeys() {
  TFormFixture f;
  qapp::TOptionsDlg dlg(*f.form);
  QCOMPARE(dlg.windowTitle(), QStringLiteral("Options"));
  // The Conversion page is not among the tabs, not even for Ctrl+Tab; "Page" is ours.
  QStringList tabs;
  for (int i = 0; i < dlg.PageControl->count(); ++i)
    tabs << dlg.PageControl->tabText(i);
  // The ampersands are Qt's mnemonic marks and part of tabText(), so a changed access key fails
  // here as well as a changed caption.
  QCOMPARE(tabs, (QStringList{"Ge&neral", "Ad&vanced", "&Page"}));
  // isHidden() rather than !isVisible(): the test does not show the dialog, so isVisible() would
  // be false for every control in it, while isHidden() still tells an explicitly hidden one apart.
  QVERIFY(dlg.ConversionPage->isHidden());
  QCOMPARE(dlg.PageControl->currentIndex(), 0);
  for (QWidget* hidden :
       std::initializer_list<QWidget*>{dlg.IndentHotKey, dlg.IndentHotKeyLabel, dlg.ConfigList,
                                       dlg.SetAsDefault, dlg.AddButton, dlg.FormattingLabel})
    QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
  QCOMPARE(dlg.PdfPageWidth->text(), QStringLiteral("600"));
  QCOMPARE(dlg.PdfPageHeight->text(), QStringLiteral("800"));
  QCOMPARE(dlg.DefaultExportFormat->currentText(), QStringLiteral("HTML"));
  for (QCheckBox* box : {dlg.StartMinimized, dlg.ShowSetupDialog, dlg.OpenAfterExport})
    QVERIFY(!box->isChecked());
  // The boxes show the keys the window registered at start-up.
  QCOMPARE(dlg.ActivationHotKey->Value(), qb::TextToHotKey("Ctrl+$", true));
  QCOMPARE(dlg.IndentHotKey->Value(), qb::TextToHotKey("Ctrl+*", true));
  QCOMPARE(dlg.ConvertHotKey->Value(), qb::TextToHotKey("Alt+*", true));

  // The slot is called directly, without exec(). It both writes the files and sets the dialog's
  // result, so everything read from disk below has to come after it.
  dlg.OKClick();
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  const qb::TIniFile ini(f.data.Dir() / "Options.ini");
  const std::vector<std::string> keys = ini.ReadSection("General");
  // The comparison is exact, so it pins the order of the keys as well as their number. "Unicode"
  // and "Default Config" must not turn up when there was no file before.
  QCOMPARE(keys,
           (std::vector<std::string>{"Start Minimized", "Indent HotKey", "Convert HotKey",
                                     "Activation HotKey", "PDF Page Width", "PDF Page Height",
                                     "Default Export Format", "Show Setup Dialog", "Open After Export"}));
  QCOMPARE(General(f, "PDF Page Width"), std::string("600"));
  // Both sides are parsed to key values, so the test does not depend on how the settings file
  // spells the chord.
  QCOMPARE(qb::TextToHotKey(General(f, "Convert HotKey"), true), qb::TextToHotKey("Alt+*", true));
  QCOMPARE(qconv::LoadHotKeys(f.data.Dir()), qconv::THotKeys::BuiltIn());
}

// Options.ini is written after the fixture has made the window, yet the boxes show the file's
// values: the dialog reads the file when it is built.
void TestOptions::settingsRoundTrip() {
  TFormFixture f;
  // An unparsable hot key gives an empty box, and an empty text is written for it.
  f.data.Write("Options.ini",
               "[General]\r\nStart Minimized=1\r\nIndent HotKey=Ctrl+Alt+I\r\n"
               "Convert HotKey=Bogus+Key\r\nActivation HotKey=Shift+F11\r\nPDF Page Width=1234\r\n"
               "PDF Page Height=0\r\nShow Setup Dialog=1\r\nDefault Export Format=7\r\n"
               "Open After Export=1\r\nDefault Config=mine\r\n");
  // Kept for the last check of this test, which shows that the first OK really changed the file.
  const std::string before = ReadAll(f.data.Dir() / "Options.ini");
  {
    qapp::TOptionsDlg dlg(*f.form);
    QVERIFY(dlg.StartMinimized->isChecked());
    QCOMPARE(dlg.IndentHotKey->Value(), qb::TextToHotKey("Ctrl+Alt+I", true));
    // 0 is the value of a box without a hot key, and its text is then empty.
    QCOMPARE(dlg.ConvertHotKey->Value(), 0u);
    QCOMPARE(dlg.ConvertHotKey->text(), QString());
    QCOMPARE(dlg.ActivationHotKey->Value(), qb::TextToHotKey("Shift+F11", true));
    QCOMPARE(dlg.PdfPageWidth->value(), 1234);
    QCOMPARE(dlg.PdfPageHeight->value(), 0);
    QVERIFY(dlg.ShowSetupDialog->isChecked());
    // The setting holds the row of the combo box: 7 shows SVG here, while the default shows HTML.
    QCOMPARE(dlg.DefaultExportFormat->currentText(), QStringLiteral("SVG"));
    QVERIFY(dlg.OpenAfterExport->isChecked());
    dlg.OKClick();
  }
  // The empty string means the key is still there with nothing after the equals sign. Had OK
  // dropped it, this would read "<missing>"; had OK skipped it, "Bogus+Key".
  QCOMPARE(General(f, "Convert HotKey"), std::string());
  // This key was in the file before, and OK must carry it through unchanged.
  QCOMPARE(General(f, "Default Config"), std::string("mine"));
  // A second pass through the dialog writes the same file.
  const std::string once = ReadAll(f.data.Dir() / "Options.ini");
  {
    qapp::TOptionsDlg dlg(*f.form);
    dlg.OKClick();
  }
  QCOMPARE(ReadAll(f.data.Dir() / "Options.ini"), once);
  // Reads the saved file once more through the loader in qconv, so the stored text must also
  // convert to the right types and hot-key values.
  const qconv::TOptions o = qconv::LoadOptions(f.data.Dir());
  QCOMPARE(o.StartMinimized, true);
  QCOMPARE(o.PdfPageWidth, 1234);
  QCOMPARE(o.PdfPageHeight, 0);
  QCOMPARE(o.DefaultExportFormat, 7);
  QCOMPARE(o.ShowSetupDialog, true);
  QCOMPARE(o.OpenAfterExport, true);
  QCOMPARE(o.IndentShortCut(), qb::TextToHotKey("Ctrl+Alt+I", true));
  QCOMPARE(o.ActivationShortCut(), qb::TextToHotKey("Shift+F11", true));
  // Without this, an OK that wrote nothing would pass the comparison of the two passes.
  QVERIFY(before != once);
}

void TestOptions::cancelChangesNothing() {
  TFormFixture f;
  qapp::TOptionsDlg dlg(*f.form);
  dlg.StartMinimized->setChecked(true);
  dlg.PdfPageWidth->setValue(10);
  // Space clicks a push button in Qt, so this goes through the button and its connection instead
  // of calling a slot.
  QTest::keyClick(dlg.findChild<QPushButton*>(QStringLiteral("CancelButton")), Qt::Key_Space);
  QCOMPARE(dlg.result(), int(QDialog::Rejected));
  // The fixture starts without either file, so their mere existence would betray a write.
  QVERIFY(!fs::exists(f.data.Dir() / "Options.ini"));
  QVERIFY(!fs::exists(f.data.Dir() / "HotKeys.ini"));
}

void TestOptions::configListIsLoadedPaintedAndWritten() {
  TFormFixture f;
  f.data.Write("config/txt/config-files.txt", "gnu\r\nStandard\r\nlinux\r\n");
  // With the copy directly under config gone, the list has to come from config/txt. fs::remove
  // does not fail if there was no such file.
  fs::remove(f.data.Dir() / "config" / "config-files.txt");
  qapp::TOptionsDlg dlg(*f.form);
  QCOMPARE(dlg.ConfigLines(), (QStringList{"gnu", "Standard", "linux"}));
  // No Default Config: "standard" is the default, matched without regard to case.
  QVERIFY(dlg.ConfigList->item(1)->font().bold());
  // The default entry is marked twice, in bold and in red, and the entry before it must have
  // neither mark.
  QCOMPARE(dlg.ConfigList->item(1)->foreground().color(), QColor(Qt::red));
  QVERIFY(!dlg.ConfigList->item(0)->font().bold());
  QVERIFY(dlg.ConfigList->item(0)->foreground().color() != QColor(Qt::red));
  dlg.OKClick();
  // OK writes to config, not back to config/txt where the list was read, with the entries' case
  // and order kept and CRLF after each line.
  QCOMPARE(ReadAll(f.data.Dir() / "config" / "config-files.txt"),
           std::string("gnu\r\nStandard\r\nlinux\r\n"));
  QCOMPARE(f.form->IndentConfigurations, (QStringList{"gnu", "Standard", "linux"}));
}

void TestOptions::failedConfigListKeepsTheOtherSettings() {
  TFormFixture f;
  // Without the directory the list cannot be written. One message naming the file must appear, and
  // the dialog must still accept and save Options.ini and HotKeys.ini.
  fs::remove_all(f.data.Dir() / "config");
  qapp::TOptionsDlg dlg(*f.form);
  dlg.StartMinimized->setChecked(true);
  dlg.PdfPageWidth->setValue(700);
  dlg.OKClick();
  QCOMPARE(f.boxes.Shown().size(), std::size_t(1));
  QVERIFY2(f.boxes.Shown()[0].text.contains(QStringLiteral("config-files.txt")),
           qPrintable(f.boxes.Shown()[0].text));
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QCOMPARE(General(f, "Start Minimized"), std::string("1"));
  QCOMPARE(General(f, "PDF Page Width"), std::string("700"));
  QVERIFY(fs::exists(f.data.Dir() / "HotKeys.ini"));
}

// In these rows the key is rewritten only if it already holds a non-empty value and the selected
// entry differs from it by more than case. An empty value stays empty, and a missing section is
// not created.
void TestOptions::setAsDefault_data() {
  QTest::addColumn<QString>("options");
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("expected"); // "Default Config" afterwards, "<missing>" for none
  QTest::newRow("another entry") << "[General]\r\nDefault Config=gnu\r\n" << 2 << "linux";
  // Row 0 is "gnu". A rewrite would turn the stored text into lower case, so "GNU" shows that the
  // file was left alone.
  QTest::newRow("same entry, other case") << "[General]\r\nDefault Config=GNU\r\n" << 0 << "GNU";
  QTest::newRow("empty value") << "[General]\r\nDefault Config=\r\n" << 2 << "";
  QTest::newRow("no section") << "[Other]\r\nx=1\r\n" << 2 << "<missing>";
  QTest::newRow("nothing selected") << "[General]\r\nDefault Config=gnu\r\n" << -1 << "gnu";
}

void TestOptions::setAsDefault() {
  QFETCH(QString, options);
  QFETCH(int, row);
  QFETCH(QString, expected);
  TFormFixture f;
  f.data.Write("config/txt/config-files.txt", "gnu\r\nstandard\r\nlinux\r\n");
  f.data.Write("Options.ini", options.toStdString());
  qapp::TOptionsDlg dlg(*f.form);
  // Set after the dialog is built, so it replaces any selection made while loading. In
  // QListWidget, -1 means no current row.
  dlg.ConfigList->setCurrentRow(row);
  dlg.SetAsDefaultClick();
  QCOMPARE(QString::fromStdString(General(f, "Default Config")), expected);
  // Only the "another entry" row gets here. The mark must move at once, from gnu at row 0 to linux
  // at row 2.
  if (expected == QLatin1String("linux")) {
    QVERIFY(dlg.ConfigList->item(2)->font().bold());
    QVERIFY(!dlg.ConfigList->item(0)->font().bold());
  }
}

void TestOptions::hotKeyBoxTakesOneChord_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("expected"); // settings text, "" for an empty box
  QTest::newRow("ctrl+alt+letter") << int(Qt::Key_Q) << int(Qt::ControlModifier | Qt::AltModifier)
                                   << "Ctrl+Alt+Q";
  QTest::newRow("function key") << int(Qt::Key_F9) << 0 << "F9";
  QTest::newRow("keypad star") << int(Qt::Key_Asterisk) << int(Qt::AltModifier | Qt::KeypadModifier)
                               << "Alt+*";
  // Shift is already spent in producing the dollar sign, so the box drops it and keeps Ctrl+$, not
  // Ctrl+Shift+$.
  QTest::newRow("dollar is shift+4") << int(Qt::Key_Dollar) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                     << "Ctrl+$";
  QTest::newRow("no windows key") << int(Qt::Key_K) << int(Qt::MetaModifier | Qt::ControlModifier)
                                  << "Ctrl+K";
  QTest::newRow("backspace empties") << int(Qt::Key_Backspace) << 0 << "";
  QTest::newRow("ctrl+tab is a chord") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "Ctrl+Tab";
  // Plain Tab is left to focus movement, so the F2 the box started with stays.
  QTest::newRow("tab moves on") << int(Qt::Key_Tab) << 0 << "F2";
}

void TestOptions::hotKeyBoxTakesOneChord() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, expected);
  qapp::THotKeyEdit box;
  // Starting from F2 rather than from an empty box lets the test tell "unchanged" from "emptied".
  box.SetValue(qb::TextToHotKey("F2", true));
  QTest::keyClick(&box, Qt::Key_Control, Qt::ControlModifier); // a modifier alone changes nothing
  QCOMPARE(box.Value(), qb::TextToHotKey("F2", true));
  QTest::keyClick(&box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(box.Value(), qb::TextToHotKey(expected.toStdString(), true));
  // The text shown must parse back to the same value, which for the emptied box means "" and 0.
  QCOMPARE(qb::TextToHotKey(box.text().toStdString(), true), box.Value());
}

void TestOptions::conversionPageAssignsAndOkSavesHotKeysFile() {
  TFormFixture f;
  qapp::TOptionsDlg dlg(*f.form);
  dlg.ExportCommands->setCurrentRow(0);
  QCOMPARE(dlg.ExportHotKey->Value(), qb::TShortCut(qb::VK_F5));
  dlg.ExportCommands->setCurrentRow(1);
  QCOMPARE(dlg.ExportHotKey->Value(), 0u);
  dlg.ExportHotKey->SetValue(qb::TextToHotKey("Ctrl+F7", true));
  // Gives the chord in the box to the command selected in the list, here row 1, ConvertToPDF.
  dlg.AssignClick();
  // At once: the command has the key before OK.
  QCOMPARE(f.form->Actions()["ConvertToPDF"]->shortcut(), QKeySequence(QStringLiteral("Ctrl+F7")));
  dlg.DefaultExportFormat->setCurrentIndex(9);
  dlg.OKClick();
  const fs::path hotKeys = f.data.Dir() / "HotKeys.ini";
  QCOMPARE(Value(hotKeys, "HotKeys", "ConvertToHTML"), std::string("F5"));
  QCOMPARE(Value(hotKeys, "HotKeys", "ConvertToPDF"), qb::ShortCutToText(qb::TextToHotKey("Ctrl+F7", true)));
  // A command without a key still gets its line, with an empty value, so the section counts ten
  // keys although only two hold a chord.
  QCOMPARE(Value(hotKeys, "HotKeys", "ConvertToExcel"), std::string());
  QCOMPARE(qb::TIniFile(hotKeys).ReadSection("HotKeys").size(), std::size_t(10));
  QCOMPARE(General(f, "Default Export Format"), std::string("9"));
}

void TestOptions::okKeepsTheHotKeysTheWindowHolds() {
  // Offscreen nothing can be grabbed: the window holds no identifiers, and OK keeps it so while
  // it takes the new values.
  TFormFixture f;
  // The precondition of the test: if hot keys could be registered here, the zero identifiers below
  // would prove nothing.
  QVERIFY(!f.form->GlobalHotKeys->Manager.Available());
  QCOMPARE(f.form->GlobalHotKeys->ConvertId, 0);
  qapp::TOptionsDlg dlg(*f.form);
  dlg.ConvertHotKey->SetValue(qb::TextToHotKey("Ctrl+Alt+C", true));
  dlg.OKClick();
  QCOMPARE(f.form->GlobalHotKeys->ConvertId, 0);
  // The window takes the new chord even though nothing was registered for it.
  QCOMPARE(f.form->ConvertHotKey, qb::TextToHotKey("Ctrl+Alt+C", true));
  QCOMPARE(qb::TextToHotKey(General(f, "Convert HotKey"), true), qb::TextToHotKey("Ctrl+Alt+C", true));
}

void TestOptions::pagePageRoundTrip() {
  TFormFixture f;
  {
    qapp::TOptionsDlg dlg(*f.form);
    QVERIFY(dlg.FormFeed->isChecked());
    dlg.OKClick();
  }
  // Left as it was, the section is not written.
  QVERIFY(!qb::TIniFile(f.data.Dir() / "Options.ini").SectionExists("Page"));
  {
    qapp::TOptionsDlg dlg(*f.form);
    dlg.Paper->setCurrentText(QStringLiteral("Letter"));
    dlg.Landscape->setChecked(true);
    dlg.Margins->setText(QStringLiteral("10,20,10,20"));
    dlg.FontSize->setValue(12);
    dlg.LineNumbers->setChecked(true);
    dlg.Header->setText(QStringLiteral("<%Title%>||Page <%Pg#%>"));
    dlg.FormFeed->setChecked(false);
    dlg.OKClick();
  }
  // Starts from the defaults and changes just the seven values set in the dialog above.
  qconv::TPageOptions expected;
  expected.Paper = "Letter";
  expected.Landscape = true;
  expected.Margins = "10,20,10,20";
  expected.FontSize = 12;
  expected.LineNumbers = true;
  expected.Header = "<%Title%>||Page <%Pg#%>";
  expected.FormFeed = false;
  QVERIFY(qconv::LoadPageOptions(f.data.Dir()) == expected);
  qapp::TOptionsDlg again(*f.form);
  QCOMPARE(again.Paper->currentText(), QStringLiteral("Letter"));
  QCOMPARE(again.Margins->text(), QStringLiteral("10,20,10,20"));
  QCOMPARE(again.FontSize->value(), 12);
  QVERIFY(!again.FormFeed->isChecked());
  // The font was not touched, so its box must still be empty after the round trip.
  QVERIFY(again.Font->currentText().isEmpty());
}

// The rows follow one rule: the key is written if the box is on or the key was already there.
// Turning it off therefore stores "0", while a box left off without a key adds nothing.
void TestOptions::unicodeBoxLoadsAndSavesTheKey_data() {
  QTest::addColumn<QString>("options"); // Options.ini before, "" for no file
  QTest::addColumn<bool>("shown");
  QTest::addColumn<bool>("set");
  QTest::addColumn<QString>("written"); // "Unicode" afterwards, "<missing>" for none
  const QString others = "[General]\r\nStart Minimized=1\r\nOpen After Export=1\r\n";
  QTest::newRow("no file, left off") << "" << false << false << "<missing>";
  QTest::newRow("no file, turned on") << "" << false << true << "1";
  QTest::newRow("no key, left off") << others << false << false << "<missing>";
  QTest::newRow("no key, turned on") << others << false << true << "1";
  QTest::newRow("on, turned off") << others + "Unicode=1\r\n" << true << false << "0";
  QTest::newRow("off, left off") << others + "Unicode=0\r\n" << false << false << "0";
  QTest::newRow("on, left on") << "[General]\r\nUnicode=1\r\n" << true << true << "1";
}

void TestOptions::unicodeBoxLoadsAndSavesTheKey() {
  QFETCH(QString, options);
  QFETCH(bool, shown);
  QFETCH(bool, set);
  QFETCH(QString, written);
  TFormFixture f;
  // An empty string stands for no file at all, not for an empty file.
  if (!options.isEmpty())
    f.data.Write("Options.ini", options.toStdString());
  {
    qapp::TOptionsDlg dlg(*f.form);
    QCOMPARE(dlg.UnicodeText->text(), QStringLiteral("Unicode Text (UTF-8)"));
    QCOMPARE(dlg.UnicodeText->parentWidget(), dlg.OpenAfterExport->parentWidget());
    QCOMPARE(dlg.UnicodeText->isChecked(), shown);
    dlg.UnicodeText->setChecked(set);
    dlg.OKClick();
  }
  QCOMPARE(QString::fromStdString(General(f, "Unicode")), written);
  QCOMPARE(qconv::LoadOptions(f.data.Dir()).Unicode, set);
  // OK also applies the setting to the editor of the open window, besides saving it.
  QCOMPARE(f.form->DCMemo->Unicode(), set);
  // Without a file, the nine keys the dialog always writes keep their order, and the key follows.
  if (options.isEmpty()) {
    std::vector<std::string> expected{"Start Minimized",       "Indent HotKey",     "Convert HotKey",
                                      "Activation HotKey",     "PDF Page Width",    "PDF Page Height",
                                      "Default Export Format", "Show Setup Dialog", "Open After Export"};
    if (set)
      expected.push_back("Unicode");
    QCOMPARE(qb::TIniFile(f.data.Dir() / "Options.ini").ReadSection("General"), expected);
  }
  // A second pass with the box left as it is writes the same file.
  const std::string once = ReadAll(f.data.Dir() / "Options.ini");
  {
    qapp::TOptionsDlg dlg(*f.form);
    QCOMPARE(dlg.UnicodeText->isChecked(), set);
    dlg.OKClick();
  }
  // Covers the absent key too: a second OK must not add "Unicode=0" where the first one left it
  // out.
  QCOMPARE(ReadAll(f.data.Dir() / "Options.ini"), once);
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestOptions)
#include "test_options.moc"
