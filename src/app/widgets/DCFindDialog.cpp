/*
 * Asks for a search text with its options and starts the search in the memo that owns the dialog.
 * Open loads the fields and returns at once, as the dialog is not modal; accept later records the
 * text in the history, hides the dialog and hands the options to the memo. TDCSearchFields holds
 * the controls and moves values between them and TDCSearchOptions, but its Text combo must be
 * created by the dialog before Load, Store or Remember is called.
 */
#include "app/widgets/DCFindDialog.h"

#include "app/widgets/DCMemo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qapp {

namespace {

// The layout makes the widgets children of the box. Radio buttons exclude one another only among
// siblings, so direction and origin need a box each to be chosen independently.
QGroupBox* Group(const QString& title, std::initializer_list<QWidget*> items) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  for (QWidget* w : items)
    layout->addWidget(w);
  return box;
}

} // namespace

// Fills two grid rows, row and row + 1; the caller places its own widgets outside them. Called
// with 1, it takes rows 1 and 2, and the dialog's buttons go into row 3.
void TDCSearchFields::Build(QDialog& dialog, QGridLayout& grid, int row) {
  MatchCase = new QCheckBox("&Case sensitive", &dialog);
  WholeWords = new QCheckBox("&Whole words only", &dialog);
  Forward = new QRadioButton("F&orward", &dialog);
  Backward = new QRadioButton("&Backward", &dialog);
  FromCursor = new QRadioButton("From c&ursor", &dialog);
  EntireScope = new QRadioButton("&Entire scope", &dialog);
  Forward->setChecked(true);
  FromCursor->setChecked(true);
  grid.addWidget(Group("Options", {MatchCase, WholeWords}), row, 0, 1, 2);
  grid.addWidget(Group("Direction", {Forward, Backward}), row, 2);
  grid.addWidget(Group("Origin", {FromCursor, EntireScope}), row + 1, 0, 1, 2);
}

void TDCSearchFields::Load(const TDCSearchOptions& o, const QString& selected) {
  // A selection within one line becomes the search text; one spanning lines, which holds a
  // paragraph separator, is passed over for the previous text. With "bar" searched last, selecting
  // "foo" offers "foo", and selecting two lines offers "bar".
  const bool oneLine = !selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator);
  Text->setCurrentText(oneLine ? selected : o.Text);
  Text->lineEdit()->selectAll();
  MatchCase->setChecked(o.MatchCase);
  WholeWords->setChecked(o.WholeWords);
  (o.Backward ? Backward : Forward)->setChecked(true);
  (o.EntireScope ? EntireScope : FromCursor)->setChecked(true);
}

void TDCSearchFields::Store(TDCSearchOptions& o) const {
  o.Text = Text->currentText();
  o.MatchCase = MatchCase->isChecked();
  o.WholeWords = WholeWords->isChecked();
  o.Backward = Backward->isChecked();
  o.EntireScope = EntireScope->isChecked();
}

void TDCSearchFields::Remember() {
  // Copied before the list is touched, because removing an entry can change the combo's edit text;
  // setCurrentIndex(0) below puts it back.
  const QString t = Text->currentText();
  if (t.isEmpty())
    return;
  const int at = Text->findText(t);
  if (at >= 0)
    Text->removeItem(at);
  Text->insertItem(0, t);
  Text->setCurrentIndex(0);
  // The history holds 16 entries with the newest first, so a 17th pushes out the oldest.
  while (Text->count() > 16)
    Text->removeItem(Text->count() - 1);
}

TDCFindDialog::TDCFindDialog(TDCMemo& memo) : QDialog(&memo), memo_(memo) {
  setWindowTitle("Find Text");
  setObjectName("FindDialog");
  auto* grid = new QGridLayout(this);
  fields_.Text = new QComboBox(this);
  fields_.Text->setEditable(true);
  // Enter must not add entries by itself; Remember alone maintains the history.
  fields_.Text->setInsertPolicy(QComboBox::NoInsert);
  fields_.Text->setMinimumWidth(260);
  auto* label = new QLabel("&Text to find:", this);
  label->setBuddy(fields_.Text);
  grid->addWidget(label, 0, 0);
  grid->addWidget(fields_.Text, 0, 1, 1, 2);
  fields_.Build(*this, *grid, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  grid->addWidget(buttons, 3, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, &TDCFindDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TDCFindDialog::reject);
  connect(fields_.Text, &QComboBox::currentTextChanged, this,
          [this](const QString& t) { ok_->setEnabled(!t.isEmpty()); });
}

void TDCFindDialog::Open(const TDCSearchOptions& options, const QString& selected) {
  fields_.Load(options, selected);
  // Set explicitly because currentTextChanged stays silent when loading leaves the text as it was,
  // as with an empty text on the first opening.
  ok_->setEnabled(!fields_.Text->currentText().isEmpty());
  show();
  raise();
  activateWindow();
  fields_.Text->setFocus();
}

TDCSearchOptions TDCFindDialog::Options() const {
  // Starts from the memo's current options, so anything that Store does not set is passed on
  // unchanged.
  TDCSearchOptions o = memo_.SearchOptions();
  fields_.Store(o);
  return o;
}

void TDCFindDialog::accept() {
  if (fields_.Text->currentText().isEmpty())
    return;
  fields_.Remember();
  // The options are read after Remember, which leaves the same text in the combo, and the dialog
  // is hidden before the memo searches.
  const TDCSearchOptions o = Options();
  QDialog::accept();
  memo_.Search(o);
}

} // namespace qapp
