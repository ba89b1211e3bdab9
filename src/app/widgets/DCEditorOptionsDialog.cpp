/*
 * Edits copies of the editor's options and of the global text styles, so Cancel leaves both
 * untouched. The controls of the first two pages are read only when Options() is called, whereas
 * the colour page writes each change into styles_ at once and redraws the sample. style_ is the
 * row being edited, and loading_ keeps filling the boxes from counting as an edit. accept() only
 * checks the tab stops and closes the dialog; the memo and the global styles change when Apply is
 * called.
 */
#include "app/widgets/DCEditorOptionsDialog.h"

#include "platform/base/Color.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qapp {

namespace {

void Paint(QPushButton* button, const QColor& color) {
  QPixmap swatch(28, 14);
  swatch.fill(color);
  button->setIcon(QIcon(swatch));
}

// Apply copies the styles only when this finds a difference, so a field that becomes editable in
// the dialog has to be compared here too.
bool SameStyle(const qb::TTextStyle& a, const qb::TTextStyle& b) {
  return a.Name == b.Name && a.Color == b.Color && a.Font == b.Font && a.UseMemoColor == b.UseMemoColor;
}

} // namespace

TDCEditorOptionsDialog::TDCEditorOptionsDialog(const TDCMemoOptions& options,
                                               const qb::TGlobalTextStyles& styles, QWidget* parent)
    : QDialog(parent), base_(options), styles_(styles.Styles) {
  setWindowTitle("Editor Options");
  setObjectName("EditorOptionsDialog");
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->addTab(EditorPage(options), "&Editor");
  pages_->addTab(DisplayPage(options), "&Display");
  pages_->addTab(ColorPage(), "&Colors");
  layout->addWidget(pages_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TDCEditorOptionsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TDCEditorOptionsDialog::reject);
  // Must come last: showing a style draws the sample, which reads the font controls made by
  // DisplayPage as well as the widgets of ColorPage.
  SelectStyle(0);
}

QWidget* TDCEditorOptionsDialog::EditorPage(const TDCMemoOptions& o) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  autoIndent_ = new QCheckBox("&Auto indent", page);
  autoIndent_->setChecked(o.AutoIndent);
  smartHome_ = new QCheckBox("&Smart Home key (first character, then line start)", page);
  smartHome_->setChecked(o.SmartHome);
  tabStops_ = new QLineEdit(o.TabStops, page);
  tabStops_->setToolTip("Columns separated by commas; later stops follow at the distance of the last two.");
  form->addRow(autoIndent_);
  form->addRow(smartHome_);
  form->addRow("&Tab stops:", tabStops_);
  form->addRow(new QLabel("Key mapping: Visual Studio", page));
  return page;
}

QWidget* TDCEditorOptionsDialog::DisplayPage(const TDCMemoOptions& o) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  fontName_ = new QFontComboBox(page);
  // Set before the signal is connected, so that showing the initial font does not count as the
  // user's choice and fontChosen_ stays false.
  fontName_->setCurrentFont(o.Font);
  connect(fontName_, &QFontComboBox::currentFontChanged, this, [this] { fontChosen_ = true; });
  fontSize_ = new QSpinBox(page);
  fontSize_->setRange(4, 72);
  // A font whose size was given in pixels reports a point size of -1; the box then starts at 8.
  // Sizes outside 4 to 72 are clamped by the range set above.
  fontSize_->setValue(o.Font.pointSize() > 0 ? o.Font.pointSize() : 8);
  wordWrap_ = new QCheckBox("&Word wrap", page);
  wordWrap_->setChecked(o.WordWrap);
  lineNumbers_ = new QCheckBox("&Line numbers in the gutter", page);
  lineNumbers_->setChecked(o.LineNumbers);
  highlighting_ = new QCheckBox("C&olor highlighting", page);
  highlighting_->setChecked(o.ColorHighlighting);
  form->addRow("&Font:", fontName_);
  form->addRow("Si&ze:", fontSize_);
  form->addRow(wordWrap_);
  form->addRow(lineNumbers_);
  form->addRow(highlighting_);
  return page;
}

QWidget* TDCEditorOptionsDialog::ColorPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  styleList_ = new QListWidget(page);
  for (const auto& s : styles_)
    styleList_->addItem(QString::fromStdString(s.Name));
  styleList_->setMinimumHeight(180);
  foreground_ = new QPushButton("&Foreground...", page);
  background_ = new QPushButton("&Background...", page);
  memoBackground_ = new QCheckBox("Use the &editor's background", page);
  bold_ = new QCheckBox("B&old", page);
  italic_ = new QCheckBox("&Italic", page);
  underline_ = new QCheckBox("&Underline", page);
  auto* reset = new QPushButton("&Reset All", page);
  sample_ = new QLabel("AaBbYyZz 0123", page);
  sample_->setAlignment(Qt::AlignCenter);
  sample_->setMinimumHeight(40);
  sample_->setFrameShape(QFrame::StyledPanel);
  sample_->setAutoFillBackground(true);
  auto* side = new QVBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{foreground_, background_, memoBackground_, bold_, italic_, underline_})
    side->addWidget(w);
  side->addStretch();
  side->addWidget(reset);
  grid->addWidget(styleList_, 0, 0);
  grid->addLayout(side, 0, 1);
  grid->addWidget(sample_, 1, 0, 1, 2);

  // The row is -1 when no style is current; ShowStyle then disables the editing controls.
  connect(styleList_, &QListWidget::currentRowChanged, this, [this](int row) {
    style_ = row;
    ShowStyle();
  });
  connect(foreground_, &QPushButton::clicked, this, [this] {
    if (style_ < 0)
      return;
    const QColor c = QColorDialog::getColor(ToQColor(styles_[size_t(style_)].Font.Color), this, "Foreground");
    // An invalid colour means that the colour dialog was cancelled, and the style keeps its old
    // one.
    if (c.isValid())
      SetStyleForeground(c);
  });
  connect(background_, &QPushButton::clicked, this, [this] {
    if (style_ < 0)
      return;
    const QColor c = QColorDialog::getColor(ToQColor(styles_[size_t(style_)].Color), this, "Background");
    if (c.isValid())
      SetStyleBackground(c);
  });
  for (QCheckBox* box : {memoBackground_, bold_, italic_, underline_})
    connect(box, &QCheckBox::toggled, this, [this] { StoreStyle(); });
  connect(reset, &QPushButton::clicked, this, [this] {
    // A freshly constructed style set supplies the defaults. Only the dialog's copy is replaced;
    // the global styles keep their colours until Apply.
    styles_ = qb::TGlobalTextStyles().Styles;
    ShowStyle();
  });
  return page;
}

void TDCEditorOptionsDialog::SelectStyle(int index) {
  styleList_->setCurrentRow(index);
  // The row is read back because the list decides what becomes current. The explicit ShowStyle is
  // needed since currentRowChanged is not emitted when the row was current already.
  style_ = styleList_->currentRow();
  ShowStyle();
}

void TDCEditorOptionsDialog::ShowStyle() {
  const bool any = style_ >= 0 && style_ < int(styles_.size());
  for (QWidget* w :
       std::initializer_list<QWidget*>{foreground_, background_, memoBackground_, bold_, italic_, underline_})
    w->setEnabled(any);
  if (!any)
    return;
  const qb::TTextStyle& s = styles_[size_t(style_)];
  // setChecked emits toggled, which calls StoreStyle. Without this guard, the first box to change
  // would write the remaining boxes, still showing the previous style, into s before they are
  // loaded: going from a bold style to a plain one could make the plain one bold.
  loading_ = true;
  memoBackground_->setChecked(s.UseMemoColor);
  bold_->setChecked(s.Font.bold());
  italic_->setChecked(s.Font.italic());
  underline_->setChecked(s.Font.underline());
  loading_ = false;
  Paint(foreground_, ToQColor(s.Font.Color));
  Paint(background_, ToQColor(s.Color));
  UpdateSample();
}

void TDCEditorOptionsDialog::StoreStyle() {
  if (loading_ || style_ < 0)
    return;
  qb::TTextStyle& s = styles_[size_t(style_)];
  s.UseMemoColor = memoBackground_->isChecked();
  qb::TFontStyles st = 0;
  st |= bold_->isChecked() ? qb::fsBold : 0;
  st |= italic_->isChecked() ? qb::fsItalic : 0;
  st |= underline_->isChecked() ? qb::fsUnderline : 0;
  // Strike-out has no box on the page, so its bit is carried over from the old style while the
  // other three are taken from the boxes. A struck-out bold style with Bold cleared and Italic
  // ticked ends as struck-out italic.
  s.Font.Style = qb::TFontStyles((s.Font.Style & qb::fsStrikeOut) | st);
  UpdateSample();
}

void TDCEditorOptionsDialog::SetStyleForeground(const QColor& color) {
  if (style_ < 0)
    return;
  styles_[size_t(style_)].Font.Color = FromQColor(color);
  ShowStyle();
}

void TDCEditorOptionsDialog::SetStyleBackground(const QColor& color) {
  if (style_ < 0)
    return;
  styles_[size_t(style_)].Color = FromQColor(color);
  // A style that uses the editor's background would not show the chosen colour, so choosing one
  // switches that off; ShowStyle then clears the box to match.
  styles_[size_t(style_)].UseMemoColor = false;
  ShowStyle();
}

void TDCEditorOptionsDialog::UpdateSample() {
  if (style_ < 0)
    return;
  const qb::TTextStyle& s = styles_[size_t(style_)];
  // Family and size come from the display page's controls, while the style supplies only bold,
  // italic and underline, as well as the colours.
  QFont f(fontName_->currentFont().family(), fontSize_->value());
  f.setBold(s.Font.bold());
  f.setItalic(s.Font.italic());
  f.setUnderline(s.Font.underline());
  sample_->setFont(f);
  QPalette p = sample_->palette();
  p.setColor(QPalette::WindowText, ToQColor(s.Font.Color));
  // clWindow stands for the editor's background here, and the style's own colour stays stored
  // while it is not shown.
  p.setColor(QPalette::Window, ToQColor(s.UseMemoColor ? qb::clWindow : s.Color));
  sample_->setPalette(p);
}

// Accepts a comma-separated list of strictly increasing columns from 1 to 1000. "9, 17" passes, as
// 9 is above 0 and 17 above 9; "9,9" and "0,8" fail. The pattern is checked first so that empty
// parts and signs never reach the loop.
bool TDCEditorOptionsDialog::ValidTabStops(const QString& text) {
  static const QRegularExpression list(R"(^\s*\d+(\s*,\s*\d+)*\s*$)");
  if (!list.match(text).hasMatch())
    return false;
  int last = 0;
  for (const QString& part : text.split(',')) {
    // toInt gives 0 for a number too large for an int, which the next test refuses because last is
    // never below 0.
    const int v = part.trimmed().toInt();
    if (v <= last || v > 1000)
      return false;
    last = v;
  }
  return true;
}

TDCMemoOptions TDCEditorOptionsDialog::Options() const {
  // Starting from base_ keeps the options that have no control on the pages.
  TDCMemoOptions o = base_;
  o.AutoIndent = autoIndent_->isChecked();
  o.SmartHome = smartHome_->isChecked();
  // Removes the blanks that ValidTabStops permits, so "9, 17" is returned as "9,17".
  o.TabStops = tabStops_->text().simplified().remove(' ');
  // Until the user picks a face, the original font is kept, since the combo may show a substitute
  // for it. The size is taken from the box in either case.
  QFont f = fontChosen_ ? fontName_->currentFont() : base_.Font;
  f.setPointSize(fontSize_->value());
  o.Font = f;
  o.WordWrap = wordWrap_->isChecked();
  o.LineNumbers = lineNumbers_->isChecked();
  o.ColorHighlighting = highlighting_->isChecked();
  return o;
}

void TDCEditorOptionsDialog::accept() {
  if (!ValidTabStops(tabStops_->text())) {
    // Tab stops are on the first page, which must be shown before the field can take the focus.
    // Returning without QDialog::accept() keeps the dialog open with its entries.
    pages_->setCurrentIndex(0);
    tabStops_->setFocus();
    tabStops_->selectAll();
    tabStops_->setStyleSheet("QLineEdit { background: #ffd0d0; }");
    tabStops_->setToolTip("Tab stops are increasing columns separated by commas, such as 9,17.");
    return;
  }
  QDialog::accept();
}

void TDCEditorOptionsDialog::Apply(TDCMemo& memo) const {
  memo.SetOptions(Options());
  qb::TGlobalTextStyles& global = qb::GlobalTextStyles();
  // Differing sizes settle the matter before the loop, so both vectors can be indexed up to
  // styles_.size(). With no difference, Changed() is not called and the parsers are not notified
  // for nothing.
  bool changed = global.Styles.size() != styles_.size();
  for (std::size_t i = 0; !changed && i < styles_.size(); ++i)
    changed = !SameStyle(global.Styles[i], styles_[i]);
  if (changed) {
    global.Styles = styles_;
    global.Changed();
  }
}

} // namespace qapp
