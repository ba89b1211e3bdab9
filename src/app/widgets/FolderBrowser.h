#pragma once
// The Multiple Files tab's folder browser: the folder tree (folders only, from the file system's
// root) and below it the chosen folder's file view (files matching the batch list's mask without
// regard to case, list style, sorted, several selectable, a drag source that offers only copies).
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemModel;
class QListView;
class QTreeView;

namespace qapp {

class TFolderBrowser : public QObject {
  Q_OBJECT
public:
  // Gives both views their models; the tree starts at the user's home folder.
  TFolderBrowser(QTreeView* tree, QListView* files, QObject* parent = nullptr);

  // Shows the folder in the tree (opened down to it and current) and its files in the view.
  void SetFolder(const QString& folder);
  QString Folder() const;
  // Full paths of the file view's selected entries, in the view's order.
  QStringList SelectedFiles() const;

  QFileSystemModel* FolderModel() const { return folders_; }
  QFileSystemModel* FileModel() const { return files_; }

signals:
  // The file view's folder has been read (the file system model reads it in the background).
  void filesLoaded(const QString& folder);

private:
  void ShowFiles(const QString& folder);

  QTreeView* tree_;
  QListView* view_;
  QFileSystemModel* folders_;
  QFileSystemModel* files_;
};

} // namespace qapp
