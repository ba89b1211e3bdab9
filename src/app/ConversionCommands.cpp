#include "app/ConversionCommands.h"

#include "app/InputLanguage.h"

#include "app/Actions.h"
#include "app/dialogs/gtDialogProvider.h"
#include "app/start.h"
#include "app/widgets/DCMemo.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/MessageBoxes.h"
#include "convert/Settings.h"
#include "convert/TextConversion.h"
#include "platform/base/Process.h"
#include "platform/base/public_unit.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

namespace qapp {

using qconv::TFormat;
using qconv::TOutcome;
namespace fs = std::filesystem;

namespace {

// Dialogs and boxes shown during a conversion get the ordinary cursor, not the hourglass.
template <class F> auto WithArrowCursor(F&& show) {
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  struct TRestore {
    ~TRestore() { QApplication::restoreOverrideCursor(); }
  } restore;
  return show();
}

QString ToQt(const std::string& s) {
  return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}
QString ToQt(const fs::path& p) {
  return QFile::decodeName(QByteArray::fromStdString(p.native()));
}
fs::path ToPath(const QString& name) {
  return fs::path(QFile::encodeName(name).toStdString());
}

// A name is given "no extension" as the engines see it.
QString WithExtension(const QString& name, const char* ext) {
  return ToPath(name).has_extension() ? name : name + QLatin1String(ext);
}

// The files of a page format that a conversion would replace: every page file already there,
// from the first on.
std::vector<fs::path> PageFiles(TFormat format, const fs::path& chosen) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (int page = 1; page <= 100000; ++page) {
    fs::path p = qconv::OutputFileName(format, chosen, page);
    if (page > 1 && !fs::exists(p, ec))
      break;
    names.push_back(std::move(p));
  }
  return names;
}

} // namespace

namespace {
// What a command's work can be stopped in: a document between its pages; HTML Tidy and the text
// writers not at all; a batch through its own dialog.
enum class TWork { Document, Text, Batch };
} // namespace

// One command at work: the others that could convert are disabled, the hourglass is shown, Esc
// and the Stop button end the document, and the window's closing waits.
class TConversionCommands::TBusy {
public:
  // A batch brings its own progress dialog with its Stop button: Esc is left to it.
  explicit TBusy(TConversionCommands& c, TWork work = TWork::Document)
      : c_(c), document_(work != TWork::Batch), exceptions_(std::uncaught_exceptions()) {
    c_.busy_ = true;
    c_.stop_ = false;
    c_.stoppable_ = work == TWork::Document;
    for (const char* name : ExclusiveCommands())
      if (QAction* a = c_.host_.actions ? c_.host_.actions->Find(name) : nullptr) {
        disabled_.push_back({a, a->isEnabled()});
        a->setEnabled(false);
      }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!document_) {
      emit c_.busyChanged(true);
      return;
    }
    qApp->installEventFilter(&c_);
    if (c_.host_.statusBar)
      c_.progress_->clear();
    if (c_.host_.statusBar && c_.stoppable_) {
      c_.stopButton_ = new QToolButton(c_.host_.statusBar);
      c_.stopButton_->setObjectName(QStringLiteral("StopConversion"));
      c_.stopButton_->setText(QObject::tr("&Stop"));
      c_.stopButton_->setToolTip(QObject::tr("Stops the conversion after the page in progress (Esc)"));
      QObject::connect(c_.stopButton_, &QToolButton::clicked, &c_, &TConversionCommands::Stop);
      c_.host_.statusBar->addPermanentWidget(c_.stopButton_);
    }
    emit c_.busyChanged(true);
  }
  ~TBusy() {
    // A command that failed says so: the page reached, or the last success, would stay otherwise.
    if (document_ && std::uncaught_exceptions() > exceptions_)
      c_.ShowStatus(QObject::tr("Not converted"));
    delete c_.stopButton_;
    qApp->removeEventFilter(&c_);
    QApplication::restoreOverrideCursor();
    for (auto& [action, enabled] : disabled_)
      if (action)
        action->setEnabled(enabled);
    c_.busy_ = false;
    c_.stoppable_ = false;
    emit c_.busyChanged(false);
    if (c_.closePending_ && c_.host_.window) {
      c_.closePending_ = false;
      QTimer::singleShot(0, c_.host_.window, &QWidget::close);
    }
  }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

private:
  TConversionCommands& c_;
  bool document_;
  int exceptions_;
  std::vector<std::pair<QPointer<QAction>, bool>> disabled_;
};

TConversionCommands::TConversionCommands(TConversionHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {
  if (host_.dataDir.empty())
    host_.dataDir = qb::DataDir();
  if (!host_.shellOpen)
    host_.shellOpen = [](const std::string& target) { return qb::ShellOpen(target); };
  if (host_.window)
    host_.window->installEventFilter(this);
  AddOutputTabs();
  if (host_.statusBar) {
    // The page reached while a conversion runs, and how the last one ended; left of the window's
    // own panels.
    progress_ = new QLabel(host_.statusBar);
    progress_->setObjectName(QStringLiteral("ConversionProgress"));
    host_.statusBar->addPermanentWidget(progress_);
  }
}

TConversionCommands::~TConversionCommands() = default;

const std::vector<const char*>& TConversionCommands::ExclusiveCommands() {
  // Options too: a change of text mode makes the output again, and would otherwise meet the
  // running conversion's output in the other encoding.
  static const std::vector<const char*> names = {
      "Convert",         "ConvertToHTML", "ConvertToPDF", "ConvertToRTF", "ConvertToLotus",
      "ConvertToBitmap", "ConvertToPNG",  "ConvertToJPG", "ConvertToSVG", "ConvertToQuattroPro",
      "ConvertToExcel",  "Preview",       "SaveOutput",   "EmailOutput",  "Indent",
      "Print",           "PrintPreview",  "PageSetup",    "Options"};
  return names;
}

void TConversionCommands::ConnectActions() {
  if (!host_.actions)
    return;
  auto on = [this](const char* name, auto slot) {
    if (QAction* a = host_.actions->Find(name))
      connect(a, &QAction::triggered, this, slot);
  };
  on("Convert", &TConversionCommands::Convert);
  on("ConvertToHTML", &TConversionCommands::ConvertToHTML);
  on("ConvertToRTF", &TConversionCommands::ConvertToRTF);
  on("Preview", &TConversionCommands::Preview);
  on("SaveOutput", &TConversionCommands::SaveOutput);
  for (const qconv::TFormatInfo& f : qconv::FormatTable()) {
    if (f.format == TFormat::HTML || f.format == TFormat::RTF || f.commandName.empty())
      continue;
    if (QAction* a = host_.actions->Find(f.commandName))
      connect(a, &QAction::triggered, this, [this, format = f.format] { ConvertToDocument(format); });
  }
}

void TConversionCommands::AddOutputTabs() {
  QStackedWidget* pages = host_.outputPages;
  auto* layout =
      pages && pages->parentWidget() ? qobject_cast<QBoxLayout*>(pages->parentWidget()->layout()) : nullptr;
  if (!layout)
    return;
  // No command of the program reaches the preview page: tabs over the area let a person choose it.
  tabs_ = new QTabBar(pages->parentWidget());
  tabs_->setObjectName(QStringLiteral("OutputTabs"));
  tabs_->setDrawBase(false);
  for (int i = 0; i < pages->count(); ++i) {
    const QString name = pages->widget(i)->accessibleName();
    tabs_->addTab(name.isEmpty() ? pages->widget(i)->objectName() : name);
  }
  tabs_->setCurrentIndex(pages->currentIndex());
  layout->insertWidget(layout->indexOf(pages), tabs_);
  connect(tabs_, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);
  connect(pages, &QStackedWidget::currentChanged, tabs_, &QTabBar::setCurrentIndex);
}

void TConversionCommands::ShowPreview() {
  // A hidden page is read again when it is chosen; one in view shows the new file now.
  if (!host_.preview || !host_.preview->isVisible())
    return;
  const QUrl url = QUrl::fromLocalFile(ToQt(qconv::HtmlWorkFile(DataDir())));
  if (host_.preview->source() == url)
    host_.preview->reload();
  else
    host_.preview->setSource(url);
}

TSaveDialog SaveDialogOf(TFileDialogs& dialogs) {
  if (dynamic_cast<TQtFileDialogs*>(&dialogs))
    return SaveDialogWithoutQuestion;
  return [&dialogs](QWidget* parent, const QString& filter) {
    return dialogs.SaveFile(parent, QString(), filter);
  };
}

TConversionCommands* AttachConversionCommands(TMainForm& form) {
  TConversionHost host;
  host.window = &form;
  host.dataDir = form.DataDir();
  host.input = form.DCMemo;
  host.output = form.DCMemo1;
  host.outputPages = form.OutputPages;
  host.preview = form.WebBrowser;
  host.statusBar = form.statusBar();
  host.actions = &form.Actions();
  host.boxes = &form.Boxes();
  host.saveDialog = SaveDialogOf(form.Dialogs());
  host.htmlParser = &form.SyntaxParser1;
  host.shellOpen = [&form](const std::string& target) { return form.ShellOpen(target); };
  host.options = [&form] { return form.InputLanguage().Options(); };
  auto* commands = new TConversionCommands(std::move(host), &form);
  commands->setObjectName(QStringLiteral("ConversionCommands"));
  commands->ConnectActions();
  commands->AdoptDialogProvider(std::make_unique<TgtQtDialogProvider>(&form, &form.Boxes()));
  return commands;
}

QString SaveDialogWithoutQuestion(QWidget* parent, const QString& filter) {
  QFileDialog dlg(parent, QString(), QString(), QtFilter(filter));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return {};
  return dlg.selectedFiles().front();
}

void TConversionCommands::Guarded(const std::function<void()>& body) {
  if (busy_)
    return; // one conversion at a time, also when a hot key or a timer asks during one
  try {
    body();
  } catch (const std::exception& e) {
    if (host_.boxes)
      host_.boxes->Error(host_.window, ToQt(std::string(e.what())));
  }
}

bool TConversionCommands::OnMultipleFilesTab(TFormat format) {
  if (!host_.actions || host_.actions->Tab() != TTab::MultipleFiles)
    return false;
  Guarded([&] {
    if (!host_.runBatch)
      return;
    TBusy busy(*this, TWork::Batch);
    host_.runBatch(format);
  });
  return true;
}

int TConversionCommands::TDialogs::ShowSetupDialog(qb::TgtCustomDocumentEngine& engine) {
  return WithArrowCursor([&] { return target->ShowSetupDialog(engine); });
}

void TConversionCommands::TDialogs::ShowErrorBox(const std::string& message) {
  WithArrowCursor([&] { target->ShowErrorBox(message); });
}

qconv::TConversionContext TConversionCommands::Context() {
  qconv::TConversionContext ctx;
  ctx.dataDir = DataDir();
  if (host_.options)
    ctx.options = host_.options();
  // The text is read as the input editor holds it, whatever Options.ini says meanwhile.
  if (host_.input)
    ctx.options[qconv::kEncodingOption] = host_.input->Unicode() ? "utf-8" : "ansi";
  dialogs_.target = dialogProvider_;
  ctx.dialogs = dialogProvider_ ? &dialogs_ : nullptr;
  ctx.error = [this](const std::string& m) {
    if (host_.boxes)
      WithArrowCursor([&] { host_.boxes->Error(host_.window, ToQt(m)); });
  };
  ctx.warn = [this](const std::string& m) { ShowStatus(ToQt(m)); };
  // Pages come faster than anyone reads them: the window gets its turn, and the page count, about
  // every 20 ms, which keeps it responsive at a small cost to the conversion.
  auto turn = std::make_shared<QElapsedTimer>();
  auto pages = std::make_shared<int>(0);
  ctx.pump = [this, turn, pages] {
    if (turn->isValid() && turn->elapsed() < 20)
      return;
    if (*pages > 0)
      ShowStatus(tr("Page %1").arg(*pages));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    turn->start();
  };
  ctx.pageDone = [pages](int n) { *pages = n; };
  ctx.stop = &stop_;
  // A long HTML takes HTML Tidy a while: a second more per megabyte, as on the command line.
  ctx.formatterWaitPerMB = std::chrono::seconds(1);
  return ctx;
}

qconv::TTextInput TConversionCommands::Input() const {
  qconv::TTextInput in;
  in.text = host_.input->AnsiText();
  // The document title: the file last loaded or saved, else the editor's name.
  const QString file = host_.input->FileName();
  in.title = !file.isEmpty()                        ? QFile::encodeName(file).toStdString()
             : !host_.input->objectName().isEmpty() ? host_.input->objectName().toStdString()
                                                    : std::string("DCMemo");
  return in;
}

qconv::TTextInput TConversionCommands::TakeInput() {
  qconv::TTextInput in = Input();
  // Copying a long text takes a while: the window gets its turn before the conversion starts.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return in;
}

void TConversionCommands::Convert() {
  // Read each time: the options dialog may have changed it.
  const TFormat format = qconv::DefaultExportFormat(DataDir());
  if (format == TFormat::HTML)
    ConvertToHTML();
  else if (format == TFormat::RTF)
    ConvertToRTF();
  else
    ConvertToDocument(format);
}

bool TConversionCommands::HtmlToOutput() {
  if (host_.input->document()->isEmpty())
    return false;
  TBusy busy(*this, TWork::Text);
  const qconv::TTextInput in = TakeInput();
  ShowStatus(tr("Formatting with HTML Tidy"));
  qconv::TConversionSession::THtmlWorkFile r = session_.ConvertTextToWorkFile(in, Context());
  if (r.file.outcome == TOutcome::Failed)
    throw std::runtime_error(r.file.message);
  QStringList notices;
  for (const std::string& n : r.formatter.notices)
    notices << ToQt(n);
  if (!r.formatter.reported) {
    ShowStatus(tr("Not converted: the output was left as it was"));
    Notice(notices.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\nThe output was left as it was."));
    return false;
  }
  const QString html = ToQt(qconv::HtmlWorkFile(DataDir()));
  host_.output->LoadFromFile(html);
  if (host_.htmlParser)
    host_.output->SetSyntaxParser(host_.htmlParser);
  ShowPreview();
  ShowStatus(notices.isEmpty() ? tr("Converted to HTML") : notices.join(QLatin1Char(' ')));
  return true;
}

bool TConversionCommands::RemakeOutput() {
  bool made = false;
  Guarded([&] { made = HtmlToOutput(); });
  return made;
}

void TConversionCommands::ConvertToHTML() {
  if (OnMultipleFilesTab(TFormat::HTML))
    return;
  Guarded([this] { HtmlToOutput(); });
}

QString
TConversionCommands::AskSaveName(std::string_view filter,
                                 const std::function<std::vector<fs::path>(const QString&)>& written) {
  for (;;) {
    const QString name = host_.saveDialog
                             ? host_.saveDialog(host_.window, QString::fromUtf8(filter.data(), filter.size()))
                             : QString();
    if (name.isEmpty())
      return {};
    std::vector<fs::path> existing;
    std::error_code ec;
    for (const fs::path& p : written(name))
      if (fs::exists(p, ec))
        existing.push_back(p);
    if (existing.empty() || !host_.boxes)
      return name;
    const QString text =
        existing.size() == 1
            ? tr("%1 already exists.\r\nDo you want to replace it?").arg(ToQt(existing.front()))
            : tr("%1 and %2 more files already exist.\r\nDo you want to replace them?")
                  .arg(ToQt(existing.front()))
                  .arg(existing.size() - 1);
    if (host_.boxes->Ask(host_.window, tr("Confirm Save As"), text, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::No) == QMessageBox::Yes)
      return name;
  }
}

void TConversionCommands::ConvertToRTF() {
  if (OnMultipleFilesTab(TFormat::RTF))
    return;
  Guarded([this] {
    if (host_.input->document()->isEmpty())
      return;
    const QString name = AskSaveName(qconv::FormatInfo(TFormat::RTF).filter, [](const QString& n) {
      return std::vector<fs::path>{ToPath(WithExtension(n, ".rtf"))};
    });
    if (name.isEmpty())
      return;
    TBusy busy(*this, TWork::Text);
    const qconv::TTextInput in = TakeInput();
    const fs::path out = ToPath(WithExtension(name, ".rtf"));
    qconv::TFileResult r = session_.ConvertText(TFormat::RTF, in, out, Context());
    if (r.outcome == TOutcome::Failed)
      throw std::runtime_error(r.message);
    ShowStatus(tr("Written: %1").arg(ToQt(out)));
  });
}

void TConversionCommands::ConvertToDocument(TFormat format) {
  if (OnMultipleFilesTab(format))
    return;
  Guarded([this, format] {
    if (host_.input->document()->isEmpty())
      return;
    const QString name = AskSaveName(qconv::FormatInfo(format).filter, [format](const QString& n) {
      return qconv::FormatInfo(format).pageFiles
                 ? PageFiles(format, ToPath(n))
                 : std::vector<fs::path>{qconv::OutputFileName(format, ToPath(n))};
    });
    if (name.isEmpty())
      return;
    TBusy busy(*this);
    const qconv::TTextInput in = TakeInput();
    qconv::TFileResult r = session_.ConvertText(format, in, ToPath(name), Context());
    if (r.outcome == TOutcome::Failed)
      throw std::runtime_error(r.message);
    if (r.stopped)
      ShowStatus(tr("Stopped: nothing was written"));
    else if (!r.outputs.empty())
      ShowStatus(
          r.outputs.size() == 1
              ? tr("Written: %1").arg(ToQt(r.outputs.front()))
              : tr("Written: %1 and %2 more files").arg(ToQt(r.outputs.front())).arg(r.outputs.size() - 1));
  });
}

void TConversionCommands::Preview() {
  Guarded([this] {
    if (host_.output->document()->isEmpty())
      return;
    HtmlToOutput();
    host_.shellOpen(qconv::HtmlWorkFile(DataDir()).string());
  });
}

void TConversionCommands::SaveOutput() {
  Guarded([this] {
    if (host_.output->document()->isEmpty() && !HtmlToOutput())
      return;
    if (host_.output->document()->isEmpty())
      return;
    const bool html = host_.htmlParser && &host_.output->SyntaxParser() == host_.htmlParser;
    const char* ext = html ? ".html" : ".txt";
    const QString name =
        AskSaveName(html ? qconv::kSaveOutputHtmlFilter : qconv::kSaveOutputTextFilter,
                    [ext](const QString& n) { return std::vector<fs::path>{ToPath(WithExtension(n, ext))}; });
    if (name.isEmpty())
      return;
    host_.output->SaveToFile(WithExtension(name, ext));
    ShowStatus(tr("Written: %1").arg(WithExtension(name, ext)));
  });
}

void TConversionCommands::Stop() {
  if (busy_ && stoppable_) {
    stop_ = true;
    ShowStatus(tr("Stopping..."));
  }
}

void TConversionCommands::Notice(const QString& text) {
  if (host_.boxes)
    WithArrowCursor([&] {
      host_.boxes->Show(host_.window, {QString::fromStdString(qconv::AppTitle()), text, QMessageBox::Warning,
                                       QMessageBox::Ok, QMessageBox::Ok});
    });
}

void TConversionCommands::ShowBatchResult(const qconv::TBatchResult& result, std::size_t listed) {
  const auto converted =
      std::count_if(result.files.begin(), result.files.end(),
                    [](const qconv::TFileResult& f) { return f.outcome == TOutcome::Converted; });
  const QString counts = tr("%1 of %2 files converted").arg(converted).arg(listed);
  ShowStatus(result.stopped ? tr("Stopped: %1").arg(counts) : counts);
}

void TConversionCommands::ShowStatus(const QString& text) {
  if (!progress_)
    return;
  // A long path is shortened in its middle; the whole text is in the tip.
  progress_->setText(progress_->fontMetrics().elidedText(text, Qt::ElideMiddle, 420));
  progress_->setToolTip(text);
}

bool TConversionCommands::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_.window && event->type() == QEvent::Close && busy_) {
    // The command still works with the window's editors: the window closes once it has ended.
    closePending_ = true;
    event->ignore();
    ShowStatus(tr("Quorbel closes when the conversion has ended"));
    return true;
  }
  // A dialog shown meanwhile (a setup dialog, a question) keeps its own Esc.
  if (busy_ && !QApplication::activeModalWidget() &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      // Esc belongs to the conversion while it runs, not to Minimize To SystemTray.
      if (event->type() == QEvent::KeyPress)
        Stop();
      event->accept();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

} // namespace qapp
