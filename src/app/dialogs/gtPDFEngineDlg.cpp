/*
 * Lets the user edit a PDF engine's settings: font embedding, compression, encryption and viewer
 * preferences. The constructor builds the pages, LoadSettings copies the engine's values into the
 * controls, CheckSettings validates what was typed, and StoreSettings writes the controls back.
 * CheckSettings leaves the parsed duration in a field that StoreSettings uses, so it must succeed
 * first. ApplyEncryptionRules derives which controls are enabled from the current choices, and
 * StoreSettings follows the same level rule for the permission bits. Password confirmation is
 * checked both when the user leaves a confirmation field and again in CheckSettings.
 */
#include "app/dialogs/gtPDFEngineDlg.h"

#include "app/dialogs/gtDlgStrings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace qapp {

namespace {
QLineEdit* NewPassword(QWidget* parent, const char* name) {
  QLineEdit* e = NewEdit(parent, name);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

using Level = qb::TgtPDFEncryptionLevel;
} // namespace

TgtPDFEngineDlg::TgtPDFEngineDlg(QWidget* parent) : TgtPlainSheetDlg(parent) {
  setObjectName("TgtPDFEngineDlg");
  setWindowTitle(Caption(dlgstr::PDFSetup));

  rgEmbedFonts = new QGroupBox(Caption(dlgstr::EmbedFonts));
  rgEmbedFonts->setObjectName("rgEmbedFonts");
  embedFonts = new QButtonGroup(this);
  auto* embed = new QHBoxLayout(rgEmbedFonts);
  // The index serves as the button's id and is cast to and from TgtTTFontEmbedding, so the
  // captions must stay in the order of that enumeration's values.
  for (std::size_t i = 0; i < dlgstr::EmbedChoices.size(); ++i) {
    auto* b = new QRadioButton(Caption(dlgstr::EmbedChoices[i]), rgEmbedFonts);
    embedFonts->addButton(b, int(i));
    embed->addWidget(b);
  }
  embed->addStretch(1);
  // One button is checked from the start; the group is exclusive, so checkedId() then has a real
  // choice to give StoreSettings, not -1.
  embedFonts->button(qb::etfNone)->setChecked(true);
  // Inserting at count() - 1 puts the group ahead of the layout's last item, which stays at the
  // end.
  preferencesLayout->insertWidget(preferencesLayout->count() - 1, rgEmbedFonts);

  BuildAdvanced();
  BuildViewerPreferences();
  AddPage(Caption(dlgstr::Advanced), tsAdvanced);
  AddPage(Caption(dlgstr::ViewerPreferences), tsViewerPreferences);
  // The rules read controls of both pages, so they can run only after both are built. The signals
  // report changes alone, so the initial state has to be set here.
  ApplyEncryptionRules();
}

void TgtPDFEngineDlg::BuildAdvanced() {
  tsAdvanced = new QWidget;
  tsAdvanced->setObjectName("tsAdvanced");
  auto* layout = new QVBoxLayout(tsAdvanced);
  layout->setContentsMargins(0, 0, 0, 0);

  cbCompress = NewCheck(tsAdvanced, dlgstr::CompressDocument, "cbCompress");
  cbCompress->setChecked(true);
  cbCompressionLevel = NewList(tsAdvanced, "cbCompressionLevel", dlgstr::CompressionLevels);
  cbFontEncoding = NewList(tsAdvanced, "cbFontEncoding", dlgstr::FontEncodings);
  auto* top = new QFormLayout;
  top->addRow(cbCompress);
  top->addRow(Caption(dlgstr::CompressionLevel), cbCompressionLevel);
  // The form layout made this label from the row's caption; it is kept so that it can be greyed
  // together with its list.
  lblCompressionLevel = qobject_cast<QLabel*>(top->labelForField(cbCompressionLevel));
  top->addRow(Caption(dlgstr::FontEncoding), cbFontEncoding);
  layout->addLayout(top);

  cbEncrypt = NewCheck(tsAdvanced, dlgstr::EncryptDocument, "cbEncrypt");
  layout->addWidget(cbEncrypt);
  // Created without a parent; adding it to the page's layout below gives it one.
  gbEncryption = new QGroupBox;
  gbEncryption->setObjectName("gbEncryption");
  edOwnerPassword = NewPassword(gbEncryption, "edOwnerPassword");
  edConfirmOwnerPassword = NewPassword(gbEncryption, "edConfirmOwnerPassword");
  edUserPassword = NewPassword(gbEncryption, "edUserPassword");
  edConfirmUserPassword = NewPassword(gbEncryption, "edConfirmUserPassword");
  cbEncryptionLevel = NewList(gbEncryption, "cbEncryptionLevel", dlgstr::EncryptionLevels);
  auto* passwords = new QFormLayout;
  passwords->addRow(Caption(dlgstr::OwnerPassword), edOwnerPassword);
  passwords->addRow(Caption(dlgstr::ConfirmOwnerPassword), edConfirmOwnerPassword);
  passwords->addRow(Caption(dlgstr::UserPassword), edUserPassword);
  passwords->addRow(Caption(dlgstr::ConfirmUserPassword), edConfirmUserPassword);
  passwords->addRow(Caption(dlgstr::Level), cbEncryptionLevel);

  gbUserPermissions = new QGroupBox(Caption(dlgstr::UserPermissions), gbEncryption);
  cbPrint = NewCheck(gbUserPermissions, dlgstr::Print, "cbPrint");
  cbModify = NewCheck(gbUserPermissions, dlgstr::Modify, "cbModify");
  cbCopy = NewCheck(gbUserPermissions, dlgstr::Copy, "cbCopy");
  cbAnnotation = NewCheck(gbUserPermissions, dlgstr::Annotation, "cbAnnotation");
  cbFormFill = NewCheck(gbUserPermissions, dlgstr::FormFill, "cbFormFill");
  cbAccessibility = NewCheck(gbUserPermissions, dlgstr::Accessibility, "cbAccessibility");
  cbDocumentAssembly = NewCheck(gbUserPermissions, dlgstr::DocumentAssembly, "cbDocumentAssembly");
  cbHighResolutionPrint = NewCheck(gbUserPermissions, dlgstr::HighResolutionPrint, "cbHighResolutionPrint");
  auto* perms = new QGridLayout(gbUserPermissions);
  QCheckBox* order[] = {cbPrint,
                        cbModify,
                        cbCopy,
                        cbAnnotation,
                        cbFormFill,
                        cbAccessibility,
                        cbDocumentAssembly,
                        cbHighResolutionPrint};
  // Fills the grid column by column, four to a column: index 5, cbAccessibility, lands in row 1,
  // column 1.
  for (int i = 0; i < 8; ++i)
    perms->addWidget(order[i], i % 4, i / 4);

  auto* enc = new QHBoxLayout(gbEncryption);
  enc->addLayout(passwords, 1);
  enc->addWidget(gbUserPermissions);
  layout->addWidget(gbEncryption);
  layout->addStretch(1);

  connect(cbCompress, &QCheckBox::toggled, this, &TgtPDFEngineDlg::ApplyEncryptionRules);
  connect(cbEncrypt, &QCheckBox::toggled, this, &TgtPDFEngineDlg::ApplyEncryptionRules);
  // The level list drives the same method as the check boxes, since the level decides which
  // permissions can be chosen.
  connect(cbEncryptionLevel, &QComboBox::currentIndexChanged, this, &TgtPDFEngineDlg::ApplyEncryptionRules);
  // Only the confirmation fields are watched. Leaving the password field itself must not raise a
  // mismatch, because the user has yet to repeat the new password.
  edConfirmOwnerPassword->installEventFilter(this);
  edConfirmUserPassword->installEventFilter(this);
}

void TgtPDFEngineDlg::BuildViewerPreferences() {
  tsViewerPreferences = new QWidget;
  tsViewerPreferences->setObjectName("tsViewerPreferences");
  auto* layout = new QVBoxLayout(tsViewerPreferences);
  layout->setContentsMargins(0, 0, 0, 0);
  cbPageLayout = NewList(tsViewerPreferences, "cbPageLayout", dlgstr::PageLayouts);
  cbPageMode = NewList(tsViewerPreferences, "cbPageMode", dlgstr::PageModes);
  auto* top = new QFormLayout;
  top->addRow(Caption(dlgstr::PageLayout), cbPageLayout);
  top->addRow(Caption(dlgstr::PageMode), cbPageMode);
  layout->addLayout(top);

  auto* hide = new QGroupBox(Caption(dlgstr::HideUIElements));
  cbHideMenuBar = NewCheck(hide, dlgstr::MenuBar, "cbHideMenuBar");
  cbHideToolBar = NewCheck(hide, dlgstr::ToolBar, "cbHideToolBar");
  cbHideWindowUI = NewCheck(hide, dlgstr::NavigationControls, "cbHideWindowUI");
  auto* h = new QVBoxLayout(hide);
  h->addWidget(cbHideMenuBar);
  h->addWidget(cbHideToolBar);
  h->addWidget(cbHideWindowUI);
  layout->addWidget(hide);

  auto* presentation = new QGroupBox(Caption(dlgstr::PresentationMode));
  cbTransitionEffect = NewList(presentation, "cbTransitionEffect", dlgstr::TransitionEffects);
  edDuration = new QLineEdit(presentation);
  edDuration->setObjectName("edDuration");
  FilterDigits(edDuration);
  edDuration->setMaximumWidth(80);
  lblSecs = new QLabel(Caption(dlgstr::Secs), presentation);
  auto* duration = new QHBoxLayout;
  duration->addWidget(edDuration);
  duration->addWidget(lblSecs);
  duration->addStretch(1);
  auto* p = new QFormLayout(presentation);
  p->addRow(Caption(dlgstr::TransitionEffect), cbTransitionEffect);
  p->addRow(Caption(dlgstr::TransitionDuration), duration);
  // The field of this row is a layout holding the edit and its unit label, so the caption is
  // looked up by that layout and not by the edit.
  lblDuration = qobject_cast<QLabel*>(p->labelForField(duration));
  layout->addWidget(presentation);
  layout->addStretch(1);
  connect(cbTransitionEffect, &QComboBox::currentIndexChanged, this, &TgtPDFEngineDlg::ApplyEncryptionRules);
}

// Recomputes every dependent enabled state from the current choices, whichever control changed, so
// it may be called at any time and repeatedly. It alters no values: a greyed control keeps its
// text or tick, which returns to use when the control is enabled again.
void TgtPDFEngineDlg::ApplyEncryptionRules() {
  const bool compress = cbCompress->isChecked();
  lblCompressionLevel->setEnabled(compress);
  cbCompressionLevel->setEnabled(compress);
  gbEncryption->setEnabled(cbEncrypt->isChecked());
  // Four permissions can be set at the 128-bit level only; at another level their boxes are greyed
  // and StoreSettings leaves their bits alone.
  const bool full = ComboValue(cbEncryptionLevel) == int(Level::el128bit);
  for (QCheckBox* c : {cbAnnotation, cbAccessibility, cbDocumentAssembly, cbHighResolutionPrint})
    c->setEnabled(full);
  const bool effect = ComboValue(cbTransitionEffect) != qb::teNone;
  lblDuration->setEnabled(effect);
  edDuration->setEnabled(effect);
  lblSecs->setEnabled(effect);
}

// Engine must be set before this is called. The cast is to a reference, so an engine of another
// kind throws std::bad_cast instead of giving null.
qb::TgtCustomPDFEngine& TgtPDFEngineDlg::Pdf() const {
  return dynamic_cast<qb::TgtCustomPDFEngine&>(*Engine);
}

// --- password confirmation --------------------------------------------------------------------

bool TgtPDFEngineDlg::CheckConfirmation(QLineEdit* password, QLineEdit* confirm, const char* which) {
  // The comparison is exact and case-sensitive, and two empty fields match, so having no password
  // passes.
  if (password->text() == confirm->text())
    return true;
  // While the message is open its event loop keeps running, and the focus change it causes can
  // queue another check. That nested check still answers false but opens no second message.
  if (reporting_)
    return false;
  reporting_ = true;
  Refuse(password, Caption(dlgstr::PasswordsDoNotMatch).arg(Caption(which)));
  reporting_ = false;
  return false;
}

// Handles no event itself: after queuing a check it passes everything to the base class, so the
// field still gets its normal focus handling.
bool TgtPDFEngineDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // The type test above is what makes this cast valid. Reasons left out below include a popup
    // opening, so using the field's context menu starts no check.
    const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
    // Only the user moving on counts, not another window taking the focus. The check runs once the
    // focus has settled, so the password keeps the focus it is given back.
    if (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::MouseFocusReason ||
        why == Qt::ShortcutFocusReason || why == Qt::OtherFocusReason) {
      // Which pair to compare is settled now and captured by value, because the lambda runs after
      // this call has returned. Objects other than the two confirmation fields start no timer.
      const bool owner = watched == edConfirmOwnerPassword;
      if (owner || watched == edConfirmUserPassword)
        QTimer::singleShot(0, this, [this, owner] {
          // The dialog may have been closed between the focus change and the timer, for instance
          // by Cancel, and then no message should appear. If it was destroyed, the timer's context
          // object keeps the lambda from running at all.
          if (isVisible())
            owner ? CheckConfirmation(edOwnerPassword, edConfirmOwnerPassword, dlgstr::Owner)
                  : CheckConfirmation(edUserPassword, edConfirmUserPassword, dlgstr::User);
        });
    }
  }
  return TgtPlainSheetDlg::eventFilter(watched, event);
}

// --- showing and OK ---------------------------------------------------------------------------

void TgtPDFEngineDlg::LoadSettings() {
  qb::TgtCustomPDFEngine& e = Pdf();
  // An id without a button gives null; the choice already checked then stays.
  if (QAbstractButton* b = embedFonts->button(e.PDFPreferences().EmbedTrueTypeFonts))
    b->setChecked(true);
  LoadBackground();

  cbCompress->setChecked(e.Compression.Enabled);
  SelectValue(cbCompressionLevel, int(e.Compression.Level));
  SelectValue(cbFontEncoding, e.FontEncoding);
  const qb::TgtPDFEncryptionSettings& enc = e.Encryption;
  cbEncrypt->setChecked(enc.Enabled);
  edOwnerPassword->setText(QString::fromStdString(enc.OwnerPassword));
  // Both confirmations start out equal to the stored passwords, so an unchanged dialog passes the
  // comparison without retyping.
  edConfirmOwnerPassword->setText(QString::fromStdString(enc.OwnerPassword));
  edUserPassword->setText(QString::fromStdString(enc.UserPassword));
  edConfirmUserPassword->setText(QString::fromStdString(enc.UserPassword));
  SelectValue(cbEncryptionLevel, int(enc.Level));
  const std::pair<QCheckBox*, qb::TgtUserPermissionsType> perms[] = {
      {cbPrint, qb::AllowPrint},
      {cbModify, qb::AllowModify},
      {cbCopy, qb::AllowCopy},
      {cbAnnotation, qb::AllowAnnotation},
      {cbFormFill, qb::AllowFormFill},
      {cbAccessibility, qb::AllowAccessibility},
      {cbDocumentAssembly, qb::AllowDocAssembly},
      {cbHighResolutionPrint, qb::AllowHighResPrint}};
  // Every box shows its stored bit whatever the level, including those that the rules grey
  // afterwards.
  for (const auto& [box, bit] : perms)
    box->setChecked(enc.UserPermissions & bit);

  const qb::TgtViewerPreferences& v = e.ViewerPreferences;
  SelectValue(cbPageLayout, v.PageLayout);
  SelectValue(cbPageMode, v.PageMode);
  cbHideMenuBar->setChecked(v.HideMenuBar);
  cbHideToolBar->setChecked(v.HideToolBar);
  cbHideWindowUI->setChecked(v.HideWindowUI);
  SelectValue(cbTransitionEffect, v.PresentationMode.TransitionEffect);
  edDuration->setText(IntText(v.PresentationMode.Duration));
  // Setting a control to the value it already has emits no signal, so the enabled states are
  // brought up to date explicitly.
  ApplyEncryptionRules();
  TgtPlainSheetDlg::LoadSettings();
}

// Checks without writing to the engine, so a refused entry leaves the settings as they were.
bool TgtPDFEngineDlg::CheckSettings() {
  // The owner pair comes first and a mismatch there skips the user pair, so one press of OK
  // reports one mismatch at most. With encryption off, a mismatch does not hold up OK.
  if (cbEncrypt->isChecked() && (!CheckConfirmation(edOwnerPassword, edConfirmOwnerPassword, dlgstr::Owner) ||
                                 !CheckConfirmation(edUserPassword, edConfirmUserPassword, dlgstr::User)))
    return false;
  // The stored duration is the fallback: with no transition effect the edit is disabled, its text
  // is not parsed, and the engine keeps its value.
  duration_ = Pdf().ViewerPreferences.PresentationMode.Duration;
  if (edDuration->isEnabled()) {
    const TParsed d = ReadInteger(edDuration, 0, INT_MAX);
    if (!Check(edDuration, d))
      return false;
    // The bounds of 0 to INT_MAX given to ReadInteger keep this conversion within int.
    duration_ = int(d.value);
  }
  return TgtPlainSheetDlg::CheckSettings();
}

// Runs after CheckSettings has succeeded and does no validation of its own.
void TgtPDFEngineDlg::StoreSettings() {
  qb::TgtCustomPDFEngine& e = Pdf();
  e.PDFPreferences().EmbedTrueTypeFonts = static_cast<qb::TgtTTFontEmbedding>(embedFonts->checkedId());
  StoreBackground(true, true);

  e.Compression.Enabled = cbCompress->isChecked();
  e.Compression.Level = static_cast<qb::TgtCompressionLevel>(ComboValue(cbCompressionLevel));
  e.FontEncoding = static_cast<qb::TgtPDFFontEncoding>(ComboValue(cbFontEncoding));
  qb::TgtPDFEncryptionSettings& enc = e.Encryption;
  enc.Enabled = cbEncrypt->isChecked();
  enc.OwnerPassword = edOwnerPassword->text().toStdString();
  enc.UserPassword = edUserPassword->text().toStdString();
  enc.Level = static_cast<Level>(ComboValue(cbEncryptionLevel));
  // Sets or clears one permission bit and leaves the others in the mask as they are, so bits
  // without a box survive.
  auto store = [&enc](QCheckBox* box, qb::TgtUserPermissionsType bit) {
    if (box->isChecked())
      enc.UserPermissions |= bit;
    else
      enc.UserPermissions &= qb::TgtUserPermissions(~bit);
  };
  store(cbPrint, qb::AllowPrint);
  store(cbModify, qb::AllowModify);
  store(cbCopy, qb::AllowCopy);
  store(cbFormFill, qb::AllowFormFill);
  // Uses the level stored just above. Below 128 bits the four boxes are greyed, so their bits keep
  // the engine's values and come back unchanged if the level is raised later.
  if (enc.Level == Level::el128bit) {
    store(cbAnnotation, qb::AllowAnnotation);
    store(cbAccessibility, qb::AllowAccessibility);
    store(cbDocumentAssembly, qb::AllowDocAssembly);
    store(cbHighResolutionPrint, qb::AllowHighResPrint);
  }

  qb::TgtViewerPreferences& v = e.ViewerPreferences;
  v.PageLayout = static_cast<qb::TgtPageLayout>(ComboValue(cbPageLayout));
  v.PageMode = static_cast<qb::TgtPageMode>(ComboValue(cbPageMode));
  v.HideMenuBar = cbHideMenuBar->isChecked();
  v.HideToolBar = cbHideToolBar->isChecked();
  v.HideWindowUI = cbHideWindowUI->isChecked();
  v.PresentationMode.TransitionEffect = static_cast<qb::TgtTransitionEffect>(ComboValue(cbTransitionEffect));
  // Takes the number parsed by CheckSettings, not the edit's text, which may be unreadable while
  // the edit is disabled.
  v.PresentationMode.Duration = duration_;
  TgtPlainSheetDlg::StoreSettings();
}

} // namespace qapp
