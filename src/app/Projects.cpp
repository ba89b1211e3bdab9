/*
 * Turns the batch list into a project file and back, and tracks which project is open and whether
 * it has unsaved changes. Signals from the list raise the modified flag; opening and saving both
 * end in TakeName, which lowers it, sets the caption and moves the file to the front of the recent
 * list. That order matters: the flag must be lowered after the list has been refilled. Each change
 * of the recent list rebuilds the menu and rewrites its section in Layout.ini. File errors leave
 * as exceptions.
 */
#include "app/Projects.h"

#include "app/start.h"
#include "app/widgets/BatchList.h"
#include "app/widgets/DCMemo.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/MessageBoxes.h"
#include "convert/Settings.h"
#include "platform/base/AtomicOutput.h"
#include "platform/base/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qapp {

const char* const kProjectFilter = "Quorbel Projects (*.qbp)|*.qbp|All Files (*.*)|*.*";

namespace {

using QMB = QMessageBox;
namespace fs = std::filesystem;

const char* const kRecentSection = "Recent Projects";
const char* const kProjectExtension = ".qbp";

// Goes through Qt's file-name encoding, as ToQt does on the way back, so a path survives the trip
// through Layout.ini.
fs::path ToPath(const QString& name) {
  return fs::path(QFile::encodeName(name).toStdString());
}

QString ToQt(const std::string& s) {
  return QFile::decodeName(QByteArray::fromStdString(s));
}

std::string RecentKey(int i) {
  return "Project" + std::to_string(i);
}

} // namespace

QStringList ReadProjectFile(const QString& file) {
  std::ifstream in(ToPath(file), std::ios::binary);
  if (!in)
    throw std::runtime_error("Cannot open the project " + ToPath(file).string() + ": " +
                             std::strerror(errno));
  std::ostringstream bytes;
  // An empty file sets the fail bit on bytes, not on in, so it reads as a project without entries
  // instead of an error.
  bytes << in.rdbuf();
  if (in.bad())
    throw std::runtime_error("Cannot read the project " + ToPath(file).string() + ": " +
                             std::strerror(errno));
  QStringList entries;
  // "a\r\nb\n" splits into "a\r", "b" and "": the carriage return is cut off and the empty tail
  // skipped, leaving a and b.
  for (QString line : QString::fromUtf8(QByteArray::fromStdString(bytes.str())).split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    // Trimming only decides whether the line is blank; the entry keeps its own leading and
    // trailing spaces, which may belong to a file name.
    if (!line.trimmed().isEmpty())
      entries << line;
  }
  return entries;
}

void WriteProjectFile(const QString& file, const QStringList& entries) {
  QByteArray text;
  for (const QString& e : entries) {
    if (e.contains(QLatin1Char('\n')) || e.contains(QLatin1Char('\r')))
      throw std::runtime_error("The project " + ToPath(file).string() + " was not saved: the name of " +
                               e.toStdString() + " holds a line break, which a project file cannot keep");
    text += e.toUtf8() + '\n';
  }
  qb::TAtomicOutput out(ToPath(file));
  {
    // The inner block ends the stream before Commit. The flush brings a late write error out while
    // a throw can still skip the Commit.
    std::unique_ptr<std::ostream> s = out.OpenStream();
    s->write(text.constData(), text.size());
    s->flush();
    if (!*s)
      throw std::runtime_error("Cannot write the project " + ToPath(file).string() + ": " +
                               std::strerror(errno));
  }
  out.Commit();
}

TProjects::TProjects(TMainForm& form, TBatchList& list) : QObject(&form), form_(form), list_(list) {
  setObjectName(QStringLiteral("Projects"));
  recentMenu_ = new QMenu(&form);
  recentMenu_->setObjectName(QStringLiteral("RecentProjects"));
  connect(&list_, &TBatchList::filesGiven, this, [this] { modified_ = true; });
  connect(&list_, &TBatchList::filesRemoved, this, [this] { modified_ = true; });
  // Needs recentMenu_ already made, since loading ends by filling the menu.
  LoadRecent();
}

std::filesystem::path TProjects::LayoutFile() const {
  return form_.DataDir() / "Layout.ini";
}

// True means the caller may go on: nothing was modified, the user chose No, or Yes led to a
// finished save. Cancelling the save dialog counts as cancelling the whole command, and a failed
// write throws past the caller.
bool TProjects::AskSave(const QString& caption, const QString& text) {
  if (!modified_)
    return true;
  const auto answer = form_.Boxes().Ask(&form_, caption, text, QMB::Yes | QMB::No | QMB::Cancel);
  if (answer == QMB::Yes)
    return SaveProjectClick();
  return answer == QMB::No;
}

void TProjects::NewProjectClick() {
  // 1.
  if (!AskSave(QStringLiteral("Save Project?"),
               QStringLiteral("This project has been modified, would you like to save changes?")))
    return;
  // A modified text is asked about before it goes, and the current file goes with it: a later
  // save of the new text must not land on the old file.
  if (!form_.CloseFileClick())
    return;
  // 2., 3.
  list_.clear();
  form_.DCMemo1->SetModified(false);
  // 4.
  projectFile_.clear();
  // Lowered after the list is cleared, so a change signal from the clearing cannot leave the new
  // project marked as modified.
  modified_ = false;
  form_.setWindowTitle(QString::fromStdString(qconv::CaptionUntitled()));
}

void TProjects::OpenProjectClick() {
  if (!AskSave(QStringLiteral("Save Current Project ?"),
               QStringLiteral("This project has been modified, would you like to save it before?")))
    return;
  const QString file =
      form_.Dialogs().OpenFile(&form_, QString(), QString::fromLatin1(kProjectFilter), false);
  if (file.isEmpty())
    return;
  OpenProject(file);
}

void TProjects::OpenProject(const QString& file) {
  // Read before the list is touched: if this throws, the current entries, name and flag stay as
  // they were.
  const QStringList entries = ReadProjectFile(file);
  list_.clear();
  list_.AddFiles(entries);
  TakeName(QFileInfo(file).absoluteFilePath());
}

bool TProjects::SaveProjectClick() {
  QString file = projectFile_;
  if (file.isEmpty()) {
    file = form_.Dialogs().SaveFile(&form_, QString(), QString::fromLatin1(kProjectFilter));
    if (file.isEmpty())
      return false;
    // "jobs" becomes "jobs.qbp", while "jobs.txt" keeps the suffix the user typed.
    if (QFileInfo(file).suffix().isEmpty())
      file += QLatin1String(kProjectExtension);
  }
  WriteProjectFile(file, list_.Entries());
  // Reached only when the write succeeded; after a throw the project keeps its old name and stays
  // modified.
  TakeName(QFileInfo(file).absoluteFilePath());
  return true;
}

// Both callers pass an absolute path, so a recent entry does not depend on the working directory.
void TProjects::TakeName(const QString& file) {
  projectFile_ = file;
  modified_ = false;
  form_.setWindowTitle(QString::fromStdString(qconv::CaptionForFile(file.toStdString())));
  AddRecent(file);
}

void TProjects::RecentClick(const QString& entry) {
  // 1.
  if (entry.compare(projectFile_, Qt::CaseInsensitive) == 0)
    return;
  // 2.
  if (!QFileInfo::exists(entry)) {
    const auto answer =
        form_.Boxes().Ask(&form_, QStringLiteral("File not found"),
                          entry + QStringLiteral(" was not found, would you like to remove it from history?"),
                          QMB::Yes | QMB::No);
    if (answer == QMB::Yes) {
      recent_.removeAll(entry);
      SaveRecent();
      return;
    }
  }
  // 3.
  if (!AskSave(QStringLiteral("Save Current Project ?"),
               QStringLiteral("This project has been modified, would you like to save it before?")))
    return;
  OpenProject(entry);
}

void TProjects::ClearHistoryClick() {
  if (form_.Boxes().Ask(&form_, QStringLiteral("Are you sure ?"),
                        QStringLiteral("Are you sure to clear history ?"), QMB::Yes | QMB::No,
                        QMB::No) != QMB::Yes)
    return;
  recent_.clear();
  SaveRecent();
}

void TProjects::AddRecent(const QString& file) {
  // Runs backwards so that a removal does not shift the indexes still to be visited. Reopening the
  // third entry moves it to the front and the count stays the same; a new file on a full list
  // makes 17, and the oldest is dropped.
  for (qsizetype i = recent_.size() - 1; i >= 0; --i)
    if (recent_[i].compare(file, Qt::CaseInsensitive) == 0)
      recent_.removeAt(i);
  recent_.prepend(file);
  while (recent_.size() > kMaxRecentProjects)
    recent_.removeLast();
  SaveRecent();
}

void TProjects::LoadRecent() {
  const fs::path file = LayoutFile();
  std::error_code ec;
  if (fs::exists(file, ec)) {
    const qb::TIniFile ini(file);
    // Keys count from 1, the newest first. A missing or empty key is skipped, so gaps close up.
    for (int i = 1; i <= kMaxRecentProjects; ++i) {
      const std::string entry = ini.ReadString(kRecentSection, RecentKey(i), "");
      if (!entry.empty())
        recent_ << ToQt(entry);
    }
  }
  UpdateRecentMenu();
}

void TProjects::SaveRecent() {
  UpdateRecentMenu();
  qb::TIniFile ini(LayoutFile());
  // Without this, a list shortened from five entries to four would leave Project5 behind to return
  // at the next start.
  ini.EraseSection(kRecentSection);
  for (qsizetype i = 0; i < recent_.size(); ++i)
    ini.WriteString(kRecentSection, RecentKey(static_cast<int>(i) + 1),
                    QFile::encodeName(recent_[i]).toStdString());
}

void TProjects::UpdateRecentMenu() {
  recentMenu_->clear();
  for (const QString& entry : recent_) {
    // Menus take a single ampersand as a shortcut mark, so "R&D.qbp" is shown through "R&&D.qbp";
    // the data and the click keep the real path.
    QAction* a = recentMenu_->addAction(QString(entry).replace(QLatin1Char('&'), QLatin1String("&&")));
    a->setData(entry);
    // The lambda holds its own copy of the entry, because the click may change recent_ and rebuild
    // this menu.
    connect(a, &QAction::triggered, this, [this, entry] { form_.RunCommand([&] { RecentClick(entry); }); });
  }
  recentMenu_->addSeparator();
  recentMenu_->addAction(form_.Actions()["ClearHistory"]);
}

TProjects* AttachProjects(TMainForm& form) {
  // A child of the form, so the commands below can keep the bare pointer.
  auto* projects = new TProjects(form, *form.ListBox);
  form.OnCommand("NewProject", [projects] { projects->NewProjectClick(); });
  form.OnCommand("OpenProject", [projects] { projects->OpenProjectClick(); });
  form.OnCommand("SaveProject", [projects] { projects->SaveProjectClick(); });
  form.OnCommand("ClearHistory", [projects] { projects->ClearHistoryClick(); });

  QToolBar* bar = form.addToolBar(QStringLiteral("Project Toolbar"));
  bar->setObjectName(QStringLiteral("Project Toolbar"));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->addAction(form.Actions()["NewProject"]);
  QAction* open = form.Actions()["OpenProject"];
  open->setMenu(projects->RecentMenu());
  bar->addAction(open);
  // The button itself runs Open Project; only its arrow drops down the recent list.
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(open)))
    button->setPopupMode(QToolButton::MenuButtonPopup);
  bar->addAction(form.Actions()["SaveProject"]);
  return projects;
}

} // namespace qapp
