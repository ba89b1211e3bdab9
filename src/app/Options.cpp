/*
 * Builds the settings dialog in code, fills its controls from the stored settings and writes them
 * back on OK. The constructor makes all four pages first, then hides what is not offered, then
 * loads, because the loaders write straight into the controls. From there the controls hold the
 * state, and OKClick gathers its values from them and from the form's actions. Two buttons act
 * before OK: AssignClick changes a live shortcut and SetAsDefaultClick stores the default
 * configuration, and Cancel undoes neither.
 */
#include "app/Options.h"

#include "app/HotKeyCommands.h"
#include "app/HotKeyEdit.h"
#include "app/KeyMap.h"
#include "app/start.h"
#include "app/widgets/MessageBoxes.h"
#include "convert/PageSetup.h"
#include "convert/Settings.h"
#include "docengine/gtClasses.h"
#include "platform/base/CodePage.h"
#include "platform/base/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <fstream>
#include <string>

namespace qapp {

namespace fs = std::filesystem;

namespace {

// The position is the meaning: the row is stored as "Default Export Format" and also indexes
// qconv::kConvertCommands, so 1 stands for PDF in both. Reordering the names would change what
// stored numbers select. LoadSettings accepts 0 to 9 to match these ten entries; a new entry needs
// that limit raised too.
const char* const kFormatNames[] = {"HTML", "PDF", "RTF", "Lotus",      "Bitmap",
                                    "PNG",  "JPG", "SVG", "QuattroPro", "Excel"};

// A file that cannot be opened gives an empty list. Blank lines are kept as empty entries.
QStringList ReadLines(const fs::path& file) {
  QStringList lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary mode, so getline leaves the carriage return of a CRLF ending in
    // place: "abc\r" becomes "abc". Left there, it would become part of the entry and spoil the
    // comparison with the default's name.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines << QString::fromLocal8Bit(line);
  }
  return lines;
}

QSpinBox* PageSizeBox(QWidget* parent, int value) {
  auto* box = new QSpinBox(parent);
  // The range has to come before the value: a new spin box only goes up to 99 and would cut a
  // larger page size down to that.
  box->setRange(0, 10000);
  box->setValue(value);
  return box;
}

} // namespace

TOptionsDlg::TOptionsDlg(TMainForm& form) : QDialog(&form), form_(form), dataDir_(form.DataDir()) {
  setObjectName(QStringLiteral("OptionsDlg"));
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->addTab(BuildGeneralPage(), QStringLiteral("Ge&neral"));
  PageControl->addTab(BuildAdvancedPage(), QStringLiteral("Ad&vanced"));
  ConversionPage = BuildConversionPage();
  PageControl->addTab(ConversionPage, QStringLiteral("&Conversion"));
  PageControl->addTab(BuildPagePage(), QStringLiteral("&Page"));
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  connect(ok, &QPushButton::clicked, this, [this] { form_.RunCommand([this] { OKClick(); }); });
  // Cancel only closes the dialog; nothing is read back from the controls.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addWidget(buttons);

  // 1. The Conversion page is not offered; the General page comes first.
  // Out of the tab bar altogether (a hidden tab is still reached with Ctrl+Tab); the page and its
  // controls stay with the dialog.
  PageControl->removeTab(PageControl->indexOf(ConversionPage));
  // removeTab() does not delete the page, so it needs a parent that will. A child that is not
  // explicitly hidden appears together with its parent, hence the hide() that follows.
  ConversionPage->setParent(this);
  ConversionPage->hide();
  PageControl->setCurrentIndex(0);
  // 2. Nor are the indent hot key and the configuration list.
  for (QWidget* w : std::initializer_list<QWidget*>{IndentHotKey, IndentHotKeyLabel, FormattingLabel,
                                                    IndentLabel, ConfigList, AddButton, EditButton,
                                                    CopyButton, DeleteButton, SetAsDefault})
    w->setVisible(false);
  // 3.
  const fs::path configs = dataDir_ / "config" / "txt" / "config-files.txt";
  if (fs::exists(configs))
    ConfigList->addItems(ReadLines(configs));
  // 4.
  LoadSettings();
  LoadPageOptions();
  // Painting formats the items already in the list, so it has to follow the filling above.
  PaintConfigList();
}

QWidget* TOptionsDlg::BuildGeneralPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("GeneralPage"));
  StartMinimized = new QCheckBox(QStringLiteral("Start Main Window &Minimized"), page);
  StartMinimized->setObjectName(QStringLiteral("StartMinimized"));
  FormattingLabel = new QLabel(QStringLiteral("Code &Formatting Configurations:"), page);
  IndentLabel = new QLabel(QStringLiteral("Code Indent Con&figurations:"), page);
  ConfigList = new QListWidget(page);
  ConfigList->setObjectName(QStringLiteral("ConfigList"));
  FormattingLabel->setBuddy(ConfigList);
  IndentLabel->setBuddy(ConfigList);
  auto button = [page](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), page);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  AddButton = button("&Add", "AddButton");
  EditButton = button("&Edit", "EditButton");
  CopyButton = button("Co&py", "CopyButton");
  DeleteButton = button("&Delete", "DeleteButton");
  SetAsDefault = button("&Set As Default", "SetAsDefaultButton");
  connect(SetAsDefault, &QPushButton::clicked, this,
          [this] { form_.RunCommand([this] { SetAsDefaultClick(); }); });

  auto* grid = new QGridLayout(page);
  grid->addWidget(StartMinimized, 0, 0, 1, 2);
  grid->addWidget(FormattingLabel, 1, 0, 1, 2);
  grid->addWidget(IndentLabel, 2, 0, 1, 2);
  grid->addWidget(ConfigList, 3, 0, 6, 1);
  // The five buttons take rows 3 to 7, and row ends at 8, the last of the six rows the list spans.
  // Giving that row the stretch keeps the buttons together at the top beside the list. Another
  // button needs a larger span for the list as well.
  int row = 3;
  for (QPushButton* b : {AddButton, EditButton, CopyButton, DeleteButton, SetAsDefault})
    grid->addWidget(b, row++, 1);
  grid->setRowStretch(row, 1);
  return page;
}

QWidget* TOptionsDlg::BuildAdvancedPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("AdvancedPage"));
  auto* form = new QFormLayout(page);
  // The buddy link makes the letter marked with "&" in the caption move the focus to the field.
  // The label is returned because the indent hot key's label has to be hidden along with its box.
  auto labelled = [&](const char* caption, QWidget* field) {
    auto* label = new QLabel(QString::fromUtf8(caption), page);
    label->setBuddy(field);
    form->addRow(label, field);
    return label;
  };
  PdfPageWidth = PageSizeBox(page, qconv::TOptions::kDefaultPdfPageWidth);
  PdfPageWidth->setObjectName(QStringLiteral("PdfPageWidth"));
  PdfPageHeight = PageSizeBox(page, qconv::TOptions::kDefaultPdfPageHeight);
  PdfPageHeight->setObjectName(QStringLiteral("PdfPageHeight"));
  labelled("PDF Page &Width :", PdfPageWidth);
  labelled("PDF Page &Height :", PdfPageHeight);
  ShowSetupDialog = new QCheckBox(QStringLiteral("Show Advanced &Setup Dialog On Export"), page);
  ShowSetupDialog->setObjectName(QStringLiteral("ShowSetupDialog"));
  form->addRow(ShowSetupDialog);
  OpenAfterExport = new QCheckBox(
      QStringLiteral("&Launch Associated Application After Conversion (Single File Only)"), page);
  OpenAfterExport->setObjectName(QStringLiteral("OpenAfterExport"));
  form->addRow(OpenAfterExport);
  UnicodeText = new QCheckBox(QStringLiteral("Unicode Text (UTF-8)"), page);
  UnicodeText->setObjectName(QStringLiteral("UnicodeText"));
  UnicodeText->setToolTip(
      QStringLiteral("On: the editors and the conversions keep every character the format "
                     "can hold; off: the text is held in code page %1")
          .arg(qb::AnsiCodePage()));
  form->addRow(UnicodeText);
  auto hotKey = [page](const char* name) {
    auto* box = new THotKeyEdit(page);
    box->setObjectName(QString::fromUtf8(name));
    return box;
  };
  IndentHotKey = hotKey("IndentHotKey");
  ConvertHotKey = hotKey("ConvertHotKey");
  ActivationHotKey = hotKey("ActivationHotKey");
  IndentHotKeyLabel = labelled("&Indent Clipboard HotKey :", IndentHotKey);
  labelled("Con&vert Clipboard HotKey :", ConvertHotKey);
  labelled("Ac&tivation HotKey :", ActivationHotKey);
  return page;
}

QWidget* TOptionsDlg::BuildConversionPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("ConversionPage"));
  DefaultExportFormat = new QComboBox(page);
  DefaultExportFormat->setObjectName(QStringLiteral("DefaultExportFormat"));
  ExportCommands = new QListWidget(page);
  ExportCommands->setObjectName(QStringLiteral("ExportCommands"));
  // Both controls are filled in one pass, so a row number names the same format in either of them.
  for (const char* name : kFormatNames) {
    DefaultExportFormat->addItem(QString::fromUtf8(name));
    ExportCommands->addItem(QString::fromUtf8(name));
  }
  DefaultExportFormat->setCurrentIndex(0);
  ExportHotKey = new THotKeyEdit(page);
  ExportHotKey->setObjectName(QStringLiteral("ExportHotKey"));
  AssignButton = new QPushButton(QStringLiteral("A&ssign"), page);
  AssignButton->setObjectName(QStringLiteral("AssignButton"));
  // Connected once ExportHotKey exists, because ExportCommandChosen writes into that box.
  connect(ExportCommands, &QListWidget::currentRowChanged, this, [this] { ExportCommandChosen(); });
  connect(AssignButton, &QPushButton::clicked, this, [this] { form_.RunCommand([this] { AssignClick(); }); });

  auto* grid = new QGridLayout(page);
  auto* formatLabel = new QLabel(QStringLiteral("&Default Export Format:"), page);
  formatLabel->setBuddy(DefaultExportFormat);
  auto* keysLabel = new QLabel(QStringLiteral("&Export Code HotKeys:"), page);
  keysLabel->setBuddy(ExportCommands);
  grid->addWidget(formatLabel, 0, 0);
  grid->addWidget(DefaultExportFormat, 0, 1);
  grid->addWidget(keysLabel, 1, 0, 1, 2);
  grid->addWidget(ExportCommands, 2, 0, 3, 1);
  grid->addWidget(ExportHotKey, 2, 1);
  grid->addWidget(AssignButton, 3, 1);
  return page;
}

QWidget* TOptionsDlg::BuildPagePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("PagePage"));
  auto* form = new QFormLayout(page);
  // Unlike the helper of the Advanced page, this one also sets a tool tip and returns nothing,
  // since no label of this page is needed later.
  auto labelled = [&](const char* caption, QWidget* field, const char* tip) {
    auto* label = new QLabel(QString::fromUtf8(caption), page);
    label->setBuddy(field);
    field->setToolTip(QString::fromUtf8(tip));
    form->addRow(label, field);
  };
  auto check = [&](const char* caption, const char* name) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), page);
    box->setObjectName(QString::fromUtf8(name));
    form->addRow(box);
    return box;
  };
  Paper = new QComboBox(page);
  Paper->setObjectName(QStringLiteral("Paper"));
  // Being editable lets LoadPageOptions show a stored paper text that is not among the entries; in
  // a fixed list setCurrentText() would ignore it. The same holds for a font that is not installed
  // here.
  Paper->setEditable(true);
  Paper->addItem(QString());
  // Walks the paper sizes from 0 up to, but not including, qb::Custom. This relies on the named
  // sizes being numbered without gaps below Custom.
  for (int i = 0; i < qb::Custom; ++i)
    Paper->addItem(QString::fromUtf8(qb::PaperSizeName(static_cast<qb::TgtPaperSize>(i)).data()));
  labelled("Pape&r :", Paper, "Empty: each format's usual page");
  Landscape = check("&Landscape", "Landscape");
  Margins = new QLineEdit(page);
  Margins->setObjectName(QStringLiteral("Margins"));
  Margins->setPlaceholderText(QStringLiteral("MM or LEFT,TOP,RIGHT,BOTTOM"));
  labelled("&Margins (mm) :", Margins, "One margin for all sides, or left,top,right,bottom in millimetres");
  Font = new QComboBox(page);
  Font->setObjectName(QStringLiteral("Font"));
  Font->setEditable(true);
  Font->addItem(QString());
  Font->addItems(QFontDatabase::families());
  labelled("&Font :", Font, "Empty: Courier New");
  FontSize = new QSpinBox(page);
  FontSize->setObjectName(QStringLiteral("FontSize"));
  FontSize->setRange(0, 144);
  // A spin box shows its special text at the minimum of its range, so "Default" is the value 0 and
  // is saved as 0. Raising the minimum would attach the word to a real size. TabSize below works
  // the same way.
  FontSize->setSpecialValueText(QStringLiteral("Default"));
  labelled("Font &Size :", FontSize, "Points; Default: 10");
  TabSize = new QSpinBox(page);
  TabSize->setObjectName(QStringLiteral("TabSize"));
  TabSize->setRange(0, 64);
  TabSize->setSpecialValueText(QStringLiteral("Default"));
  labelled("&Tab Size :", TabSize, "Columns between tab stops");
  LineNumbers = check("Line N&umbers", "LineNumbers");
  Header = new QLineEdit(page);
  Header->setObjectName(QStringLiteral("Header"));
  Header->setPlaceholderText(QStringLiteral("LEFT|CENTRE|RIGHT"));
  labelled("&Header :", Header, "Left|centre|right parts, with <%Pg#%>, <%PgCnt%>, <%Title%>, <%ShortDate%>");
  Footer = new QLineEdit(page);
  Footer->setObjectName(QStringLiteral("Footer"));
  Footer->setPlaceholderText(QStringLiteral("LEFT|CENTRE|RIGHT"));
  labelled("Foot&er :", Footer, "The same at the foot of every page");
  FancyHeader = check("F&ancy Header (file name, date and page number)", "FancyHeader");
  FormFeed = check("Form Fee&d Starts A New Page", "FormFeed");
  return page;
}

// The counterpart of SavePageOptions: a page option has to appear in both, or what the user sees
// and what is saved drift apart.
void TOptionsDlg::LoadPageOptions() {
  const qconv::TPageOptions o = qconv::LoadPageOptions(dataDir_);
  Paper->setCurrentText(QString::fromStdString(o.Paper));
  Landscape->setChecked(o.Landscape);
  Margins->setText(QString::fromStdString(o.Margins));
  Font->setCurrentText(QString::fromStdString(o.Font));
  FontSize->setValue(o.FontSize);
  TabSize->setValue(o.TabSize);
  LineNumbers->setChecked(o.LineNumbers);
  Header->setText(QString::fromStdString(o.Header));
  Footer->setText(QString::fromStdString(o.Footer));
  FancyHeader->setChecked(o.FancyHeader);
  FormFeed->setChecked(o.FormFeed);
}

void TOptionsDlg::SavePageOptions() {
  // Starts from the defaults, not from the stored options, so an option without a control on the
  // page would go into the save with its default value.
  qconv::TPageOptions o;
  // Paper, margins and font are trimmed, so a field holding only spaces counts as empty. Header
  // and footer are taken as typed, because spaces there can be part of the text.
  o.Paper = Paper->currentText().trimmed().toStdString();
  o.Landscape = Landscape->isChecked();
  o.Margins = Margins->text().trimmed().toStdString();
  o.Font = Font->currentText().trimmed().toStdString();
  o.FontSize = FontSize->value();
  o.TabSize = TabSize->value();
  o.LineNumbers = LineNumbers->isChecked();
  o.Header = Header->text().toStdString();
  o.Footer = Footer->text().toStdString();
  o.FancyHeader = FancyHeader->isChecked();
  o.FormFeed = FormFeed->isChecked();
  // Left alone as it is, the section stays as it was: absent when it never was set.
  if (o == qconv::LoadPageOptions(dataDir_))
    return;
  qconv::SavePageOptions(dataDir_, o);
}

void TOptionsDlg::LoadSettings() {
  // Without the file the defaults stand, the three hot keys included: they are the keys the
  // window registered, and an OK with empty boxes would give them up.
  const qconv::TOptions o = qconv::LoadOptions(dataDir_);
  StartMinimized->setChecked(o.StartMinimized);
  IndentHotKey->SetValue(o.IndentShortCut());
  ConvertHotKey->SetValue(o.ConvertShortCut());
  ActivationHotKey->SetValue(o.ActivationShortCut());
  // The box limits the size to 0 to 10000, so a stored 12000 shows as 10000, and OK then writes
  // 10000 back.
  PdfPageWidth->setValue(o.PdfPageWidth);
  PdfPageHeight->setValue(o.PdfPageHeight);
  ShowSetupDialog->setChecked(o.ShowSetupDialog);
  // Any other value stands for HTML.
  DefaultExportFormat->setCurrentIndex(
      o.DefaultExportFormat >= 0 && o.DefaultExportFormat < 10 ? o.DefaultExportFormat : 0);
  OpenAfterExport->setChecked(o.OpenAfterExport);
  UnicodeText->setChecked(o.Unicode);
}

// Read from the list control itself, so the order shown is the order saved and handed to the form.
QStringList TOptionsDlg::ConfigLines() const {
  QStringList lines;
  for (int i = 0; i < ConfigList->count(); ++i)
    lines << ConfigList->item(i)->text();
  return lines;
}

void TOptionsDlg::PaintConfigList() {
  // Looked up anew on each call, so a caller that has stored another default only needs to
  // repaint.
  const QString standard = QString::fromStdString(qconv::DefaultConfigName(dataDir_));
  const QPalette pal = ConfigList->palette();
  for (int i = 0; i < ConfigList->count(); ++i) {
    QListWidgetItem* item = ConfigList->item(i);
    const bool isDefault = item->text().compare(standard, Qt::CaseInsensitive) == 0;
    // Every item gets its font and colours set, not just the default one; otherwise the previous
    // default would stay bold and red after a change.
    QFont font = ConfigList->font();
    font.setBold(isDefault);
    item->setFont(font);
    item->setForeground(isDefault ? QBrush(Qt::red) : pal.brush(QPalette::WindowText));
    item->setBackground(pal.brush(QPalette::Base));
  }
}

// Reports failure as text instead of throwing, so that OKClick can show it and go on with the
// other settings.
QString TOptionsDlg::SaveConfigList() const {
  const fs::path file = dataDir_ / "config" / "config-files.txt";
  // Opening with trunc empties the old file before the first line is written. Binary mode keeps
  // the "\r\n" below from being translated again on a platform that converts line ends.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const QString& line : ConfigLines())
    out << line.toLocal8Bit().toStdString() << "\r\n";
  // Closing flushes what is still buffered, so a write error that only shows up then is caught by
  // the test below. A file that could not be opened ends there too, since the stream stays failed
  // through the loop.
  out.close();
  if (!out)
    return QStringLiteral("Cannot write \"%1\": %2.")
        .arg(QString::fromStdString(file.string()), fs::is_directory(file.parent_path())
                                                        ? QStringLiteral("it could not be written")
                                                        : QStringLiteral("the folder does not exist"));
  return {};
}

// The steps run in order, and one that throws skips those after it, while the destructor of close
// still accepts the dialog as the error travels on. The guard comes first so that it covers all of
// them.
void TOptionsDlg::OKClick() {
  struct TClose {
    TOptionsDlg* d;
    ~TClose() { d->accept(); } // OK closes the dialog in any case
  } close{this};
  // 1. A list that cannot be written is told, and the other settings are still kept.
  const QString listError = SaveConfigList();
  // The form takes the list even when the file could not be written, so the running program
  // follows what the dialog showed.
  form_.IndentConfigurations = ConfigLines();
  if (!listError.isEmpty())
    form_.Boxes().Error(this, listError);
  // 2.
  qb::TIniFile ini(dataDir_ / qconv::kOptionsFile);
  const auto g = qconv::kGeneralSection;
  ini.WriteBool(g, "Start Minimized", StartMinimized->isChecked());
  ini.WriteString(g, "Indent HotKey", qb::ShortCutToText(IndentHotKey->Value()));
  ini.WriteString(g, "Convert HotKey", qb::ShortCutToText(ConvertHotKey->Value()));
  ini.WriteString(g, "Activation HotKey", qb::ShortCutToText(ActivationHotKey->Value()));
  // 3.
  form_.GlobalHotKeys->Change(ActivationHotKey->Value(), IndentHotKey->Value(), ConvertHotKey->Value());
  // 4.
  ini.WriteString(g, "PDF Page Width", PdfPageWidth->text().toStdString());
  // text() yields just the digits, because these boxes have no prefix or suffix.
  ini.WriteString(g, "PDF Page Height", PdfPageHeight->text().toStdString());
  ini.WriteInteger(g, "Default Export Format", DefaultExportFormat->currentIndex());
  ini.WriteBool(g, "Show Setup Dialog", ShowSetupDialog->isChecked());
  ini.WriteBool(g, "Open After Export", OpenAfterExport->isChecked());
  // Written once it is on or was written before: a file without the key, which means off, stays
  // as it was.
  const bool unicode = UnicodeText->isChecked();
  if (unicode || ini.ValueExists(g, "Unicode"))
    ini.WriteBool(g, "Unicode", unicode);
  // 5.
  qconv::THotKeys keys;
  // The keys come from the form's live actions, not from the dialog, and this is how a shortcut
  // set by AssignClick reaches the file. Only the first shortcut of a command is kept. A command
  // without one gives an empty sequence and is stored as 0.
  for (std::string_view command : qconv::kConvertCommands)
    keys.Set(command, FromKeySequence(form_.Actions().Shortcuts(command).value(0)));
  qconv::SaveHotKeys(dataDir_, keys);
  // Our page: the page options, read by every conversion that follows.
  SavePageOptions();
  // The editors take the mode at once, once the dialog is gone (a notice or a conversion may
  // follow); the conversions after that read it as the input editor holds it.
  accept();
  form_.SetUnicodeText(unicode);
}

// Replaces a default that is already on record and does not create a first one: without the
// options file, its general section or a "Default Config" value it leaves everything as it is.
void TOptionsDlg::SetAsDefaultClick() {
  QListWidgetItem* item = ConfigList->currentItem();
  if (!item)
    return;
  const fs::path file = dataDir_ / qconv::kOptionsFile;
  if (!fs::exists(file))
    return;
  qb::TIniFile ini(file);
  if (!ini.SectionExists(qconv::kGeneralSection))
    return;
  const QString current =
      QString::fromStdString(ini.ReadString(qconv::kGeneralSection, "Default Config", ""));
  if (current.isEmpty())
    return;
  // A name that differs only in case counts as the same default and is not written again; the list
  // is repainted either way.
  if (item->text().compare(current, Qt::CaseInsensitive) != 0)
    qconv::SaveDefaultConfig(dataDir_, item->text().toLocal8Bit().toStdString());
  PaintConfigList();
}

void TOptionsDlg::ExportCommandChosen() {
  const int row = ExportCommands->currentRow();
  // A repeated report of the same row is dropped, so a key typed into ExportHotKey but not yet
  // assigned is not overwritten. The starting value -1 equals the row of an empty selection.
  if (row == reportedCommand_)
    return;
  reportedCommand_ = row;
  // The row is -1 when no command is selected. The upper bound keeps the index valid should the
  // names outnumber the commands.
  if (row < 0 || row >= static_cast<int>(qconv::kConvertCommands.size()))
    return;
  ExportHotKey->SetValue(FromKeySequence(
      form_.Actions().Shortcuts(qconv::kConvertCommands[static_cast<std::size_t>(row)]).value(0)));
}

void TOptionsDlg::AssignClick() {
  const int row = ExportCommands->currentRow();
  if (row < 0 || row >= static_cast<int>(qconv::kConvertCommands.size()))
    return;
  // The shortcut changes at once in the window, and OKClick saves it later. A box value of 0
  // becomes an empty sequence, which is passed on as the command's shortcut.
  form_.Actions().SetShortcut(qconv::kConvertCommands[static_cast<std::size_t>(row)],
                              ToKeySequence(ExportHotKey->Value()));
}

// Each call of the command makes a new dialog, so it starts from the settings as stored at that
// moment. exec() blocks until it closes, which is why it can live on the stack.
void AttachOptions(TMainForm& form) {
  form.OnCommand("Options", [&form] {
    TOptionsDlg dialog(form);
    dialog.exec();
  });
}

} // namespace qapp
