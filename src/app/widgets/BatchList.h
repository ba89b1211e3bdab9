#pragma once
// The batch file list of the Multiple Files tab: one full path per entry, trimmed, matching the
// file mask and listed once without regard to case, in the order added. Every way in (Add File(s),
// a project, a drop from a file manager, a drag from the folder's file view) goes through AddFiles,
// so the rule holds for all of them.
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <functional>

class QMimeData;

namespace qapp {

class TBatchList : public QListWidget {
  Q_OBJECT
public:
  explicit TBatchList(QWidget* parent = nullptr);

  QStringList Entries() const;
  // Appends every name that, trimmed, is not empty, matches the mask and is not listed yet; the
  // list repaints once. Returns how many were added. filesGiven follows whenever names is not
  // empty, even when nothing was added.
  int AddFiles(const QStringList& names);
  // Removes the selected entries (the files stay on disk); returns how many. filesRemoved follows
  // when there were any.
  int RemoveSelected();
  // The entry of the current item when entries are selected, else "".
  QString CurrentEntry() const;

  // The view whose drags the list takes, and the full paths of its selected entries.
  void SetDragSource(QWidget* view, std::function<QStringList()> selectedPaths);
  // Whether the list takes a drop of a drag from source (null: from outside the program): the
  // drag source's, or a file manager's with at least one local file.
  bool Accepts(const QObject* source, const QMimeData* data) const;
  // What such a drop adds: the local files of a file manager's drop (folders left out), or the
  // selected entries of the drag source sorted without duplicates.
  QStringList DroppedNames(const QObject* source, const QMimeData* data) const;
  // A drop taken (always as a copy): its names added. False when the list refuses it.
  bool TakeDrop(const QObject* source, const QMimeData* data);

signals:
  void filesGiven();
  void filesRemoved();

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  QPointer<QWidget> dragSource_;
  std::function<QStringList()> selectedPaths_;
};

} // namespace qapp
