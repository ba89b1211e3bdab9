#pragma once
// The Single File tab's conversion commands: Convert, Convert To HTML and RTF, the document formats
// (PDF, Lotus, Quattro Pro, Excel, BMP, PNG, JPEG, SVG), Preview and Save Output, with their save
// dialogs, extensions and questions. On the Multiple Files tab each hands over to the batch.
//
// While one runs the window stays responsive: it repaints, the status bar shows the page reached,
// every command that could start another conversion is disabled, Esc or the Stop button ends a
// document between pages (nothing of it is left), and closing the window waits for the end.
#include "convert/Session.h"
#include "docengine/gtCstDocEng.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include <atomic>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QStackedWidget;
class QStatusBar;
class QTabBar;
class QTextBrowser;
class QToolButton;
class QWidget;

namespace qb {
class TSyntaxParser;
} // namespace qb

namespace qapp {

class TActions;
class TDCMemo;
class TFileDialogs;
class TMainForm;
class TMessageBoxes;

// The save dialog of the conversion commands: the name as typed, "" when cancelled. It asks no
// question of its own: the command asks for the names it really writes.
using TSaveDialog = std::function<QString(QWidget* parent, const QString& filter)>;
namespace fs = std::filesystem;
QString SaveDialogWithoutQuestion(QWidget* parent, const QString& filter);
// The save dialog of the window's file dialogs; Qt's own, which asks about the name typed, gives
// way to the one without a question.
TSaveDialog SaveDialogOf(TFileDialogs& dialogs);

class TConversionCommands;

// What the commands use of the main window.
struct TConversionHost {
  QWidget* window = nullptr; // parent of the dialogs; its closing waits for a conversion
  fs::path dataDir;          // settings, work files, formatter; empty: the program's data folder
  TDCMemo* input = nullptr;
  TDCMemo* output = nullptr;
  // The output area's pages "&Output (HTML)" and "&Preview" (the tidied file in a browser); with
  // them the area gets tabs, so a person can reach the preview page.
  QStackedWidget* outputPages = nullptr;
  QTextBrowser* preview = nullptr;
  QStatusBar* statusBar = nullptr;
  TActions* actions = nullptr; // the window's commands; Tab() tells the live tab
  TMessageBoxes* boxes = nullptr;
  TSaveDialog saveDialog = SaveDialogWithoutQuestion;
  qb::TSyntaxParser* htmlParser = nullptr; // SyntaxParser1: the output editor's HTML parser
  // Opens a file with the desktop's program (Preview); none: xdg-open.
  std::function<bool(const std::string&)> shellOpen;
  // The Multiple Files tab's batch run with a format; none: those commands do nothing there.
  std::function<void(qconv::TFormat)> runBatch;
  // Options every conversion of the input takes (its language); none: no options.
  std::function<qconv::TOptionValues()> options;
};

// The commands made for the main window, its child, their actions connected.
TConversionCommands* AttachConversionCommands(TMainForm& form);

class TConversionCommands : public QObject {
  Q_OBJECT
public:
  explicit TConversionCommands(TConversionHost host, QObject* parent = nullptr);
  ~TConversionCommands() override;

  // Connects the host's actions of these commands ("Convert", "ConvertToPDF", "SaveOutput", ...).
  void ConnectActions();
  // The engines of the session, shared with the batch.
  qconv::TConversionSession& Session() { return session_; }
  // The Multiple Files tab's batch run (the convert commands there hand over to it).
  void SetBatchRunner(std::function<void(qconv::TFormat)> run) { host_.runBatch = std::move(run); }
  // The engines' setup dialogs; none: documents go ahead without asking.
  void SetDialogProvider(qb::TgtDialogProvider* provider) { dialogProvider_ = provider; }
  // The same, kept for as long as the commands live.
  void AdoptDialogProvider(std::unique_ptr<qb::TgtDialogProvider> provider) {
    dialogProvider_ = provider.get();
    ownedDialogProvider_ = std::move(provider);
  }
  bool Busy() const { return busy_; }
  // The context of this window's conversions: the data folder, the setup dialogs and error boxes
  // shown with the ordinary cursor, the window's turn and page count, the commands' stop flag. The
  // batch replaces the last two with its dialog's.
  qconv::TConversionContext Context();
  QTabBar* OutputTabs() const { return tabs_; }
  // Makes the output editor's HTML again from the input (after the text mode changed, so that the
  // encoding it declares is the one its text is saved in); false when it was left as it was.
  bool RemakeOutput();
  // The end of a batch over `listed` entries in the status bar, in place of the last single
  // conversion's result: how many files were converted, and whether it was stopped.
  void ShowBatchResult(const qconv::TBatchResult& result, std::size_t listed);

  // The commands whose actions are disabled while a conversion runs.
  static const std::vector<const char*>& ExclusiveCommands();

public slots:
  void Convert();
  void ConvertToHTML();
  void ConvertToRTF();
  void ConvertToDocument(qconv::TFormat format);
  void Preview();
  void SaveOutput();
  // Ends the running document after the page in progress.
  void Stop();

signals:
  void busyChanged(bool busy);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class TBusy;
  // The window's setup dialogs, shown with the ordinary cursor.
  struct TDialogs : qb::TgtDialogProvider {
    qb::TgtDialogProvider* target = nullptr;
    int ShowSetupDialog(qb::TgtCustomDocumentEngine& engine) override;
    void ShowErrorBox(const std::string& message) override;
  };
  // Runs a command: one at a time, its failure shown in the error box.
  void Guarded(const std::function<void()>& body);
  bool OnMultipleFilesTab(qconv::TFormat format);
  const fs::path& DataDir() const { return host_.dataDir; }
  qconv::TTextInput Input() const;
  qconv::TTextInput TakeInput(); // Input, then the window's turn
  // Convert To HTML's work on the Single File tab; false when the output was left as it was.
  bool HtmlToOutput();
  // The save dialog until a name is given whose files may be written: `written` tells which files
  // the name leads to. "" when cancelled.
  QString AskSaveName(std::string_view filter,
                      const std::function<std::vector<qconv::fs::path>(const QString&)>& written);
  void Notice(const QString& text);
  void AddOutputTabs();
  void ShowPreview();
  void ShowStatus(const QString& text);

  TConversionHost host_;
  qconv::TConversionSession session_;
  qb::TgtDialogProvider* dialogProvider_ = nullptr;
  std::unique_ptr<qb::TgtDialogProvider> ownedDialogProvider_;
  TDialogs dialogs_;
  std::atomic<bool> stop_{false};
  bool busy_ = false;
  bool stoppable_ = false; // the work in progress ends at Stop (a document between its pages)
  bool closePending_ = false;
  QTabBar* tabs_ = nullptr;
  QPointer<QLabel> progress_;
  QPointer<QToolButton> stopButton_;
};

} // namespace qapp
