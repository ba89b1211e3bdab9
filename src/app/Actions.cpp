/*
 * Holds the fixed table of the program's commands and turns each entry into a QAction with its
 * icon, texts and keys. The table, actions_ and keys_ run in parallel: one index means the same
 * command in all three, and the lookups by name or by action rest on that. keys_ keeps the keys a
 * command is assigned, while the QAction carries just those that work on the current tab. ApplyTab
 * derives the second from the first, and runs again whenever the tab or a key changes.
 */
#include "app/Actions.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QWidget>
#include <set>
#include <stdexcept>

namespace qapp {

namespace {

using B = TTabBinding;

// Icons the style draws itself, for desktops without an icon theme (bare X servers, containers).
QStyle::StandardPixmap FallbackIcon(std::string_view icon) {
  // Two names may share a picture, but a name should appear once, since the scan stops at the
  // first match.
  static const std::pair<std::string_view, QStyle::StandardPixmap> table[] = {
      {"document-open", QStyle::SP_DialogOpenButton},
      {"document-save", QStyle::SP_DialogSaveButton},
      {"document-close", QStyle::SP_DialogCloseButton},
      {"application-exit", QStyle::SP_DialogCancelButton},
      {"edit-delete", QStyle::SP_TrashIcon},
      {"list-remove", QStyle::SP_TrashIcon},
      {"edit-undo", QStyle::SP_ArrowBack},
      {"edit-redo", QStyle::SP_ArrowForward},
      {"system-run", QStyle::SP_MediaPlay},
      {"help-about", QStyle::SP_MessageBoxInformation},
      {"document-print", QStyle::SP_FileDialogDetailedView},
      {"document-print-preview", QStyle::SP_FileDialogContentsView},
      {"list-add", QStyle::SP_FileIcon},
      {"folder-new", QStyle::SP_FileDialogNewFolder},
      {"edit-paste", QStyle::SP_FileDialogListView},
      {"text-html", QStyle::SP_FileDialogInfoView},
      {"edit-find", QStyle::SP_FileDialogContentsView},
      {"edit-find-replace", QStyle::SP_BrowserReload},
      {"edit-cut", QStyle::SP_DialogDiscardButton},
      {"edit-copy", QStyle::SP_FileLinkIcon},
      {"preferences-system", QStyle::SP_ComputerIcon},
      {"go-home", QStyle::SP_DirHomeIcon},
  };
  for (const auto& [name, pixmap] : table)
    if (name == icon)
      return pixmap;
  // SP_CustomBase stands for "no fallback" here; MakeIcon tests for it and returns an empty icon,
  // as for document-new, which the table lacks.
  return QStyle::SP_CustomBase;
}

// Tries the desktop's icon theme first, then the style's own pictures. An empty name, or one that
// neither knows, gives a null QIcon, so the action shows its text alone. The fallback asks the
// application for its style, so a QApplication must exist by then.
QIcon MakeIcon(std::string_view name) {
  if (name.empty())
    return {};
  // A string_view need not end in a zero byte, so the length is passed along.
  const QString themeName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (QIcon::hasThemeIcon(themeName))
    return QIcon::fromTheme(themeName);
  const QStyle::StandardPixmap fallback = FallbackIcon(name);
  return fallback == QStyle::SP_CustomBase ? QIcon() : QApplication::style()->standardIcon(fallback);
}

// Decides whether a command may own keys on the given tab. It does not enable or disable the
// action.
bool LiveOn(TTabBinding binding, TTab tab) {
  switch (binding) {
  case B::Both:
    return true;
  case B::SingleFile:
    return tab == TTab::SingleFile;
  case B::MultipleFiles:
    return tab == TTab::MultipleFiles;
  }
  // Reached only by a value outside the enumerators; such a command gets no keys.
  return false;
}

} // namespace

const std::vector<TCommand>& Commands() {
  // The order is also the priority for keys: ApplyTab gives a contested key to the earliest
  // command that is live on the tab. Ctrl+S thus goes to SaveOutput on the single-file tab, but to
  // SaveProject on the multiple-files tab, where SaveOutput is not live. Del passes between Delete
  // and DeleteFiles in the same way. Moving an entry can therefore change what a key does.
  static const std::vector<TCommand> commands = {
      // The convert commands first: Convert always keeps F5 (also over a convert command given F5
      // in HotKeys.ini), and a key HotKeys.ini gives a convert command wins over the built-in keys
      // of every command below.
      {"Convert", "Con&vert", "F5", "system-run", B::Both, "Converts the text to the default export format"},
      {"ConvertToHTML", "Convert To &HTML", "F5", "text-html", B::Both, "Converts the text to HTML"},
      {"ConvertToPDF", "Convert To &PDF", "", "", B::Both, "Converts the text to a PDF document"},
      {"ConvertToRTF", "Convert To &RTF", "", "", B::Both, "Converts the text to RTF"},
      {"ConvertToLotus", "Convert To &Lotus", "", "", B::Both,
       "Converts the text to a Lotus 1-2-3 worksheet"},
      {"ConvertToBitmap", "Convert To &Bitmap", "", "", B::Both, "Converts the text to BMP pictures"},
      {"ConvertToPNG", "Convert To &PNG", "", "", B::Both, "Converts the text to PNG pictures"},
      {"ConvertToJPG", "Convert To &JPG", "", "", B::Both, "Converts the text to JPEG pictures"},
      {"ConvertToSVG", "Convert To &SVG", "", "", B::Both, "Converts the text to SVG pages"},
      {"ConvertToQuattroPro", "Convert To &QuattroPro", "", "", B::Both,
       "Converts the text to a Quattro Pro worksheet"},
      {"ConvertToExcel", "Convert To &Excel", "", "", B::Both, "Converts the text to an Excel workbook"},
      // File
      {"Indent", "&Indent", "F6", "", B::Both, "Indents the code"},
      {"PageSetup", "Page Se&tup", "Ctrl+Shift+P", "document-page-setup", B::Both,
       "Sets up the printed page"},
      {"PrintPreview", "Print P&review", "Ctrl+Alt+P", "document-print-preview", B::Both,
       "Shows the printed pages"},
      {"Print", "&Print", "Ctrl+P", "document-print", B::Both, "Prints the text"},
      {"ToogleFocus", "&Toogle Focus", "F4", "", B::Both, "Moves the focus to the other pane"},
      {"MinimizeToTray", "&Minimize To SystemTray", "Esc", "", B::Both,
       "Hides the window in the system tray"},
      {"CloseFile", "&Close File", "Ctrl+W", "document-close", B::Both, "Closes the input file"},
      {"Exit", "E&xit", "Alt+X", "application-exit", B::Both, "Quits Quorbel"},
      // Edit
      {"Undo", "&Undo", "Ctrl+Z", "edit-undo", B::SingleFile, "Undoes the last change"},
      {"Redo", "&Redo", "Ctrl+Shift+Z", "edit-redo", B::SingleFile, "Redoes the last undone change"},
      {"Cut", "C&ut", "Ctrl+X", "edit-cut", B::SingleFile, "Cuts the selection to the clipboard"},
      {"Copy", "&Copy", "Ctrl+C", "edit-copy", B::SingleFile, "Copies the selection to the clipboard"},
      {"Paste", "&Paste", "Ctrl+V", "edit-paste", B::SingleFile, "Pastes the clipboard"},
      {"SelectAll", "&Select All", "Ctrl+A", "edit-select-all", B::Both, "Selects everything"},
      {"Delete", "&Delete", "Del", "edit-delete", B::SingleFile, "Deletes the selection"},
      {"Find", "&Find", "Ctrl+F", "edit-find", B::SingleFile, "Finds text"},
      {"FindNext", "Find &Next", "F3", "", B::SingleFile, "Finds the next occurrence"},
      {"FindPrevious", "Find &Previous", "Shift+F3", "", B::SingleFile, "Finds the previous occurrence"},
      {"Replace", "&Replace", "Ctrl+H", "edit-find-replace", B::SingleFile, "Replaces text"},
      // Single File
      {"OpenFile", "&Open File", "Ctrl+Shift+O", "document-open", B::SingleFile,
       "Opens a text file into the input editor"},
      {"PasteFromClipboard", "&Paste From Clipboard", "", "edit-paste", B::SingleFile,
       "Pastes the clipboard into the input editor"},
      {"SaveOutput", "&Save Output", "Ctrl+S", "document-save", B::SingleFile, "Saves the output"},
      {"Preview", "&Preview", "", "text-html", B::SingleFile, "Shows the HTML output in the browser"},
      {"EmailOutput", "&Email Output", "Ctrl+Alt+E", "", B::SingleFile, "Sends the output by e-mail"},
      // Multiple Files
      {"AddFiles", "&Add File(s)", "Ins", "list-add", B::MultipleFiles, "Adds files to the list"},
      {"AddFolder", "Add F&older", "Ctrl+Ins", "folder-new", B::MultipleFiles, "Adds a folder to the list"},
      {"DeleteFiles", "&Delete File(s)", "Del", "list-remove", B::MultipleFiles,
       "Removes the selected files from the list"},
      {"EditSelectedItem", "&Edit Selected Item", "Ctrl+Return; Ctrl+Enter", "", B::MultipleFiles,
       "Opens the selected file"},
      // Projects
      {"NewProject", "&New Project", "Ctrl+N", "document-new", B::Both, "Starts a new project"},
      {"OpenProject", "&Open Project", "Ctrl+O", "", B::Both, "Opens a project"},
      {"SaveProject", "&Save Project", "Ctrl+S", "", B::Both, "Saves the project"},
      {"ClearHistory", "&Clear History", "", "", B::Both, "Clears the list of recent projects"},
      // Tools
      {"Options", "&Options", "F8", "preferences-system", B::Both, "Changes the program's options"},
      {"EditorOptions", "&Editor Options", "Shift+F8", "", B::Both, "Changes the editors' options"},
      {"CodeFormattingOptions", "Code &Formatting Options", "Ctrl+F8", "", B::Both,
       "Changes the code formatting options"},
      {"IndentConfigurations", "Indent &Configurations", "", "", B::Both, "Chooses an indent configuration"},
      // Help
      {"HomePage", "Quorbel &Home Page", "", "go-home", B::Both, "Opens Quorbel's home page"},
      {"CheckForUpdates", "&Check For Updates", "", "", B::Both, "Looks for a newer Quorbel"},
      {"TechnicalSupport", "Technical &Support", "", "", B::Both, "Writes to Quorbel's support team"},
      {"About", "&About", "", "help-about", B::Both, "Shows the program's version"},
  };
  return commands;
}

TActions::TActions(QWidget* owner) {
  for (const TCommand& c : Commands()) {
    // The owner widget is the parent and deletes the actions; actions_ only points to them.
    auto* a = new QAction(MakeIcon(c.icon), QString::fromUtf8(c.caption), owner);
    a->setObjectName(QString::fromUtf8(c.name));
    a->setStatusTip(QString::fromUtf8(c.hint));
    // The ampersand marks the mnemonic letter in a menu and would show up in a tooltip: "Con&vert"
    // becomes "Convert".
    a->setToolTip(QString(a->text()).remove(QLatin1Char('&')));
    a->setShortcutContext(Qt::WindowShortcut);
    // Being the parent is not enough for shortcuts: the action must be added to a widget for its
    // keys to work without a menu or toolbar holding it.
    owner->addAction(a);
    actions_.push_back(a);
    // One text may hold several keys parted by a semicolon and a space: "Ctrl+Return; Ctrl+Enter"
    // gives two sequences.
    keys_.push_back(QKeySequence::listFromString(QString::fromUtf8(c.shortcut)));
  }
  // No action has a key until this call hands them out.
  ApplyTab(tab_);
}

// Names match exactly, including case. The -1 for an unknown name must be tested before the cast
// to an unsigned index.
int TActions::IndexOf(std::string_view name) const {
  const auto& cs = Commands();
  for (std::size_t i = 0; i < cs.size(); ++i)
    if (name == cs[i].name)
      return static_cast<int>(i);
  return -1;
}

QAction* TActions::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : actions_[static_cast<std::size_t>(i)];
}

// For callers that take the command's existence for granted: an unknown name throws, where Find
// returns null.
QAction* TActions::operator[](std::string_view name) const {
  if (QAction* a = Find(name))
    return a;
  throw std::out_of_range("no command named " + std::string(name));
}

// Compares pointers, so null or an action made elsewhere gives an empty string.
std::string TActions::NameOf(const QAction* action) const {
  for (std::size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i] == action)
      return Commands()[i].name;
  return {};
}

// Returns the assigned keys, whether or not they work at present: ConvertToHTML reports F5 by
// default even though Convert holds it. An unknown name gives an empty list.
QList<QKeySequence> TActions::Shortcuts(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? QList<QKeySequence>() : keys_[static_cast<std::size_t>(i)];
}

void TActions::SetShortcut(std::string_view name, const QKeySequence& key) {
  const int i = IndexOf(name);
  if (i < 0)
    throw std::out_of_range("no command named " + std::string(name));
  // Replaces the whole list, so a command with two default keys keeps just the new one; an empty
  // key leaves it with none.
  keys_[static_cast<std::size_t>(i)] = key.isEmpty() ? QList<QKeySequence>() : QList<QKeySequence>{key};
  // All commands are dealt their keys anew, because one change can affect another command. F8
  // given to PrintPreview is lost to Options, which comes later in the table, and returns to it
  // once PrintPreview gives it up.
  ApplyTab(tab_);
}

void TActions::ApplyTab(TTab tab) {
  // Remembered so that SetShortcut can repeat the distribution for the same tab.
  tab_ = tab;
  // Qt fires neither of two actions that share a key, so each key gets one live owner.
  std::set<QKeySequence> taken;
  const auto& cs = Commands();
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    // Starts empty for each action. A command that is not live on the tab claims nothing, which
    // leaves its keys free for later ones.
    QList<QKeySequence> live;
    if (LiveOn(cs[i].tabs, tab))
      for (const QKeySequence& k : keys_[i])
        if (taken.insert(k).second)
          live << k;
    // Set even when the list is empty, since that is what takes away the keys the action had on
    // the previous tab.
    actions_[i]->setShortcuts(live);
  }
}

} // namespace qapp
