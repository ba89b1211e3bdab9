#pragma once
// Projects: the batch list of the Multiple Files tab kept in a project file (".qbp", plain UTF-8,
// one path per line), the project's name in the caption, its modified flag, New Project, Open
// Project, Save Project, and the recent list of "&Open Project"'s drop-down (at most 16, newest
// first, kept in Layout.ini) with "&Clear History".
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>

class QMenu;

namespace qapp {

class TBatchList;
class TMainForm;

// "Quorbel Projects (*.qbp)|*.qbp|All Files (*.*)|*.*"
extern const char* const kProjectFilter;
inline constexpr int kMaxRecentProjects = 16;

// A project file's entries in order; throws std::runtime_error naming the file and the cause.
QStringList ReadProjectFile(const QString& file);
// Written whole or not at all; an entry that a line cannot hold (a line break in its name) is
// refused before anything is written.
void WriteProjectFile(const QString& file, const QStringList& entries);

class TProjects : public QObject {
  Q_OBJECT
public:
  TProjects(TMainForm& form, TBatchList& list);

  QString ProjectFile() const { return projectFile_; }
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  QStringList Recent() const { return recent_; }
  QMenu* RecentMenu() const { return recentMenu_; }

  void NewProjectClick();
  void OpenProjectClick();
  // False when the user cancelled the save dialog.
  bool SaveProjectClick();
  void RecentClick(const QString& entry);
  void ClearHistoryClick();

private:
  // The question of a modified project before another takes its place; false when cancelled.
  bool AskSave(const QString& caption, const QString& text);
  void OpenProject(const QString& file);
  void TakeName(const QString& file);
  void AddRecent(const QString& file);
  void LoadRecent();
  void SaveRecent();
  void UpdateRecentMenu();
  std::filesystem::path LayoutFile() const;

  TMainForm& form_;
  TBatchList& list_;
  QString projectFile_;
  bool modified_ = false;
  QStringList recent_;
  QMenu* recentMenu_ = nullptr;
};

// The project commands made for the main window: its "Project Toolbar", the actions connected.
TProjects* AttachProjects(TMainForm& form);

} // namespace qapp
