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

#include <atomic>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace qb {
class TSyntaxParser;
} // namespace qb

namespace qapp {

class TActions;
class TDCMemo;
class TFileDialogs;
class TMessageBoxes;
class TPreviewPage;

// What the commands use of the main window.
struct TConversionHost {
  QWidget* window = nullptr; // parent of the dialogs; its closing waits for a conversion
  TDCMemo* input = nullptr;
  TDCMemo* output = nullptr;
  // The output area with the pages "&Output (HTML)" and "&Preview"; none: no preview page.
  QTabWidget* outputArea = nullptr;
  QStatusBar* statusBar = nullptr;
  TActions* actions = nullptr; // the window's commands; Tab() tells the live tab
  TMessageBoxes* boxes = nullptr;
  TFileDialogs* dialogs = nullptr;
  qb::TSyntaxParser* htmlParser = nullptr; // SyntaxParser1: the output editor's HTML parser
  // The Multiple Files tab's batch run with a format; none: those commands do nothing there.
  std::function<void(qconv::TFormat)> runBatch;
};

class TConversionCommands : public QObject {
  Q_OBJECT
public:
  explicit TConversionCommands(TConversionHost host, QObject* parent = nullptr);
  ~TConversionCommands() override;

  // Connects the host's actions of these commands ("Convert", "ConvertToPDF", "SaveOutput", ...).
  void ConnectActions();
  // The engines of the session, shared with the batch.
  qconv::TConversionSession& Session() { return session_; }
  // The engines' setup dialogs; none: documents go ahead without asking.
  void SetDialogProvider(qb::TgtDialogProvider* provider) { dialogProvider_ = provider; }
  bool Busy() const { return busy_; }
  TPreviewPage* PreviewPage() const { return preview_; }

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
  qconv::TConversionContext Context();
  qconv::TTextInput Input() const;
  // Convert To HTML's work on the Single File tab; false when the output was left as it was.
  bool HtmlToOutput();
  // The save dialog until a name is given whose files may be written: `written` tells which files
  // the name leads to. "" when cancelled.
  QString AskSaveName(std::string_view filter,
                      const std::function<std::vector<qconv::fs::path>(const QString&)>& written);
  void Notice(const QString& text);
  void SetupPreviewPage();
  void ShowStatus(const QString& text);

  TConversionHost host_;
  qconv::TConversionSession session_;
  qb::TgtDialogProvider* dialogProvider_ = nullptr;
  TDialogs dialogs_;
  std::atomic<bool> stop_{false};
  bool busy_ = false;
  bool closePending_ = false;
  TPreviewPage* preview_ = nullptr;
  QPointer<QLabel> progress_;
  QPointer<QToolButton> stopButton_;
};

} // namespace qapp
