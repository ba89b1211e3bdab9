/*
 * Keeps the batch file list's rows and turns drops into new ones. The drag events ask Accepts
 * whether the source may drop here, and TakeDrop passes what DroppedNames extracts to AddFiles.
 * The duplicate check runs on plain strings in qconv::AddFiles, so the rows are copied out,
 * extended and only the new tail is shown. The signals tell listeners that names were offered or
 * entries removed.
 */
#include "app/widgets/BatchList.h"

#include "convert/Batch.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <string>
#include <vector>

namespace qapp {

namespace {

// Uses the file system's encoding, and FromName is its exact counterpart, so a listed row turned
// back into bytes compares equal to the name it came from.
std::string ToName(const QString& s) {
  return QFile::encodeName(s).toStdString();
}

QString FromName(const std::string& s) {
  return QFile::decodeName(QByteArray::fromStdString(s));
}

} // namespace

TBatchList::TBatchList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAcceptDrops(true);
  // Entries cannot be dragged out or moved about, which keeps them in the order added.
  setDragDropMode(QAbstractItemView::DropOnly);
  setDefaultDropAction(Qt::CopyAction);
}

QStringList TBatchList::Entries() const {
  QStringList entries;
  entries.reserve(count());
  for (int i = 0; i < count(); ++i)
    entries << item(i)->text();
  return entries;
}

int TBatchList::AddFiles(const QStringList& names) {
  if (names.isEmpty())
    return 0;
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(count()) + static_cast<std::size_t>(names.size()));
  for (int i = 0; i < count(); ++i)
    list.push_back(ToName(item(i)->text()));
  std::vector<std::string> given;
  given.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& n : names)
    given.push_back(ToName(n));
  // qconv::AddFiles appends to list, so whatever lies from this index on is new: with 3 rows shown
  // and 2 names accepted, indexes 3 and 4 become rows.
  const std::size_t before = list.size();
  const int added = qconv::AddFiles(list, given);
  if (added > 0) {
    // One repaint for the whole batch, however many names come.
    setUpdatesEnabled(false);
    for (std::size_t i = before; i < list.size(); ++i)
      addItem(FromName(list[i]));
    setUpdatesEnabled(true);
  }
  emit filesGiven();
  return added;
}

int TBatchList::RemoveSelected() {
  // The pointers are collected first because each removal changes the selection. takeItem hands
  // the item over to the caller, hence the delete, and row(i) is asked anew since earlier removals
  // shift the rows. Afterwards only the size of the list is used, not its dangling pointers.
  const QList<QListWidgetItem*> selected = selectedItems();
  setUpdatesEnabled(false);
  for (QListWidgetItem* i : selected)
    delete takeItem(row(i));
  setUpdatesEnabled(true);
  if (!selected.isEmpty())
    emit filesRemoved();
  return static_cast<int>(selected.size());
}

QString TBatchList::CurrentEntry() const {
  if (selectedItems().isEmpty() || !currentItem())
    return {};
  return currentItem()->text();
}

void TBatchList::SetDragSource(QWidget* view, std::function<QStringList()> selectedPaths) {
  dragSource_ = view;
  selectedPaths_ = std::move(selectedPaths);
}

// A non-null source is a widget of this program and must be the registered view; its mime data is
// not looked at.
bool TBatchList::Accepts(const QObject* source, const QMimeData* data) const {
  if (source)
    return source == dragSource_ && selectedPaths_;
  // From outside the program: files of a file manager, never addresses.
  if (!data || !data->hasUrls())
    return false;
  const QList<QUrl> urls = data->urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

QStringList TBatchList::DroppedNames(const QObject* source, const QMimeData* data) const {
  if (!Accepts(source, data))
    return {};
  QStringList names;
  if (source) {
    for (const QString& p : selectedPaths_()) {
      const QString name = p.trimmed();
      if (!name.isEmpty())
        names << name;
    }
    // std::unique drops only neighbours, so sorting must ignore case just as the comparison does:
    // b.txt, A.txt and a.TXT leave one of the two a names, then b.txt.
    const auto less = [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    const auto same = [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) == 0;
    };
    std::sort(names.begin(), names.end(), less);
    names.erase(std::unique(names.begin(), names.end(), same), names.end());
    return names;
  }
  for (const QUrl& u : data->urls()) {
    if (!u.isLocalFile())
      continue;
    // A folder is not expanded, also when its name looks like a text file's.
    const QString path = u.toLocalFile();
    if (!QFileInfo(path).isDir())
      names << path;
  }
  return names;
}

bool TBatchList::TakeDrop(const QObject* source, const QMimeData* data) {
  if (!Accepts(source, data))
    return false;
  const QStringList names = DroppedNames(source, data);
  // AddFiles emits filesGiven itself. An empty drag from the program's own view stays silent, yet
  // still counts as taken.
  if (!names.isEmpty())
    AddFiles(names);
  else if (!source)
    emit filesGiven(); // the file manager gave names, none of them a text file
  return true;
}

void TBatchList::dragEnterEvent(QDragEnterEvent* event) {
  dragMoveEvent(event);
}

void TBatchList::dragMoveEvent(QDragMoveEvent* event) {
  if (!Accepts(event->source(), event->mimeData())) {
    event->ignore();
    return;
  }
  // Always a copy: a move accepted here would let the file manager delete the file.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TBatchList::dropEvent(QDropEvent* event) {
  if (!Accepts(event->source(), event->mimeData())) {
    event->ignore();
    return;
  }
  // The action is set before accept(); acceptProposedAction() would bring back the proposed
  // action, possibly a move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  TakeDrop(event->source(), event->mimeData());
}

} // namespace qapp
