/*
 * Collects search and replace settings and leaves the work on the text to the memo. Open loads the
 * controls and shows the window; each action button calls Remember, then passes the result of
 * Options to the memo.
 */
#include "app/widgets/DCReplaceDialog.h"

#include "app/widgets/DCMemo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace qapp {

TDCReplaceDialog::TDCReplaceDialog(TDCMemo& memo) : QDialog(&memo), memo_(memo) {
  setWindowTitle("Replace Text");
  setObjectName("ReplaceDialog");
  auto* grid = new QGridLayout(this);
  auto combo = [this] {
    auto* c = new QComboBox(this);
    c->setEditable(true);
    // Keeps Enter from adding entries, so the replacement list grows only through Remember.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumWidth(260);
    return c;
  };
  fields_.Text = combo();
  with_ = combo();
  auto* findLabel = new QLabel("&Text to find:", this);
  findLabel->setBuddy(fields_.Text);
  auto* withLabel = new QLabel("Re&place with:", this);
  withLabel->setBuddy(with_);
  grid->addWidget(findLabel, 0, 0);
  grid->addWidget(fields_.Text, 0, 1, 1, 2);
  grid->addWidget(withLabel, 1, 0);
  grid->addWidget(with_, 1, 1, 1, 2);
  fields_.Build(*this, *grid, 2);
  prompt_ = new QCheckBox("Pro&mpt on replace", this);
  grid->addWidget(prompt_, 3, 2);

  auto* buttons = new QDialogButtonBox(this);
  // Buttons with ActionRole do not close the dialog; only Close leads to reject.
  findNext_ = buttons->addButton("&Find Next", QDialogButtonBox::ActionRole);
  replace_ = buttons->addButton("&Replace", QDialogButtonBox::ActionRole);
  replaceAll_ = buttons->addButton("Replace &All", QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Close);
  findNext_->setDefault(true);
  grid->addWidget(buttons, 4, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::rejected, this, &TDCReplaceDialog::reject);
  connect(findNext_, &QPushButton::clicked, this, [this] {
    Remember();
    memo_.Search(Options());
    fields_.FromCursor->setChecked(true); // the next click goes on from the match
  });
  connect(replace_, &QPushButton::clicked, this, [this] {
    Remember();
    memo_.ReplaceOne(Options());
    fields_.FromCursor->setChecked(true);
  });
  // Leaves the scope as chosen, so another click covers the same scope again.
  connect(replaceAll_, &QPushButton::clicked, this, [this] {
    Remember();
    memo_.ReplaceAll(Options());
  });
  auto enable = [this] {
    const bool any = !fields_.Text->currentText().isEmpty();
    for (QPushButton* b : {findNext_, replace_, replaceAll_})
      b->setEnabled(any);
  };
  connect(fields_.Text, &QComboBox::currentTextChanged, this, enable);
}

void TDCReplaceDialog::Open(const TDCSearchOptions& options, const QString& selected) {
  fields_.Load(options, selected);
  with_->setCurrentText(options.ReplaceWith);
  prompt_->setChecked(options.PromptOnReplace);
  // Needed besides the signal handler: currentTextChanged is not emitted when the loaded text
  // equals the old one, as with an empty text on first opening.
  const bool any = !fields_.Text->currentText().isEmpty();
  for (QPushButton* b : {findNext_, replace_, replaceAll_})
    b->setEnabled(any);
  // The dialog is not modal and may be open already; raising and activating it brings it to the
  // front.
  show();
  raise();
  activateWindow();
  fields_.Text->setFocus();
}

TDCSearchOptions TDCReplaceDialog::Options() const {
  // Starting from the memo's current options keeps the value of any option that is not set from a
  // control.
  TDCSearchOptions o = memo_.SearchOptions();
  fields_.Store(o);
  o.ReplaceWith = with_->currentText();
  o.PromptOnReplace = prompt_->isChecked();
  return o;
}

void TDCReplaceDialog::Remember() {
  fields_.Remember();
  const QString t = with_->currentText();
  // findText compares exactly and with case, so "Foo" and "foo" become two entries. New texts go
  // on top, and known ones keep their place.
  if (with_->findText(t) < 0)
    with_->insertItem(0, t);
}

} // namespace qapp
