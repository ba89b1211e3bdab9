#pragma once
// The editor's replace dialog: stays open while the user finds, replaces one match after another
// or replaces them all (one undo step), with an optional question before each replacement.
#include "app/widgets/DCFindDialog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace qapp {

class TDCMemo;
struct TDCSearchOptions;

class TDCReplaceDialog : public QDialog {
  Q_OBJECT
public:
  explicit TDCReplaceDialog(TDCMemo& memo);
  void Open(const TDCSearchOptions& options, const QString& selected);
  TDCSearchOptions Options() const;
  const TDCSearchFields& Fields() const { return fields_; }
  QComboBox* ReplaceWith() const { return with_; }
  QCheckBox* PromptOnReplace() const { return prompt_; }
  QPushButton* FindNextButton() const { return findNext_; }
  QPushButton* ReplaceButton() const { return replace_; }
  QPushButton* ReplaceAllButton() const { return replaceAll_; }

private:
  void Remember();
  TDCMemo& memo_;
  TDCSearchFields fields_;
  QComboBox* with_ = nullptr;
  QCheckBox* prompt_ = nullptr;
  QPushButton* findNext_ = nullptr;
  QPushButton* replace_ = nullptr;
  QPushButton* replaceAll_ = nullptr;
};

} // namespace qapp
