/*
 * Joins a folder tree and a file list over two separate file system models, one holding
 * directories and the other the files that match the mask. A new current folder in the tree goes
 * through ShowFiles to the file model's root path; the model then reads the folder in the
 * background, and its entries are sorted once it reports back. That root path is the one record of
 * the chosen folder: Folder returns it, and ShowFiles compares with it to skip repeated work.
 */
#include "app/widgets/FolderBrowser.h"

#include "convert/Batch.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QTreeView>

namespace qapp {

namespace {

// Files dragged from the view are only ever copied: a move accepted by a file manager would take
// the user's file away.
class TCopyOnlyFileModel : public QFileSystemModel {
public:
  using QFileSystemModel::QFileSystemModel;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
};

// "*.txt;*.ini;" as the model's name filters.
QStringList MaskPatterns() {
  QStringList patterns;
  for (const QString& p : QString::fromUtf8(qconv::kFileMask.data(), qconv::kFileMask.size()).split(';'))
    if (!p.isEmpty())
      patterns << p;
  return patterns;
}

} // namespace

TFolderBrowser::TFolderBrowser(QTreeView* tree, QListView* files, QObject* parent)
    : QObject(parent), tree_(tree), view_(files), folders_(new QFileSystemModel(this)),
      files_(new TCopyOnlyFileModel(this)) {
  folders_->setObjectName(QStringLiteral("FolderModel"));
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folders_->setReadOnly(true);
  folders_->setRootPath(QDir::rootPath());
  tree_->setModel(folders_);
  tree_->setRootIndex(folders_->index(QDir::rootPath()));
  // Only column 0, the name, stays visible.
  for (int c = 1; c < folders_->columnCount(); ++c)
    tree_->hideColumn(c);
  tree_->header()->hide();
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);

  files_->setObjectName(QStringLiteral("FileModel"));
  // Without QDir::CaseSensitive the patterns match "notes.TXT" too.
  files_->setFilter(QDir::Files | QDir::NoDotAndDotDot);
  files_->setNameFilters(MaskPatterns());
  // Files that don't match are hidden; by default the model would show them greyed out.
  files_->setNameFilterDisables(false);
  files_->setReadOnly(true);
  view_->setModel(files_);
  view_->setViewMode(QListView::ListMode);
  view_->setFlow(QListView::TopToBottom);
  view_->setWrapping(true);
  view_->setResizeMode(QListView::Adjust);
  view_->setUniformItemSizes(true);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setDragEnabled(true);
  view_->setDragDropMode(QAbstractItemView::DragOnly);
  view_->setDefaultDropAction(Qt::CopyAction);

  // setModel gives the tree a new selection model, so this connection has to come after it.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid())
              ShowFiles(folders_->filePath(current));
          });
  connect(files_, &QFileSystemModel::directoryLoaded, this, [this](const QString& folder) {
    // A folder that was left before its loading finished can still report here and is ignored.
    if (folder == files_->rootPath()) {
      files_->sort(0, Qt::AscendingOrder);
      emit filesLoaded(folder);
    }
  });
  // Comes after the connections, so the first folder is sorted when its loading is reported.
  SetFolder(QDir::homePath());
}

void TFolderBrowser::SetFolder(const QString& folder) {
  const QString path = QDir(folder).absolutePath();
  const QModelIndex index = folders_->index(path);
  if (index.isValid()) {
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
      tree_->expand(up);
    tree_->setCurrentIndex(index); // shows the files through currentChanged
    tree_->scrollTo(index);
  }
  // Needed when the tree has no index for the path, and when the folder is already the tree's
  // current one, because currentChanged is not emitted then.
  if (files_->rootPath() != path)
    ShowFiles(path);
}

QString TFolderBrowser::Folder() const {
  return files_->rootPath();
}

void TFolderBrowser::ShowFiles(const QString& folder) {
  // Returning here keeps the user's selection when the same folder is asked for again.
  if (files_->rootPath() == folder)
    return;
  view_->clearSelection();
  view_->setRootIndex(files_->setRootPath(folder));
}

QStringList TFolderBrowser::SelectedFiles() const {
  QModelIndexList selected = view_->selectionModel()->selectedIndexes();
  // selectedIndexes promises no order, so the rows are sorted to match what the view shows.
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList paths;
  for (const QModelIndex& i : selected)
    if (i.column() == 0 && !files_->isDir(i))
      paths << files_->filePath(i);
  return paths;
}

} // namespace qapp
