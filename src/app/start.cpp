/*
 * Builds the main window, with a tab for one file and a tab for many, and ties its menus, toolbars
 * and buttons to one shared set of named actions. The constructor makes the actions first, then
 * the widgets that show them, then the helpers for conversion, projects, tray and printing, and
 * last runs the start-up steps in FormCreate. Command handlers are registered through OnCommand,
 * which runs them inside RunCommand, so an exception ends in a message box instead of leaving the
 * event loop. Edit commands depend on which editor has the focus, and the output editor refuses
 * changes. Input text moves through LoadInput, SaveInput and AskSaveInput, which share the current
 * file name and the editor's modified flag. Layout and editor options are read from an ini file at
 * start-up and written back by the destructor.
 */
#include "app/start.h"

#include "app/ConversionCommands.h"
#include "app/HotKeyCommands.h"
#include "app/InputLanguage.h"
#include "app/KeyMap.h"
#include "app/KeyboardState.h"
#include "app/MultipleFiles.h"
#include "app/Options.h"
#include "app/Printing.h"
#include "app/Projects.h"
#include "app/Tray.h"
#include "app/widgets/DCMemo.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/TitledPanel.h"
#include "app/widgets/myBarBoldButton.h"
#include "convert/Settings.h"
#include "platform/base/IniFile.h"
#include "platform/base/Process.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace qapp {

namespace {

const char* const kHomePage = "https://quorbel.org/";
const char* const kSupportAddress = "support@quorbel.org";
// LoadLayout and SaveLayout both use this file name and the section below, so a change to either
// makes the program forget layouts saved earlier.
const char* const kLayoutFile = "Layout.ini";
const char* const kLayoutSection = "Layout";

QString Title() {
  return QString::fromStdString(qconv::AppTitle());
}

QString ReadOnlyText() {
  return QStringLiteral("The Output Panel's editor is read-only.\r\n\r\n"
                        "The Quorbel is not an IDE/Editor.\r\n\r\n"
                        "After indenting your code (or converting it to html), you should save it and "
                        "then open it in your favorite IDE/editor.");
}

QString PathText(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// The toolbars inside the panels, which the window's own state does not cover.
const char* const kPanelToolBars[] = {"Single File Toolbar", "Output Toolbar", "Multiple Files Toolbar"};

// The editors' look, chosen in Editor Options, comes back with the window's layout.
const char* const kEditorSection = "Editor";

// Pairs an ini key with a pointer to the option it stores, so that reading and writing walk the
// same table and cannot drift apart.
struct TEditorFlag {
  const char* key;
  bool TDCMemoOptions::*flag;
};
// A new on/off option needs one row here to be both loaded and saved. The key is the name on disk:
// renaming it drops the value users have stored.
const TEditorFlag kEditorFlags[] = {
    {"Word Wrap", &TDCMemoOptions::WordWrap},     {"Line Numbers", &TDCMemoOptions::LineNumbers},
    {"Auto Indent", &TDCMemoOptions::AutoIndent}, {"Color Highlighting", &TDCMemoOptions::ColorHighlighting},
    {"Smart Home", &TDCMemoOptions::SmartHome},
};

// The options come in by value and serve as the defaults: a key missing from the file leaves the
// passed-in value as it is.
TDCMemoOptions ReadEditorOptions(const qb::TIniFile& ini, TDCMemoOptions o) {
  const std::string family = ini.ReadString(kEditorSection, "Font", "");
  if (!family.empty())
    o.Font.setFamily(QString::fromStdString(family));
  // Zero stands for a missing key. QFont also reports -1 as point size when a font is set in
  // pixels, so a stored -1 is passed over by the same test.
  const int size = ini.ReadInteger(kEditorSection, "Font Size", 0);
  if (size > 0)
    o.Font.setPointSize(size);
  for (const TEditorFlag& f : kEditorFlags)
    o.*f.flag = ini.ReadBool(kEditorSection, f.key, o.*f.flag);
  o.TabStops = QString::fromStdString(ini.ReadString(kEditorSection, "Tab Stops", o.TabStops.toStdString()));
  return o;
}

// Writes the keys that ReadEditorOptions looks for; the two must be changed together.
void WriteEditorOptions(qb::TIniFile& ini, const TDCMemoOptions& o) {
  ini.WriteString(kEditorSection, "Font", o.Font.family().toStdString());
  ini.WriteInteger(kEditorSection, "Font Size", o.Font.pointSize());
  for (const TEditorFlag& f : kEditorFlags)
    ini.WriteBool(kEditorSection, f.key, o.*f.flag);
  ini.WriteString(kEditorSection, "Tab Stops", o.TabStops.toStdString());
}

} // namespace

// The order of the steps matters: menus and toolbars look up actions, the menus are handed to
// editors made in BuildWidgets, and the helpers attach to a window whose widgets are already
// there.
TMainForm::TMainForm(TMainFormSetup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup)) {
  // A caller may supply its own way to open a link; when the setup leaves it empty, as main does,
  // the platform's ShellOpen is used.
  if (!setup_.shellOpen)
    setup_.shellOpen = [](const std::string& target) { return qb::ShellOpen(target); };
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(Title());
  actions_ = std::make_unique<TActions>(this);
  BuildWidgets();
  BuildMenus();
  BuildToolBars();
  BuildStatusBar();
  ConnectCommands();
  // The result is kept because the multiple-files helper works through it, so this call must come
  // first.
  conversions_ = AttachConversionCommands(*this);
  multipleFiles_ = AttachMultipleFiles(*this, *conversions_);
  projects_ = AttachProjects(*this);
  // The tray is made before the hot keys, which hold a reference to it, and before the
  // MinimizeToTray handler that uses it.
  Tray = new TTray(this);
  GlobalHotKeys = new THotKeyCommands(*this, *Tray);
  Printing = AttachPrinting(*this);
  AttachOptions(*this);
  OnCommand("MinimizeToTray", [this] { Tray->MinimizeToTray(); });
  // The caret starts in the input editor, not on the tab bar: typing and the Edit commands work at
  // once.
  DCMemo->setFocus(Qt::OtherFocusReason);
  // A first size only. FormCreate runs later in this constructor and replaces it when the layout
  // file holds a saved geometry.
  resize(900, 640);
  // The timer fires once, and only when the event loop runs, so the command line is handled after
  // the constructor has finished. FormCreate starts it as its last step.
  Timer.setSingleShot(true);
  Timer.setInterval(1);
  connect(&Timer, &QTimer::timeout, this, [this] { RunCommand([this] { TimerTimer(); }); });
  // If a step of FormCreate throws, the message is shown and the steps after it are skipped, the
  // timer start included, so the command line is then not acted on. The window itself still
  // exists.
  RunCommand([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
  // The editors go before QObject's own clean-up would drop this connection.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // FormDestroy: the layout goes back to Layout.ini. The window is going away, so a failure can
  // only be told on the terminal.
  try {
    // Done in the destructor's body, while the toolbars, splitters and editors it reads are still
    // alive; Qt deletes the child widgets only afterwards.
    SaveLayout();
  } catch (const std::exception& e) {
    qWarning("%s", e.what());
  }
}

// --- Building the window ------------------------------------------------------------------------

void TMainForm::BuildWidgets() {
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->setTabPosition(QTabWidget::South);
  // The order of the two tabs is fixed: ActiveTab takes index 1 to be Multiple Files.
  PageControl->addTab(BuildSingleFileTab(), QStringLiteral("Sin&gle File"));
  PageControl->addTab(BuildMultipleFilesTab(), QStringLiteral("M&ultiple Files"));
  setCentralWidget(PageControl);
  // Connected after the tabs are added, because the first tab added becomes current and emits this
  // signal. TabChange would then look for menus that are not built yet; FormCreate calls it once
  // they are.
  connect(PageControl, &QTabWidget::currentChanged, this, [this] { RunCommand([this] { TabChange(); }); });
}

QWidget* TMainForm::BuildSingleFileTab() {
  // Made without a parent; the tab control takes ownership when BuildWidgets adds the returned
  // widget as a page.
  singleSplitter_ = new QSplitter(Qt::Horizontal);
  singleSplitter_->setObjectName(QStringLiteral("SingleFileSplitter"));

  auto* input = new TTitledPanel(QStringLiteral("» Input"), QStringLiteral("Single File"));
  auto* inputBar = new QToolBar(QStringLiteral("Single File Toolbar"), input);
  inputBar->setObjectName(QStringLiteral("Single File Toolbar"));
  inputBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  inputBar->addAction(Actions()["OpenFile"]);
  inputBar->addAction(Actions()["PasteFromClipboard"]);
  inputBar->addSeparator();
  LanguageSelector = new QComboBox(inputBar);
  LanguageSelector->setObjectName(QStringLiteral("LanguageSelector"));
  // A widget in a QToolBar is shown or hidden through the action returned here, not through the
  // widget itself, so the action is kept and given to the input language helper.
  languageItem_ = inputBar->addWidget(LanguageSelector);
  input->AddContent(inputBar);
  DCMemo = new TDCMemo(input);
  DCMemo->setObjectName(QStringLiteral("DCMemo"));
  input->AddContent(DCMemo, 1);

  auto* output = new TTitledPanel(QStringLiteral("» Output"), QStringLiteral("Code"));
  auto* outputBar = new QToolBar(QStringLiteral("Output Toolbar"), output);
  outputBar->setObjectName(QStringLiteral("Output Toolbar"));
  outputBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  outputBar->addAction(Actions()["SaveOutput"]);
  outputBar->addSeparator();
  outputBar->addAction(Actions()["Preview"]);
  output->AddContent(outputBar);
  OutputPages = new QStackedWidget(output);
  OutputPages->setObjectName(QStringLiteral("OutputPages"));
  DCMemo1 = new TDCMemo(OutputPages);
  DCMemo1->setObjectName(QStringLiteral("DCMemo1"));
  DCMemo1->setAccessibleName(QStringLiteral("&Output (HTML)"));
  DCMemo1->setReadOnly(true);
  // Only the address is passed here. The parser gets its HTML scheme later, in FormCreate, and
  // must live as long as the editor uses it.
  DCMemo1->SetSyntaxParser(&SyntaxParser1);
  // Sends this editor's events through eventFilter first, which hands shortcut keys to the
  // window's commands.
  DCMemo1->installEventFilter(this);
  WebBrowser = new QTextBrowser(OutputPages);
  WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
  WebBrowser->setAccessibleName(QStringLiteral("&Preview"));
  WebBrowser->setOpenLinks(false); // offline: the preview follows no link
  // Both pages go in before the signal below is connected: the first page added becomes current,
  // and that would start a conversion while the window is still being built.
  OutputPages->addWidget(DCMemo1);
  OutputPages->addWidget(WebBrowser);
  output->AddContent(OutputPages, 1);
  // Switching the output area's page converts again and shows the fresh file.
  connect(OutputPages, &QStackedWidget::currentChanged, this, [this] {
    RunCommand([this] {
      Actions()["ConvertToHTML"]->trigger();
      WebBrowser->setSource(QUrl::fromLocalFile(PathText(DataDir() / "tdy.html")));
      // The address is the same at each switch, and setSource does not load an unchanged address
      // again, so reload is what brings in the newly written file.
      WebBrowser->reload();
    });
  });

  for (TDCMemo* memo : {DCMemo, DCMemo1}) {
    memo->SetMessageBoxes(setup_.boxes);
    connect(memo, &TDCMemo::codePageLoss, this,
            [this](const QString& message) { Boxes().Inform(this, Title(), message); });
  }
  // Only the input editor drives the OVR/INS mark, as the output editor takes no typing. The panel
  // is refreshed at once instead of at the next timer tick.
  connect(DCMemo, &TDCMemo::overwriteChanged, this, [this](bool on) {
    overwrite_ = on;
    UpdateKeyboardStatus();
  });
  // The signal covers the whole application. Focus moving to other widgets is ignored, so the edit
  // commands keep their state while a dialog or a list has the focus.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == DCMemo || now == DCMemo1)
      UpdateEditGroup();
  });

  singleSplitter_->addWidget(input);
  singleSplitter_->addWidget(output);
  singleSplitter_->setStretchFactor(0, 1);
  singleSplitter_->setStretchFactor(1, 1);
  return singleSplitter_;
}

QWidget* TMainForm::BuildMultipleFilesTab() {
  multipleSplitter_ = new QSplitter(Qt::Horizontal);
  multipleSplitter_->setObjectName(QStringLiteral("MultipleFilesSplitter"));
  auto* browser = new QSplitter(Qt::Vertical, multipleSplitter_);
  FolderTree = new QTreeView(browser);
  FolderTree->setObjectName(QStringLiteral("FolderTree"));
  FileView = new QListView(browser);
  FileView->setObjectName(QStringLiteral("FileView"));
  // Several files can be picked at once, which the SelectAll command relies on when this list has
  // the focus.
  FileView->setSelectionMode(QAbstractItemView::ExtendedSelection);

  auto* files = new TTitledPanel(QStringLiteral("» Files"), QStringLiteral("Multiple Files"));
  auto* bar = new QToolBar(QStringLiteral("Multiple Files Toolbar"), files);
  bar->setObjectName(QStringLiteral("Multiple Files Toolbar"));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->addAction(Actions()["AddFiles"]);
  bar->addAction(Actions()["DeleteFiles"]);
  bar->addSeparator();
  bar->addAction(Actions()["EditSelectedItem"]);
  files->AddContent(bar);
  ListBox = new TBatchList(files);
  ListBox->setObjectName(QStringLiteral("ListBox"));
  // Qt builds the context menu from the actions added to the list below. They are the same objects
  // as in the menu bar, so enabling or hiding one shows in both places.
  ListBox->setContextMenuPolicy(Qt::ActionsContextMenu);
  for (const char* name : {"AddFiles", "DeleteFiles", "", "EditSelectedItem"}) {
    if (*name) {
      ListBox->addAction(Actions()[name]);
    } else {
      auto* separator = new QAction(ListBox);
      separator->setSeparator(true);
      ListBox->addAction(separator);
    }
  }
  files->AddContent(ListBox, 1);
  multipleSplitter_->addWidget(browser);
  multipleSplitter_->addWidget(files);
  multipleSplitter_->setStretchFactor(0, 1);
  multipleSplitter_->setStretchFactor(1, 2);
  return multipleSplitter_;
}

// Finds a top-level menu by its exact caption, ampersand included: "&Edit" matches and "Edit"
// gives null. A caption changed in BuildMenus must be changed in the callers too.
QMenu* TMainForm::Menu(const QString& caption) const {
  for (QAction* a : menuBar()->actions())
    if (a->menu() && a->text() == caption)
      return a->menu();
  return nullptr;
}

// Searches by object name through all descendants, so it also finds the toolbars inside the
// panels. This works because each toolbar here has its title as its object name; an unknown title
// gives null.
QToolBar* TMainForm::ToolBar(const QString& title) const {
  return findChild<QToolBar*>(title);
}

void TMainForm::BuildMenus() {
  // Captions in order; "" is a separator.
  struct TMenuItems {
    const char* caption;
    std::vector<const char*> items;
  };
  const TMenuItems menus[] = {
      {"&File",
       {"Convert", "Indent", "", "PageSetup", "PrintPreview", "Print", "ToogleFocus", "", "MinimizeToTray",
        "CloseFile", "Exit"}},
      {"&Edit",
       {"Undo", "Redo", "", "Cut", "Copy", "Paste", "", "SelectAll", "", "Delete", "", "Find", "FindNext", "",
        "Replace"}},
      {"&Single File", {"OpenFile", "PasteFromClipboard", "", "SaveOutput"}},
      {"&Multiple Files", {"AddFiles", "DeleteFiles", "", "EditSelectedItem"}},
      {"&Tools", {"Options", "EditorOptions", "CodeFormattingOptions"}},
      {"&Help", {"HomePage", "CheckForUpdates", "TechnicalSupport", "", "About"}},
  };
  for (const TMenuItems& m : menus) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(m.caption));
    // The ampersand and the spaces are dropped, so "&Single File" becomes "SingleFileMenu".
    menu->setObjectName(QString::fromUtf8(m.caption).remove('&').remove(' ') + QStringLiteral("Menu"));
    for (const char* item : m.items) {
      if (*item)
        menu->addAction(Actions()[item]);
      else
        menu->addSeparator();
    }
  }
  // Both editors share one context menu with the items of the Edit menu.
  QMenu* edit = Menu(QStringLiteral("&Edit"));
  DCMemo->SetContextMenu(edit);
  DCMemo1->SetContextMenu(edit);
}

void TMainForm::BuildToolBars() {
  QToolBar* standard = addToolBar(QStringLiteral("Standard Toolbar"));
  // QMainWindow's saveState and restoreState recognise a toolbar by its object name. A new name
  // would lose the position users have saved.
  standard->setObjectName(QStringLiteral("Standard Toolbar"));
  standard->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  auto* convertMenu = new QMenu(this);
  convertMenu->setObjectName(QStringLiteral("ConvertDropDown"));
  for (const char* item :
       {"ConvertToHTML", "ConvertToPDF", "ConvertToRTF", "ConvertToLotus", "", "ConvertToBitmap",
        "ConvertToPNG", "ConvertToJPG", "", "ConvertToSVG", "", "ConvertToQuattroPro", "ConvertToExcel"}) {
    if (*item)
      convertMenu->addAction(Actions()[item]);
    else
      convertMenu->addSeparator();
  }
  Actions()["ConvertToHTML"]->setFont(BoldFont(font()));
  auto* indentMenu = new QMenu(this);
  indentMenu->setObjectName(QStringLiteral("IndentDropDown"));
  indentMenu->addAction(Actions()["CodeFormattingOptions"]);
  indentMenu->addSeparator();
  indentMenu->addAction(Actions()["IndentConfigurations"]);
  auto* printMenu = new QMenu(this);
  printMenu->setObjectName(QStringLiteral("PrintDropDown"));
  printMenu->addAction(Actions()["PrintPreview"]);
  printMenu->addAction(Actions()["PageSetup"]);
  printMenu->addAction(Actions()["Print"]);

  // Makes a button with a drop-down menu, names it after its command ("Convert" gives
  // "ConvertButton") and keeps it in boldButtons_, where FormCreate later finds the one for
  // Indent.
  auto bold = [&](const char* caption, const char* command, QMenu* menu) {
    auto* b = new TmyBarBoldButton(QString::fromUtf8(caption), Actions()[command], menu, standard);
    b->setObjectName(QString::fromUtf8(command) + QStringLiteral("Button"));
    boldButtons_.push_back(b);
    standard->addAction(b);
    return b;
  };
  bold("Con&vert", "Convert", convertMenu);
  standard->addSeparator();
  bold("&Indent", "Indent", indentMenu);
  standard->addSeparator();
  // Despite its caption, a click on this button runs PrintPreview; printing directly is an entry
  // of its drop-down menu.
  bold("&Print", "PrintPreview", printMenu);
  standard->addSeparator();
  standard->addAction(Actions()["Exit"]);

  addToolBarBreak();
  QToolBar* edit = addToolBar(QStringLiteral("Edit Toolbar"));
  edit->setObjectName(QStringLiteral("Edit Toolbar"));
  for (const char* item : {"Undo", "Redo", "", "Cut", "Copy", "Paste", "", "Delete", "", "Find", "Replace"}) {
    if (*item)
      edit->addAction(Actions()[item]);
    else
      edit->addSeparator();
  }
}

void TMainForm::BuildStatusBar() {
  hintPanel_ = new QLabel(QStringLiteral("Quorbel"), this);
  hintPanel_->setObjectName(QStringLiteral("HintPanel"));
  keysPanel_ = new QLabel(this);
  keysPanel_->setObjectName(QStringLiteral("KeysPanel"));
  // Room for the fullest text plus a small margin, so the panel keeps its width as the lock keys
  // change.
  keysPanel_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("CAPS NUM SCRL OVR")) + 12);
  statusBar()->addWidget(hintPanel_, 1);
  // A permanent widget stays visible when the status bar shows a temporary message.
  statusBar()->addPermanentWidget(keysPanel_);
  // The lock keys change outside the window too (another window, the keyboard's own keys).
  keysTimer_.setInterval(250);
  // The lock keys are polled four times a second, since no signal tells the window that they
  // changed elsewhere.
  connect(&keysTimer_, &QTimer::timeout, this, &TMainForm::UpdateKeyboardStatus);
  keysTimer_.start();
  UpdateKeyboardStatus();
}

QString TMainForm::StatusHint() const {
  return hintPanel_->text();
}

QString TMainForm::KeyboardStatus() const {
  return keysPanel_->text();
}

// Joins the names of the active locks and the typing mode: with Caps Lock and Num Lock on and
// overwrite off, the text is "CAPS NUM INS".
void TMainForm::UpdateKeyboardStatus() {
  const TLockKeys keys = ReadLockKeys();
  QStringList parts;
  if (keys.caps)
    parts << QStringLiteral("CAPS");
  if (keys.num)
    parts << QStringLiteral("NUM");
  if (keys.scroll)
    parts << QStringLiteral("SCRL");
  parts << (overwrite_ ? QStringLiteral("OVR") : QStringLiteral("INS"));
  const QString text = parts.join(' ');
  // This runs at each timer tick, so the label is touched only when the text differs.
  if (keysPanel_->text() != text)
    keysPanel_->setText(text);
}

void TMainForm::closeEvent(QCloseEvent* e) {
  // Edits of the input are asked about before they go, as Close File does; a save that failed
  // keeps the window open with the text.
  bool keep = true;
  // The flag starts as true and is cleared only when AskSaveInput returns true. If saving throws,
  // RunCommand shows the error, the assignment never happens and the window stays open.
  RunCommand([&] { keep = !AskSaveInput(); });
  if (keep)
    e->ignore();
  else
    QMainWindow::closeEvent(e);
}

bool TMainForm::event(QEvent* e) {
  // Qt sends this event when the pointer or the keyboard moves over an action. An empty tip comes
  // when it leaves, and the program's name is put back.
  if (e->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    hintPanel_->setText(tip.isEmpty() ? QStringLiteral("Quorbel") : tip);
    // Handled here, so that QMainWindow does not also show the tip as a temporary message over the
    // hint panel.
    return true;
  }
  return QMainWindow::event(e);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  // On the output editor a key one of the window's commands owns goes to the command, not to the
  // editor's own handling, so Copy meets the read-only rule. The input editor keeps its own editing
  // keys (Del without a selection deletes the next character).
  if (e->type() == QEvent::ShortcutOverride && watched == DCMemo1) {
    auto* key = static_cast<QKeyEvent*>(e);
    const QKeySequence pressed(key->keyCombination());
    // Disabled commands are passed over, so their keys stay with the editor. Copy is not among the
    // actions UpdateEditGroup switches off, so the focus change alone does not stop it from
    // matching here.
    for (QAction* a : Actions().All())
      if (a->isEnabled() && a->shortcuts().contains(pressed)) {
        // An accepted ShortcutOverride means the widget wants the key as plain input. Ignoring it
        // lets Qt look for a shortcut, and returning true keeps the editor from seeing the event
        // and accepting it.
        e->ignore();
        return true;
      }
  }
  return QMainWindow::eventFilter(watched, e);
}

// --- Commands -----------------------------------------------------------------------------------

void TMainForm::RunCommand(const std::function<void()>& fn) {
  // Catches std::exception and what derives from it; anything else passes on to the caller.
  try {
    fn();
  } catch (const std::exception& e) {
    // A handler that failed midway may have left a busy cursor set. Qt does nothing here when
    // there is none.
    QApplication::restoreOverrideCursor();
    Boxes().Error(this, QString::fromStdString(e.what()));
  }
}

// The handler is moved into the connection and lives as long as it does. Connecting adds and does
// not replace: a second call with the same name would make both handlers run.
void TMainForm::OnCommand(std::string_view name, std::function<void()> handler) {
  connect(Actions()[name], &QAction::triggered, this,
          [this, handler = std::move(handler)] { RunCommand(handler); });
}

// Reports the failure itself, so a caller needs no message of its own; the result only tells
// whether the target was opened.
bool TMainForm::ShellOpen(const std::string& target) {
  if (setup_.shellOpen(target))
    return true;
  Boxes().Error(this, QStringLiteral("Cannot open \"%1\": xdg-open could not be started.")
                          .arg(QString::fromStdString(target)));
  return false;
}

void TMainForm::ConnectCommands() {
  // Goes through closeEvent, so leaving by this command also asks about unsaved input.
  OnCommand("Exit", [this] { close(); });
  OnCommand("OpenFile", [this] { OpenFileClick(); });
  OnCommand("PasteFromClipboard", [this] { PasteFromClipboardClick(); });
  OnCommand("CloseFile", [this] { CloseFileClick(); });
  OnCommand("ToogleFocus", [this] { ToogleFocusClick(); });
  OnCommand("About", [this] { AboutClick(); });
  OnCommand("HomePage", [this] { ShellOpen(kHomePage); });
  OnCommand("CheckForUpdates", [this] { ShellOpen(kHomePage); });
  OnCommand("TechnicalSupport", [this] { ShellOpen(std::string("mailto:") + kSupportAddress); });
  OnCommand("EditorOptions", [this] {
    // One set of options for both editors.
    if (DCMemo->EditorOptions())
      DCMemo1->SetOptions(DCMemo->Options());
  });

  using M = TDCMemo;
  // Takes an editor only to fit the signature EditCommand expects, and does not use it.
  const auto refuse = [this](M*) { ReadOnlyMessage(); };
  // The second argument is for the input editor, the third for the output editor. Find and
  // FindNext change nothing, so they work in both; the others answer with the read-only message on
  // the output.
  EditCommand("Undo", &M::Undo, refuse);
  EditCommand("Redo", &M::Redo, refuse);
  EditCommand("Cut", &M::Cut, refuse);
  EditCommand("Copy", &M::Copy, refuse);
  EditCommand("Paste", &M::Paste, refuse);
  EditCommand("Delete", &M::Delete, refuse);
  EditCommand("Find", &M::Find, &M::Find);
  EditCommand("FindNext", &M::FindNext, &M::FindNext);
  EditCommand("Replace", &M::Replace, refuse);
  // Not registered through EditCommand, because it also serves the two file lists when neither
  // editor has the focus.
  OnCommand("SelectAll", [this] {
    switch (FocusedPane()) {
    case TPane::Input:
      DCMemo->SelectAll();
      break;
    case TPane::Output:
      DCMemo1->SelectAll();
      break;
    case TPane::None:
      if (focusWidget() == ListBox)
        ListBox->selectAll();
      else if (focusWidget() == FileView)
        FileView->selectAll();
      break;
    }
  });
}

// Asks the window for its own focus widget, which Qt remembers while a menu is open or another
// window is active. A command chosen from a menu therefore still reaches the editor used before.
TMainForm::TPane TMainForm::FocusedPane() const {
  const QWidget* f = focusWidget();
  if (f == DCMemo)
    return TPane::Input;
  if (f == DCMemo1)
    return TPane::Output;
  return TPane::None;
}

void TMainForm::EditCommand(std::string_view name, const std::function<void(TDCMemo*)>& onInput,
                            const std::function<void(TDCMemo*)>& onOutput) {
  // Both functions are captured by copy: the parameters are references that may end with this
  // call, while the connection lives on.
  OnCommand(name, [this, onInput, onOutput] {
    switch (FocusedPane()) {
    case TPane::Input:
      onInput(DCMemo);
      break;
    case TPane::Output:
      onOutput(DCMemo1);
      break;
    case TPane::None:
      break;
    }
  });
}

void TMainForm::ReadOnlyMessage() {
  Boxes().Inform(this, QStringLiteral("Output is read-only!"), ReadOnlyText());
}

// Switches the commands that change text, and only those: Copy, Find, FindNext and SelectAll are
// left alone. It goes by the current focus, so it is called after the focus has moved.
void TMainForm::UpdateEditGroup() {
  const bool input = FocusedPane() == TPane::Input;
  for (const char* name : {"Undo", "Redo", "Cut", "Paste", "Delete", "Replace"})
    Actions()[name]->setEnabled(input);
}

// An empty name means that the input has no file, and the title falls back to the program's own.
// SaveInput reads the same value to decide whether to ask for a name.
void TMainForm::SetCurrentFile(const QString& file) {
  currentFile_ = file;
  setWindowTitle(file.isEmpty() ? Title()
                                : QString::fromStdString(qconv::CaptionForFile(file.toStdString())));
}

TInputLanguage& TMainForm::InputLanguage() {
  if (!inputLanguage_) // made on first use: the conversion commands may ask before FormCreate
    inputLanguage_ =
        std::make_unique<TInputLanguage>(*LanguageSelector, languageItem_, *DCMemo, DataDir(), this);
  return *inputLanguage_;
}

// The text is loaded first: if that throws, the current file name and the title still belong to
// the old text. The language is told last, when text and name agree.
void TMainForm::LoadInput(const QString& file) {
  DCMemo->LoadFromFile(file);
  SetCurrentFile(file);
  InputLanguage().FileLoaded(file);
}

// Returns false only when the user gives no file name. A failed write that throws leaves through
// the exception, before the modified flag is cleared, so the text still counts as unsaved.
bool TMainForm::SaveInput() {
  QString file = currentFile_;
  if (file.isEmpty()) {
    // Pasted text has no file yet: ask where it goes rather than lose it.
    file = Dialogs().SaveFile(this, QString(), QString());
    if (file.isEmpty())
      return false;
  }
  DCMemo->SaveToFile(file);
  DCMemo->SetModified(false);
  if (currentFile_.isEmpty())
    SetCurrentFile(file);
  return true;
}

// True means the caller may discard the text: it was unmodified, it was saved, or the user chose
// No. Cancel gives false, and so does Yes followed by a cancelled file dialog.
bool TMainForm::AskSaveInput() {
  if (!DCMemo->Modified())
    return true;
  const auto answer =
      Boxes().Ask(this, QStringLiteral("Save this file?"),
                  QStringLiteral("This file has been modified, would you like to save it before?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Yes)
    return SaveInput();
  return answer == QMessageBox::No;
}

void TMainForm::OpenFileClick() {
  // The shortcut could arrive while the other tab is shown, where the input editor is out of
  // sight.
  if (ActiveTab() != TTab::SingleFile)
    return;
  // Replacing a modified text asks first, as closing it does.
  if (!AskSaveInput())
    return;
  const QString file = Dialogs().OpenFile(this, QString(), QString::fromLatin1(kDefaultFilter), false);
  // A cancelled dialog and a name that does not exist both end the command quietly and keep the
  // present text.
  if (file.isEmpty() || !QFileInfo::exists(file))
    return;
  LoadInput(file);
}

void TMainForm::PasteFromClipboardClick() {
  // Reading the clipboard may run a nested event loop, in which the command could start again.
  if (pasting_)
    return;
  // Put back to its former value on leaving the function, whether by an early return or by an
  // exception, so the command cannot stay blocked.
  const QScopedValueRollback<bool> guard(pasting_, true);
  if (!DCMemo->document()->isEmpty()) {
    // No is the default button, and it keeps the text: the clipboard is then pasted into what is
    // already there.
    const auto clear = Boxes().Ask(this, QStringLiteral("Clear Content?"),
                                   QStringLiteral("Would you like to clear the editor content before?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (clear == QMessageBox::Yes) {
      if (!AskSaveInput())
        return;
      if (!CloseFileClick())
        return;
      DCMemo->clear();
    }
  }
  DCMemo->setFocus();
  DCMemo->Paste();
}

// Returns false when the user keeps the text, and nothing has been changed by then. Otherwise
// input, output and file name are emptied together, so no output of a closed file remains in the
// editor.
bool TMainForm::CloseFileClick() {
  if (!AskSaveInput())
    return false;
  // "~preview.html" beside the file is the user's own: this program never writes it.
  DCMemo->Close();
  DCMemo1->clear();
  SetCurrentFile(QString());
  return true;
}

// Steps the focus in a ring: input and output on the first tab; folder tree, file view and batch
// list on the second. With the focus elsewhere, nothing happens.
void TMainForm::ToogleFocusClick() {
  QWidget* f = focusWidget();
  if (ActiveTab() == TTab::SingleFile) {
    if (f == DCMemo)
      DCMemo1->setFocus(Qt::OtherFocusReason);
    else if (f == DCMemo1)
      DCMemo->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (f == FolderTree)
    FileView->setFocus(Qt::OtherFocusReason);
  else if (f == FileView)
    ListBox->setFocus(Qt::OtherFocusReason);
  else if (f == ListBox)
    FolderTree->setFocus(Qt::OtherFocusReason);
}

TTab TMainForm::ActiveTab() const {
  return PageControl->currentIndex() == 1 ? TTab::MultipleFiles : TTab::SingleFile;
}

void TMainForm::TabChange() {
  const bool single = ActiveTab() == TTab::SingleFile;
  // Painting is held back while menus and the toolbar appear or vanish, so the user sees one
  // change rather than several.
  setUpdatesEnabled(false);
  Menu(QStringLiteral("&Multiple Files"))->menuAction()->setVisible(!single);
  Menu(QStringLiteral("&Single File"))->menuAction()->setVisible(single);
  Menu(QStringLiteral("&Edit"))->menuAction()->setVisible(single);
  // FormCreate calls this method after LoadLayout, so the active tab has the last word on this
  // toolbar, whatever the saved window state said.
  ToolBar(QStringLiteral("Edit Toolbar"))->setVisible(single);
  Actions().ApplyTab(ActiveTab());
  setUpdatesEnabled(true);
}

void TMainForm::AboutClick() {
  Boxes().Inform(this, QStringLiteral("About"),
                 Title() + QStringLiteral("\r\n\r\nText and source code to HTML, RTF, PDF, spreadsheets and "
                                          "pictures."));
}

void TMainForm::BringToFront() {
  // Unmapped behind Qt's back (or hidden in the tray): map it again.
  if (isVisible() && windowHandle() && !windowHandle()->isExposed())
    hide();
  // A plain show keeps the minimized state, so a minimized window has to be restored with
  // showNormal.
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

// --- Start-up and shut-down ---------------------------------------------------------------------

void TMainForm::FormCreate() {
  // 1. The language selector stays hidden and empty, and the input keeps the empty scheme, unless
  // Options.ini turns "Highlight Input" on.
  InputLanguage().onError = [this](const QString& m) { Boxes().Error(this, m); };
  // The error callback is set just before, so that a problem found during Setup can already be
  // shown.
  InputLanguage().Setup();
  // 2.
  LoadLayout();
  // 3. The indent commands are not offered.
  for (const char* name : {"Indent", "CodeFormattingOptions", "IndentConfigurations"})
    Actions()[name]->setVisible(false);
  // The bold buttons have their own visibility, so the one that belongs to Indent is looked up by
  // its command and hidden separately.
  for (TmyBarBoldButton* b : boldButtons_)
    if (b->Command() == Actions()["Indent"])
      b->setVisible(false);
  // 4.
  setWindowTitle(Title());
  // 5. Errors pass on: the rest of the start-up does not run.
  SyntaxParser1.LoadSchemeFile(DataDir() / "html.sch");
  // 6.
  TabChange();
  // 7.
  const qconv::TOptions options = qconv::LoadOptions(DataDir());
  // Switches both editors to the stored text mode before the timer can load a file from the
  // command line.
  SetUnicodeText(options.Unicode);
  if (options.StartMinimized)
    setWindowState(windowState() | Qt::WindowMinimized);
  // The three keys are set before Register, which is called without arguments.
  ActivationHotKey = options.ActivationShortCut();
  IndentHotKey = options.IndentShortCut();
  ConvertHotKey = options.ConvertShortCut();
  GlobalHotKeys->Register();
  // 8.
  ApplyHotKeysFile();
  // 9.
  Timer.start();
}

void TMainForm::SetUnicodeText(bool on) {
  // Worked out before the switch, since SetUnicode changes what Unicode() returns. Output is made
  // again only if the mode really changes and there is text to redo.
  const bool remake = DCMemo1->Unicode() != on && !DCMemo1->document()->isEmpty();
  // The returned string is a message about lost text and is empty when there is nothing to tell.
  // Both editors are switched before any box opens, so they share one mode while the user reads.
  const QString input = DCMemo->SetUnicode(on, QStringLiteral("Input text"));
  const QString output = DCMemo1->SetUnicode(on, QStringLiteral("Output text"));
  if (!input.isEmpty())
    Boxes().Inform(this, Title(), input);
  // The output is made again in the new mode: kept as it was, it would be saved in one encoding
  // while declaring the other. What it lost is told only when it could not be made again.
  if (remake && conversions_ && !Conversions().RemakeOutput() && !output.isEmpty())
    Boxes().Inform(this, Title(), output);
}

void TMainForm::ApplyHotKeysFile() {
  const std::filesystem::path file = DataDir() / qconv::kHotKeysFile;
  // The file is optional; without it the shortcuts stay as the actions were created.
  if (!std::filesystem::exists(file))
    return;
  qb::TIniFile ini(file);
  for (std::string_view command : qconv::kConvertCommands) {
    // A command missing from the file reads as an empty string and keeps its present shortcut, so
    // the file needs to list only the keys that differ.
    const std::string text = ini.ReadString(qconv::kHotKeysSection, command, "");
    if (!text.empty())
      Actions().SetShortcut(command, ToKeySequence(qb::TextToHotKey(text, true)));
  }
}

// Acts on three arguments: a marker, an action and a file. With "x Print a.txt", the marker is
// neither empty nor "IDE", so a.txt is loaded and PrintPreview is triggered.
void TMainForm::TimerTimer() {
  Timer.stop();
  const QStringList& args = setup_.arguments;
  // QStringList::value gives an empty string past the end of the list, so a short command line
  // needs no check of its length.
  const QString marker = args.value(0).trimmed();
  if (marker.isEmpty() || marker.compare(QLatin1String("IDE"), Qt::CaseInsensitive) == 0)
    return;
  const QString action = args.value(1).trimmed();
  const QString file = args.value(2).trimmed();
  const QFileInfo info(file);
  if (file.isEmpty() || !info.isFile())
    return;
  // The absolute path is kept as the current file, so a later save does not depend on the working
  // directory.
  LoadInput(info.absoluteFilePath());
  if (DCMemo->document()->isEmpty())
    return;
  // The action works on the focused editor (Print Preview prints it): that is the file just loaded.
  DCMemo->setFocus(Qt::OtherFocusReason);
  // Compared without regard to case. An action that is unknown or missing falls through to
  // Convert.
  if (action.compare(QLatin1String("Print"), Qt::CaseInsensitive) == 0)
    Actions()["PrintPreview"]->trigger();
  else if (action.compare(QLatin1String("Indent"), Qt::CaseInsensitive) == 0)
    Actions()["Indent"]->trigger();
  else
    Actions()["Convert"]->trigger();
}

void TMainForm::LoadLayout() {
  const std::filesystem::path file = DataDir() / kLayoutFile;
  // No layout file, as on a first start: the window keeps the arrangement made by the constructor.
  if (!std::filesystem::exists(file))
    return;
  qb::TIniFile ini(file);
  // Qt's state is binary, so it is stored as Base64 to fit on one line of an ini file. The
  // geometry and the splitters below use the same form.
  const QByteArray state =
      QByteArray::fromBase64(QByteArray::fromStdString(ini.ReadString(kLayoutSection, "State", "")));
  if (!state.isEmpty())
    restoreState(state);
  // The window's size and place come back too, as users of a desktop program expect.
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(ini.ReadString(kLayoutSection, "Geometry", "")));
  if (!geometry.isEmpty())
    restoreGeometry(geometry);
  // A toolbar without an entry is shown, so one added to the list later appears for users with an
  // older layout file.
  for (const char* name : kPanelToolBars)
    if (QToolBar* bar = ToolBar(QString::fromUtf8(name)))
      bar->setVisible(ini.ReadBool(kLayoutSection, name, true));
  for (QSplitter* s : {singleSplitter_, multipleSplitter_}) {
    // The splitter's object name is its key in the file; SaveLayout builds the same key, so
    // renaming the object loses the saved sizes.
    const std::string key = s->objectName().toStdString();
    const QByteArray sizes =
        QByteArray::fromBase64(QByteArray::fromStdString(ini.ReadString(kLayoutSection, key, "")));
    if (!sizes.isEmpty())
      s->restoreState(sizes);
  }
  // A layout file without this section leaves both editors with their own defaults.
  if (ini.SectionExists(kEditorSection)) {
    // The input editor's options fill the gaps, and the result goes to both editors, which are
    // meant to look alike.
    const TDCMemoOptions options = ReadEditorOptions(ini, DCMemo->Options());
    DCMemo->SetOptions(options);
    DCMemo1->SetOptions(options);
  }
}

void TMainForm::SaveLayout() {
  qb::TIniFile ini(DataDir() / kLayoutFile);
  ini.WriteString(kLayoutSection, "State", saveState().toBase64().toStdString());
  ini.WriteString(kLayoutSection, "Geometry", saveGeometry().toBase64().toStdString());
  // SaveLayout stores isHidden and not isVisible: a toolbar on the tab in the background, or in a
  // closed window, is not visible although the user never hid it.
  for (const char* name : kPanelToolBars)
    if (QToolBar* bar = ToolBar(QString::fromUtf8(name)))
      ini.WriteBool(kLayoutSection, name, !bar->isHidden());
  for (QSplitter* s : {singleSplitter_, multipleSplitter_})
    ini.WriteString(kLayoutSection, s->objectName().toStdString(), s->saveState().toBase64().toStdString());
  // One editor is enough, since LoadLayout and the EditorOptions command give both the same
  // options.
  WriteEditorOptions(ini, DCMemo->Options());
}

} // namespace qapp
