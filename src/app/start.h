#pragma once
// The main window: the Single File tab with the input and output editors, the Multiple Files tab,
// the menus, toolbars and status bar, the file and edit commands, and the start-up and shut-down
// work (FormCreate, the first timer tick's command line, FormDestroy).
#include "app/Actions.h"
#include "app/widgets/BatchList.h"
#include "platform/base/HotKeys.h"
#include "syntax/dcSyntax.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTextBrowser;
class QToolBar;
class QTreeView;

namespace qapp {

class TConversionCommands;
class TDCMemo;
class TInputLanguage;
class TFileDialogs;
class THotKeyCommands;
class TPrinting;
class TTray;
class TMessageBoxes;
class TMultipleFiles;
class TProjects;
class TTitledPanel;
class TmyBarBoldButton;

// What the window is given from outside: the data folder, the command line and the user's side
// of the questions and dialogs (tests pass doubles).
struct TMainFormSetup {
  std::filesystem::path dataDir;
  QStringList arguments; // the command line without the program's name
  TMessageBoxes* boxes = nullptr;
  TFileDialogs* dialogs = nullptr;
  // Opens a file or address with the desktop's program; false when that cannot be started.
  std::function<bool(const std::string&)> shellOpen;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(TMainFormSetup setup, QWidget* parent = nullptr);
  ~TMainForm() override; // FormDestroy

  // --- What the command units use.
  TActions& Actions() { return *actions_; }
  // Runs the handler when the command is triggered; a failure ends the command in the error box.
  void OnCommand(std::string_view name, std::function<void()> handler);
  // Runs fn as a command runs: an exception is shown in the error box and the program goes on.
  void RunCommand(const std::function<void()>& fn);
  TMessageBoxes& Boxes() { return *setup_.boxes; }
  TFileDialogs& Dialogs() { return *setup_.dialogs; }
  const std::filesystem::path& DataDir() const { return setup_.dataDir; }
  bool ShellOpen(const std::string& pathOrUrl);
  // The units that make the window's commands.
  TConversionCommands& Conversions() const { return *conversions_; }
  TMultipleFiles& MultipleFiles() const { return *multipleFiles_; }
  TProjects& Projects() const { return *projects_; }

  TDCMemo* DCMemo = nullptr;       // input editor
  TDCMemo* DCMemo1 = nullptr;      // output editor, read-only
  qb::TSyntaxParser SyntaxParser1; // the output editor's parser, "html.sch"
  QTabWidget* PageControl = nullptr;
  QStackedWidget* OutputPages = nullptr; // "&Output (HTML)" and "&Preview"
  QTextBrowser* WebBrowser = nullptr;
  QComboBox* LanguageSelector = nullptr;
  // The input's language: the selector's choice and what conversions add to their options.
  // Before start-up has made it: a plain input that gives the conversions no options.
  TInputLanguage& InputLanguage();
  QTreeView* FolderTree = nullptr;
  QListView* FileView = nullptr;
  TBatchList* ListBox = nullptr; // the batch file list
  QTimer Timer;

  TTab ActiveTab() const;
  QString CurrentFile() const { return currentFile_; }
  // Makes file the current file and shows it in the caption; empty: no file, the plain title.
  void SetCurrentFile(const QString& file);
  QString StatusHint() const;
  QString KeyboardStatus() const;
  QMenu* Menu(const QString& caption) const; // by its caption ("&Edit"), nullptr if none
  QToolBar* ToolBar(const QString& title) const;
  // The settings read at start-up (the hot-key manager registers them).
  qb::TShortCut ActivationHotKey = 0, IndentHotKey = 0, ConvertHotKey = 0;
  // The desktop's parts of the window: the tray icon, the system-wide hot keys, printing.
  TTray* Tray = nullptr;
  THotKeyCommands* GlobalHotKeys = nullptr;
  TPrinting* Printing = nullptr;
  QStringList IndentConfigurations; // the entries of "Indent &Configurations"

  // --- The commands of this window.
  void OpenFileClick();
  void PasteFromClipboardClick();
  bool CloseFileClick(); // false when the user cancelled
  void ToogleFocusClick();
  void TabChange();
  void TimerTimer();
  void AboutClick();
  // A later start asked for the window: shown again (also when hidden or minimized) and in front.
  void BringToFront();
  // "Unicode" for both editors, at once: switching on keeps their text; switching off replaces what
  // the code page cannot hold by '?' and tells it in a notice naming the lines. The output editor's
  // HTML is then made again in the new mode.
  void SetUnicodeText(bool on);

protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  enum class TPane { None, Input, Output };

  void BuildWidgets();
  QWidget* BuildSingleFileTab();
  QWidget* BuildMultipleFilesTab();
  void BuildMenus();
  void BuildToolBars();
  void BuildStatusBar();
  void ConnectCommands();
  void FormCreate();
  void LoadLayout();
  void SaveLayout();
  void ApplyHotKeysFile();

  TPane FocusedPane() const;
  void EditCommand(std::string_view name, const std::function<void(TDCMemo*)>& onInput,
                   const std::function<void(TDCMemo*)>& onOutput);
  void ReadOnlyMessage();
  void UpdateEditGroup();
  void UpdateKeyboardStatus();
  // The "Save this file?" question of a modified input; false when the user cancelled.
  bool AskSaveInput();
  // Saves the input to the current file, or where the user chooses when there is none; false when
  // the user cancelled the save dialog.
  bool SaveInput();
  void LoadInput(const QString& file);

  TMainFormSetup setup_;
  std::unique_ptr<TActions> actions_;
  std::unique_ptr<TInputLanguage> inputLanguage_;
  TConversionCommands* conversions_ = nullptr;
  TMultipleFiles* multipleFiles_ = nullptr;
  TProjects* projects_ = nullptr;
  QString currentFile_;
  QAction* languageItem_ = nullptr;
  QLabel* hintPanel_ = nullptr;
  QLabel* keysPanel_ = nullptr;
  QTimer keysTimer_;
  bool overwrite_ = false;
  bool pasting_ = false;
  QSplitter* singleSplitter_ = nullptr;
  QSplitter* multipleSplitter_ = nullptr;
  std::vector<TmyBarBoldButton*> boldButtons_;
};

} // namespace qapp
