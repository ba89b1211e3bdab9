#pragma once
// The editor's own options: the editor page (indenting, keys, tab stops), the display page (font,
// word wrap, line numbers, colour highlighting) and the colour page, which edits the global text
// styles that every highlighted editor of the program paints with.
#include "app/widgets/DCMemo.h"
#include "syntax/dcSyntax.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace qapp {

class TDCEditorOptionsDialog : public QDialog {
  Q_OBJECT
public:
  TDCEditorOptionsDialog(const TDCMemoOptions& options, const qb::TGlobalTextStyles& styles,
                         QWidget* parent = nullptr);

  // What the pages hold now.
  TDCMemoOptions Options() const;
  const std::vector<qb::TTextStyle>& Styles() const { return styles_; }
  // The options go to the memo; changed colours go to the global styles, which tells every parser.
  void Apply(TDCMemo& memo) const;

  // The colour page's editing, also for the tests.
  void SelectStyle(int index);
  void SetStyleForeground(const QColor& color);
  void SetStyleBackground(const QColor& color);

  QTabWidget* Pages() const { return pages_; }
  QLineEdit* TabStopsEdit() const { return tabStops_; }
  QCheckBox* WordWrapBox() const { return wordWrap_; }
  QCheckBox* LineNumbersBox() const { return lineNumbers_; }
  QListWidget* StyleList() const { return styleList_; }
  QCheckBox* BoldBox() const { return bold_; }

public slots:
  void accept() override;

private:
  QWidget* EditorPage(const TDCMemoOptions& o);
  QWidget* DisplayPage(const TDCMemoOptions& o);
  QWidget* ColorPage();
  void ShowStyle();
  void StoreStyle();
  void UpdateSample();
  static bool ValidTabStops(const QString& text);

  TDCMemoOptions base_;
  std::vector<qb::TTextStyle> styles_;
  int style_ = -1;
  bool loading_ = false;
  bool fontChosen_ = false; // the combo shows fontconfig's substitute until the user picks a face
  QTabWidget* pages_ = nullptr;
  QCheckBox* autoIndent_ = nullptr;
  QCheckBox* smartHome_ = nullptr;
  QLineEdit* tabStops_ = nullptr;
  QFontComboBox* fontName_ = nullptr;
  QSpinBox* fontSize_ = nullptr;
  QCheckBox* wordWrap_ = nullptr;
  QCheckBox* lineNumbers_ = nullptr;
  QCheckBox* highlighting_ = nullptr;
  QListWidget* styleList_ = nullptr;
  QPushButton* foreground_ = nullptr;
  QPushButton* background_ = nullptr;
  QCheckBox* memoBackground_ = nullptr;
  QCheckBox* bold_ = nullptr;
  QCheckBox* italic_ = nullptr;
  QCheckBox* underline_ = nullptr;
  QLabel* sample_ = nullptr;
};

} // namespace qapp
