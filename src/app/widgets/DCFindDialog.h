#pragma once
// The editor's find dialog: the text, match case, whole words, direction and origin. OK looks once
// and closes; Find Next (F3) repeats the search from the caret.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QPushButton;
class QRadioButton;

namespace qapp {

class TDCMemo;
struct TDCSearchOptions;

// The fields the find and replace dialogs share.
class TDCSearchFields {
public:
  QComboBox* Text = nullptr;
  QCheckBox* MatchCase = nullptr;
  QCheckBox* WholeWords = nullptr;
  QRadioButton* Forward = nullptr;
  QRadioButton* Backward = nullptr;
  QRadioButton* FromCursor = nullptr;
  QRadioButton* EntireScope = nullptr;

  // Builds the option groups into the dialog's grid, below the text rows.
  void Build(QDialog& dialog, QGridLayout& grid, int row);
  void Load(const TDCSearchOptions& options, const QString& selected);
  void Store(TDCSearchOptions& options) const;
  void Remember(); // the text goes to the top of the drop-down list
};

class TDCFindDialog : public QDialog {
  Q_OBJECT
public:
  explicit TDCFindDialog(TDCMemo& memo);
  // Fills the fields (a selection of one line becomes the text) and shows the dialog.
  void Open(const TDCSearchOptions& options, const QString& selected);
  TDCSearchOptions Options() const;
  const TDCSearchFields& Fields() const { return fields_; }
  QPushButton* OkButton() const { return ok_; }

public slots:
  void accept() override;

private:
  TDCMemo& memo_;
  TDCSearchFields fields_;
  QPushButton* ok_ = nullptr;
};

} // namespace qapp
