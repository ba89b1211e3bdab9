#pragma once
// Every command of the main window as one QAction, made in one place and kept by command name
// ("Convert", "ConvertToPDF", "OpenFile", ...): captions, shortcuts, icons and status-bar hints.
// Menus, toolbars, context menus and the units that implement the commands all take their actions
// from here, so a shortcut or caption is set once.
#include <QAction>
#include <QKeySequence>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace qapp {

// The tab whose keys are live. A command bound to one tab loses its keys on the other (its menu is
// hidden there); a key two live commands share goes to the one made first.
enum class TTab { SingleFile, MultipleFiles };
enum class TTabBinding { Both, SingleFile, MultipleFiles };

struct TCommand {
  const char* name;
  const char* caption;
  const char* shortcut; // portable text, "" for none
  const char* icon;     // freedesktop icon name, "" for none
  TTabBinding tabs;
  const char* hint;
};

// The commands in the order they are made (which decides who keeps a shared key).
const std::vector<TCommand>& Commands();

class TActions {
public:
  // Makes every action as a child of owner and adds it to owner, so its shortcut works from
  // anywhere in the window whether or not a menu shows it.
  explicit TActions(QWidget* owner);
  TActions(const TActions&) = delete;
  TActions& operator=(const TActions&) = delete;

  // Throws std::out_of_range naming the command when there is none of that name.
  QAction* operator[](std::string_view name) const;
  QAction* Find(std::string_view name) const; // nullptr when unknown
  const std::vector<QAction*>& All() const { return actions_; }
  std::string NameOf(const QAction* action) const;

  // The command's own keys (built in, or set from HotKeys.ini); the action shows them when its tab
  // is live and no earlier command holds the same key.
  QList<QKeySequence> Shortcuts(std::string_view name) const;
  void SetShortcut(std::string_view name, const QKeySequence& key);
  void ApplyTab(TTab tab);
  TTab Tab() const { return tab_; }

private:
  int IndexOf(std::string_view name) const;

  std::vector<QAction*> actions_;
  std::vector<QList<QKeySequence>> keys_;
  TTab tab_ = TTab::SingleFile;
};

} // namespace qapp
