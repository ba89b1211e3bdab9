#pragma once
// The options dialog: the settings of "Options.ini" and the convert commands' keys of
// "HotKeys.ini". OK writes them and registers the three system-wide hot keys again at once.
// Hidden controls still load and save their values, so those settings survive the dialog.
#include <QDialog>
#include <QStringList>
#include <filesystem>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLineEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace qapp {

class THotKeyEdit;
class TMainForm;

class TOptionsDlg : public QDialog {
  Q_OBJECT
public:
  explicit TOptionsDlg(TMainForm& form);

  // The configuration list's entries and which one is drawn as the default.
  QStringList ConfigLines() const;
  void OKClick();
  void SetAsDefaultClick();
  void AssignClick();

  QTabWidget* PageControl = nullptr;
  QCheckBox* StartMinimized = nullptr;
  QListWidget* ConfigList = nullptr;
  QLabel* FormattingLabel = nullptr;
  QLabel* IndentLabel = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* EditButton = nullptr;
  QPushButton* CopyButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* SetAsDefault = nullptr;
  QSpinBox* PdfPageWidth = nullptr;
  QSpinBox* PdfPageHeight = nullptr;
  QCheckBox* ShowSetupDialog = nullptr;
  QCheckBox* OpenAfterExport = nullptr;
  QCheckBox* UnicodeText = nullptr; // "Unicode": the editors and conversions keep every character
  QLabel* IndentHotKeyLabel = nullptr;
  THotKeyEdit* IndentHotKey = nullptr;
  THotKeyEdit* ConvertHotKey = nullptr;
  THotKeyEdit* ActivationHotKey = nullptr;
  QWidget* ConversionPage = nullptr; // hidden
  QComboBox* DefaultExportFormat = nullptr;
  QListWidget* ExportCommands = nullptr;
  THotKeyEdit* ExportHotKey = nullptr;
  QPushButton* AssignButton = nullptr;
  // The "Page" page: the page options of the conversions (section "Page").
  QComboBox* Paper = nullptr; // editable: "" for the format's usual page
  QCheckBox* Landscape = nullptr;
  QLineEdit* Margins = nullptr;
  QComboBox* Font = nullptr; // editable: "" for the global style's face
  QSpinBox* FontSize = nullptr;
  QSpinBox* TabSize = nullptr;
  QCheckBox* LineNumbers = nullptr;
  QLineEdit* Header = nullptr;
  QLineEdit* Footer = nullptr;
  QCheckBox* FancyHeader = nullptr;
  QCheckBox* FormFeed = nullptr;

private:
  QWidget* BuildGeneralPage();
  QWidget* BuildAdvancedPage();
  QWidget* BuildConversionPage();
  QWidget* BuildPagePage();
  void LoadSettings();
  void LoadPageOptions();
  void SavePageOptions();
  void PaintConfigList();
  void ExportCommandChosen();
  // Writes config-files.txt; the error's text, empty when it was written.
  QString SaveConfigList() const;

  TMainForm& form_;
  std::filesystem::path dataDir_;
  int reportedCommand_ = -1;
};

// The Options command of the window.
void AttachOptions(TMainForm& form);

} // namespace qapp
