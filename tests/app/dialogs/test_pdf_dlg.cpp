// "PDF Setup": what the controls show for the engine's settings, what OK stores, the encryption
// rules and the password confirmation.
#include "app/dialogs/gtPDFEngineDlg.h"
#include "support_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace qapp;
using dlgtest::THooks;
using Level = qb::TgtPDFEncryptionLevel;

// Fills a PDF setup dialog from an engine, changes its controls as a user would, and reads either
// the controls or the engine to see what was carried over. Engine and dialog sit together in one
// small fixture: a test sets the engine, loads the dialog from it, edits, and calls accept(),
// which writes back into that same engine. Tests of the password check also create message hooks
// before the dialog and read the errors collected there. The permission set is declared as a
// metatype so that table-driven tests can carry it in their rows.
Q_DECLARE_METATYPE(qb::TgtUserPermissions)

class TestPdfDlg : public QObject {
  Q_OBJECT
private slots:
  void captionsAndPages();
  void showsEngineSettings();
  void okStoresEverySetting();
  // Qt Test calls a slot ending in _data first, then runs the slot of the same name without that
  // ending once per row; both have to be private slots, and the names must keep matching.
  void permissionsStored_data();
  void permissionsStored();
  void fortyBitDisablesFourPermissions();
  void compressionAndEncryptionEnableTheirControls();
  void durationOnlyWithAnEffect_data();
  void durationOnlyWithAnEffect();
  void leavingConfirmationChecksPassword();
  void mismatchWithARealMessageBox();
  void okChecksConfirmationToo_data();
  void okChecksConfirmationToo();
};

namespace {
// The engine is declared before the dialog, so it is destroyed after it and the pointer the dialog
// holds stays valid for the dialog's whole life.
struct TDlg {
  qb::TgtPDFEngine engine;
  TgtPDFEngineDlg dlg;
  // Separate from construction so that a test can change the engine first; the controls show what
  // the engine holds at the time of this call.
  void Load() {
    dlg.Engine = &engine;
    dlg.LoadFromEngine();
  }
};
} // namespace

// Uses a dialog without an engine, so these are the texts and states that the constructor alone
// provides.
void TestPdfDlg::captionsAndPages() {
  TgtPDFEngineDlg dlg;
  QCOMPARE(dlg.windowTitle(), QString("PDF Setup"));
  QCOMPARE(dlg.PageCaptions(),
           QStringList({"Preferences", "Content", "Background", "Advanced", "Viewer Preferences"}));
  QCOMPARE(dlg.rgEmbedFonts->title(), QString("Embed Used TrueType Fonts"));
  // Index 0 stands for no effect and index 16 is the last entry; checking the count and both ends
  // catches a lost or added effect.
  QCOMPARE(dlg.cbTransitionEffect->count(), 17);
  QCOMPARE(dlg.cbTransitionEffect->itemText(0), QString("None"));
  QCOMPARE(dlg.cbTransitionEffect->itemText(16), QString("Glitter Top-Left To Bottom-Right"));
  QCOMPARE(dlg.cbFontEncoding->itemText(4), QString("PDFDocEncoding"));
  QCOMPARE(dlg.cbEncryptionLevel->itemText(0), QString("40 Bit"));
  QVERIFY(dlg.cbCompress->isChecked());
  QCOMPARE(dlg.edOwnerPassword->echoMode(), QLineEdit::Password);
  // isHidden() instead of !isVisible(): the dialog is not on screen, so isVisible() would be false
  // for its children whether or not they were hidden on purpose.
  QVERIFY(!dlg.cbActiveHyperLinks->isHidden());
}

// Compression is off and the level is 40 bit, unlike the defaults the other tests see, so a
// control that ignored the engine would be noticed.
void TestPdfDlg::showsEngineSettings() {
  TDlg t;
  qb::TgtPDFEngine& e = t.engine;
  e.PDFPreferences().EmbedTrueTypeFonts = qb::etfSubset;
  e.PDFPreferences().SetActiveHyperLinks(false);
  // Disabled, yet with a level: the list must be greyed out and still show "Normal".
  e.Compression = {false, qb::TgtCompressionLevel::clNormal};
  e.FontEncoding = qb::feMacRomanEncoding;
  // Two flags are granted and the others are not, so the checks below cover set boxes (Copy, Form
  // Fill) as well as clear ones (Print, Modify).
  e.Encryption = {true, Level::el40bit, "own", "use", qb::AllowCopy | qb::AllowFormFill};
  e.ViewerPreferences.PageLayout = qb::plTwoColumnRight;
  e.ViewerPreferences.PageMode = qb::pmFullScreen;
  e.ViewerPreferences.HideToolBar = true;
  e.ViewerPreferences.PresentationMode = {7, qb::teDissolve};
  e.SetBackgroundColor(qb::RGBColor(10, 20, 30));
  t.Load();
  TgtPDFEngineDlg& d = t.dlg;
  QCOMPARE(d.embedFonts->checkedId(), int(qb::etfSubset));
  QVERIFY(!d.cbActiveHyperLinks->isChecked());
  QVERIFY(!d.cbCompress->isChecked());
  QVERIFY(!d.cbCompressionLevel->isEnabled());
  QCOMPARE(d.cbCompressionLevel->currentText(), QString("Normal"));
  QCOMPARE(d.cbFontEncoding->currentText(), QString("MacRomanEncoding"));
  QVERIFY(d.cbEncrypt->isChecked());
  QCOMPARE(d.edOwnerPassword->text(), QString("own"));
  // The engine has one owner password, and it fills both the field and its confirmation; otherwise
  // OK on an untouched dialog would report a mismatch.
  QCOMPARE(d.edConfirmOwnerPassword->text(), QString("own"));
  QCOMPARE(d.edUserPassword->text(), QString("use"));
  QCOMPARE(d.cbEncryptionLevel->currentText(), QString("40 Bit"));
  QVERIFY(d.cbCopy->isChecked() && d.cbFormFill->isChecked());
  QVERIFY(!d.cbPrint->isChecked() && !d.cbModify->isChecked());
  QCOMPARE(d.cbPageLayout->currentText(), QString("Two Column Right"));
  QCOMPARE(d.cbPageMode->currentText(), QString("Full Screen"));
  QVERIFY(d.cbHideToolBar->isChecked() && !d.cbHideMenuBar->isChecked());
  QCOMPARE(d.cbTransitionEffect->currentText(), QString("Dissolve"));
  QCOMPARE(d.edDuration->text(), QString("7"));
  QVERIFY(d.edDuration->isEnabled());
  QCOMPARE(d.shpBackgroundColor->Color(), qb::RGBColor(10, 20, 30));
}

void TestPdfDlg::okStoresEverySetting() {
  TDlg t;
  t.Load();
  TgtPDFEngineDlg& d = t.dlg;
  // The ids in the button group are the enum values themselves, which is why button() can be given
  // qb::etfFull.
  d.embedFonts->button(qb::etfFull)->click();
  // The setCurrentIndex calls depend on the order of the lists: level 0 is Fastest, encoding 3
  // Standard, layout 0 Single Page and mode 1 Use Outlines.
  d.cbCompressionLevel->setCurrentIndex(0);
  d.cbFontEncoding->setCurrentIndex(3);
  d.cbEncrypt->setChecked(true);
  d.edOwnerPassword->setText("boss");
  // The confirmations have to equal the passwords, or accept() refuses and stores nothing.
  d.edConfirmOwnerPassword->setText("boss");
  d.edUserPassword->setText("reader");
  d.edConfirmUserPassword->setText("reader");
  d.cbPageLayout->setCurrentIndex(0);
  d.cbPageMode->setCurrentIndex(1);
  d.cbHideMenuBar->setChecked(true);
  d.cbHideWindowUI->setChecked(true);
  SelectValue(d.cbTransitionEffect, qb::teWipeTopToBottom);
  d.edDuration->setText("3");
  d.shpBackgroundColor->SetColor(qb::RGBColor(255, 128, 0));
  d.accept();
  // Checked before the engine, because a refused accept() would make each later comparison fail
  // for the wrong reason.
  QCOMPARE(d.result(), int(QDialog::Accepted));
  const qb::TgtPDFEngine& e = t.engine;
  QCOMPARE(t.engine.PDFPreferences().EmbedTrueTypeFonts, qb::etfFull);
  QVERIFY(e.Compression.Enabled);
  QCOMPARE(e.Compression.Level, qb::TgtCompressionLevel::clFastest);
  QCOMPARE(e.FontEncoding, qb::feStandardEncoding);
  QVERIFY(e.Encryption.Enabled);
  // The level was not touched, so this is the engine's default coming back through the dialog
  // unchanged.
  QCOMPARE(e.Encryption.Level, Level::el128bit);
  QCOMPARE(e.Encryption.OwnerPassword, std::string("boss"));
  QCOMPARE(e.Encryption.UserPassword, std::string("reader"));
  QCOMPARE(e.ViewerPreferences.PageLayout, qb::plSinglePage);
  QCOMPARE(e.ViewerPreferences.PageMode, qb::pmUseOutlines);
  QVERIFY(e.ViewerPreferences.HideMenuBar && e.ViewerPreferences.HideWindowUI);
  QVERIFY(!e.ViewerPreferences.HideToolBar);
  QCOMPARE(e.ViewerPreferences.PresentationMode.TransitionEffect, qb::teWipeTopToBottom);
  QCOMPARE(e.ViewerPreferences.PresentationMode.Duration, 3);
  QCOMPARE(e.BackgroundColor(), qb::RGBColor(255, 128, 0));
}

void TestPdfDlg::permissionsStored_data() {
  QTest::addColumn<int>("level");
  QTest::addColumn<qb::TgtUserPermissions>("before");
  QTest::addColumn<qb::TgtUserPermissions>("after");
  // The dialog unchecks Print and Annotation; at 40 bit Annotation is not stored and keeps its value.
  const qb::TgtUserPermissions all = qb::AllUserPermissions;
  // Starting from all permissions, 128 bit stores both cleared boxes, so Print and Annotation are
  // gone and the rest stay.
  QTest::newRow("128 bit") << int(Level::el128bit) << all
                           << qb::TgtUserPermissions(all & ~qb::AllowPrint & ~qb::AllowAnnotation);
  QTest::newRow("40 bit") << int(Level::el40bit) << all << qb::TgtUserPermissions(all & ~qb::AllowPrint);
  // Before: Copy and Print. Checking Modify, Copy and Form Fill and unchecking Print gives Copy,
  // Modify and Form Fill; Annotation was clear and must stay clear, so keeping the old value does
  // not mean granting it.
  QTest::newRow("40 bit keeps cleared")
      << int(Level::el40bit) << qb::TgtUserPermissions(qb::AllowCopy | qb::AllowPrint)
      << qb::TgtUserPermissions(qb::AllowCopy | qb::AllowModify | qb::AllowFormFill);
}

void TestPdfDlg::permissionsStored() {
  QFETCH(int, level);
  QFETCH(qb::TgtUserPermissions, before);
  QFETCH(qb::TgtUserPermissions, after);
  TDlg t;
  t.engine.Encryption.UserPermissions = before;
  t.Load();
  t.dlg.cbEncrypt->setChecked(true);
  for (QCheckBox* c : {t.dlg.cbModify, t.dlg.cbCopy, t.dlg.cbFormFill})
    c->setChecked(true);
  t.dlg.cbPrint->setChecked(false);
  t.dlg.cbAnnotation->setChecked(false);
  // Chosen after Annotation was unchecked: at 40 bit the dialog then holds a cleared box that
  // disagrees with the engine, and the engine's value has to win.
  SelectValue(t.dlg.cbEncryptionLevel, level);
  t.dlg.accept();
  QCOMPARE(int(t.engine.Encryption.UserPermissions), int(after));
}

void TestPdfDlg::fortyBitDisablesFourPermissions() {
  TDlg t;
  t.Load();
  // Encryption goes on first, since the encryption group is disabled without it and the second
  // loop expects enabled boxes.
  t.dlg.cbEncrypt->setChecked(true);
  SelectValue(t.dlg.cbEncryptionLevel, int(Level::el40bit));
  for (QCheckBox* c :
       {t.dlg.cbAnnotation, t.dlg.cbAccessibility, t.dlg.cbDocumentAssembly, t.dlg.cbHighResolutionPrint})
    QVERIFY2(!c->isEnabled(), qPrintable(c->text()));
  for (QCheckBox* c : {t.dlg.cbPrint, t.dlg.cbModify, t.dlg.cbCopy, t.dlg.cbFormFill})
    QVERIFY2(c->isEnabled(), qPrintable(c->text()));
  // Going back to 128 bit must lift the restriction again.
  SelectValue(t.dlg.cbEncryptionLevel, int(Level::el128bit));
  QVERIFY(t.dlg.cbHighResolutionPrint->isEnabled());
}

void TestPdfDlg::compressionAndEncryptionEnableTheirControls() {
  TDlg t;
  t.Load();
  // Disabling a group box disables its children too, and isEnabled() on the owner password field
  // reports that.
  QVERIFY(!t.dlg.gbEncryption->isEnabled());
  QVERIFY(!t.dlg.edOwnerPassword->isEnabled());
  t.dlg.cbEncrypt->setChecked(true);
  QVERIFY(t.dlg.edOwnerPassword->isEnabled());
  QVERIFY(t.dlg.cbCompressionLevel->isEnabled());
  t.dlg.cbCompress->setChecked(false);
  QVERIFY(!t.dlg.cbCompressionLevel->isEnabled());
  QVERIFY(!t.dlg.lblCompressionLevel->isEnabled());
  t.dlg.accept();
  QVERIFY(!t.engine.Compression.Enabled);
}

void TestPdfDlg::durationOnlyWithAnEffect_data() {
  QTest::addColumn<int>("effect");
  QTest::addColumn<bool>("enabled");
  QTest::newRow("none") << int(qb::teNone) << false;
  QTest::newRow("split") << int(qb::teSplitHorizontalInward) << true;
  QTest::newRow("glitter") << int(qb::teGlitterTopLeftToBottomRight) << true;
}

void TestPdfDlg::durationOnlyWithAnEffect() {
  QFETCH(int, effect);
  QFETCH(bool, enabled);
  TDlg t;
  t.Load();
  // Selecting by enum value keeps the rows independent of the order of the list.
  SelectValue(t.dlg.cbTransitionEffect, effect);
  QCOMPARE(t.dlg.edDuration->isEnabled(), enabled);
  QCOMPARE(t.dlg.lblDuration->isEnabled(), enabled);
  QCOMPARE(t.dlg.lblSecs->isEnabled(), enabled);
  // The effect must be stored for "none" as well, where the duration field is disabled.
  t.dlg.accept();
  QCOMPARE(int(t.engine.ViewerPreferences.PresentationMode.TransitionEffect), effect);
}

void TestPdfDlg::leavingConfirmationChecksPassword() {
  // Collects error messages in a list instead of opening a box, so the test is not blocked.
  THooks hooks;
  TDlg t;
  t.Load();
  t.dlg.show();
  // Focus changes are delivered within the active window; without activation Tab would not trigger
  // the check on leaving the field.
  QApplication::setActiveWindow(&t.dlg);
  QVERIFY(QTest::qWaitForWindowActive(&t.dlg));
  t.dlg.SelectPage(t.dlg.tsAdvanced);
  t.dlg.cbEncrypt->setChecked(true);
  dlgtest::Type(t.dlg.edOwnerPassword, "abc");
  dlgtest::Type(t.dlg.edConfirmOwnerPassword, "abd");
  // Tab leaves the confirmation field, and that starts the comparison "abc" against "abd". The
  // check may come through the event loop, hence the retrying compare.
  QTest::keyClick(t.dlg.edConfirmOwnerPassword, Qt::Key_Tab);
  QTRY_COMPARE(hooks.Errors(), QStringList("The Owner Passwords do not match.\r\nPlease re-enter."));
  // Focus goes back to the password, not to the confirmation, so both can be typed again.
  QVERIFY(t.dlg.edOwnerPassword->hasFocus());

  // The list accumulates, so it is emptied before the case in which no error may appear.
  hooks.ClearErrors();
  dlgtest::Type(t.dlg.edUserPassword, "u1");
  dlgtest::Type(t.dlg.edConfirmUserPassword, "u1");
  QTest::keyClick(t.dlg.edConfirmUserPassword, Qt::Key_Tab);
  // Gives a delayed check time to run; without the wait an empty list would prove little.
  QTest::qWait(20);
  QVERIFY(hooks.Errors().isEmpty());
  t.dlg.edConfirmUserPassword->setFocus();
  // The user passwords were equal until now; this makes the confirmation differ from "u1".
  dlgtest::Type(t.dlg.edConfirmUserPassword, "x");
  QTest::keyClick(t.dlg.edConfirmUserPassword, Qt::Key_Tab);
  QTRY_COMPARE(hooks.Errors(), QStringList("The User Passwords do not match.\r\nPlease re-enter."));
  QVERIFY(t.dlg.edUserPassword->hasFocus());
}

void TestPdfDlg::mismatchWithARealMessageBox() {
  THooks hooks;
  TQtMessageBoxes real;
  // Replaces the collecting handler with one that opens real boxes, to cover the focus handling
  // around a modal window.
  DialogHooks().messages = &real;
  TDlg t;
  t.Load();
  t.dlg.show();
  QApplication::setActiveWindow(&t.dlg);
  QVERIFY(QTest::qWaitForWindowActive(&t.dlg));
  t.dlg.SelectPage(t.dlg.tsAdvanced);
  t.dlg.cbEncrypt->setChecked(true);
  dlgtest::Type(t.dlg.edOwnerPassword, "abc");
  dlgtest::Type(t.dlg.edConfirmOwnerPassword, "xyz");
  QString shown;
  // Armed before the key press because the box runs its own event loop, and the timer fires inside
  // it. If no box is open, shown stays empty and the compare below fails.
  QTimer::singleShot(50, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  QTest::keyClick(t.dlg.edConfirmOwnerPassword, Qt::Key_Tab);
  // The hook above receives "\r\n" in this message, while the real box shows a plain "\n".
  QTRY_COMPARE(shown, QString("The Owner Passwords do not match.\nPlease re-enter."));
  // The offscreen platform activates no window after the box; the dialog's focus is what counts.
  QTRY_COMPARE(t.dlg.focusWidget(), static_cast<QWidget*>(t.dlg.edOwnerPassword));
  QVERIFY(t.dlg.isVisible());
}

// The passwords are fixed as "o" and "u", and owner and user are their confirmations. An empty
// error means that accept() has to succeed.
void TestPdfDlg::okChecksConfirmationToo_data() {
  QTest::addColumn<bool>("encrypt");
  QTest::addColumn<QString>("owner");
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("error");
  QTest::newRow("owner differs") << true << "other"
                                 << "u"
                                 << "The Owner Passwords do not match.\r\nPlease re-enter.";
  QTest::newRow("user differs") << true << "o"
                                << "other"
                                << "The User Passwords do not match.\r\nPlease re-enter.";
  QTest::newRow("both match") << true << "o"
                              << "u"
                              << "";
  // Both confirmations differ, yet without encryption they are not compared and OK goes through.
  QTest::newRow("not encrypting") << false << "other"
                                  << "other"
                                  << "";
}

void TestPdfDlg::okChecksConfirmationToo() {
  QFETCH(bool, encrypt);
  QFETCH(QString, owner);
  QFETCH(QString, user);
  QFETCH(QString, error);
  THooks hooks;
  TDlg t;
  t.Load();
  t.dlg.cbEncrypt->setChecked(encrypt);
  t.dlg.edOwnerPassword->setText("o");
  t.dlg.edConfirmOwnerPassword->setText(owner);
  t.dlg.edUserPassword->setText("u");
  t.dlg.edConfirmUserPassword->setText(user);
  // An unrelated setting on another page; it shows whether a refused OK stored part of the dialog.
  t.dlg.cbHideMenuBar->setChecked(true);
  t.dlg.accept();
  if (error.isEmpty()) {
    QCOMPARE(t.dlg.result(), int(QDialog::Accepted));
    QCOMPARE(t.engine.Encryption.Enabled, encrypt);
    QVERIFY(t.engine.ViewerPreferences.HideMenuBar);
    return;
  }
  // The document is not encrypted with an unconfirmed password, and nothing else is stored.
  QCOMPARE(t.dlg.result(), int(QDialog::Rejected));
  QCOMPARE(hooks.Errors(), QStringList(error));
  // The dialog turns to the page with the password fields, so the user sees what the message is
  // about.
  QCOMPARE(t.dlg.CurrentPage(), t.dlg.tsAdvanced);
  QVERIFY(!t.engine.Encryption.Enabled);
  QVERIFY(t.engine.Encryption.OwnerPassword.empty());
  QVERIFY(!t.engine.ViewerPreferences.HideMenuBar);
}

QTEST_MAIN(TestPdfDlg)
#include "test_pdf_dlg.moc"
