// The Multiple Files tab on the offscreen platform: the batch list's rule for every way in (Add
// File(s), a file manager's drop, a project, a drag from the folder's file view), drops always taken
// as copies, the file view's mask, Delete File(s) with its question and Edit Selected Item.
#include "app/MultipleFiles.h"
#include "app/Projects.h"
#include "app/start.h"
#include "app/widgets/FolderBrowser.h"
#include "support_data.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

using namespace qtestapp;
namespace fs = std::filesystem;
using QMB = QMessageBox;

namespace {

enum class TWay { AddFilesDialog, FileManagerDrop, Project };

struct TTab : TFormFixture {
  TTab() { form->PageControl->setCurrentIndex(1); }
  QString Folder() const { return QString::fromStdString((data.Dir() / "in").string()); }
  QString File(const QString& name, const std::string& text = "text\n") const {
    return data.Write("in/" + name.toStdString(), text);
  }
  QStringList Entries() const {
    QStringList names;
    for (const QString& e : form->ListBox->Entries())
      names << (e.startsWith(Folder() + '/') ? e.mid(Folder().size() + 1) : e);
    return names;
  }
};

QMimeData* UriList(const QStringList& paths) {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const QString& p : paths)
    urls << (p.contains("://") ? QUrl(p) : QUrl::fromLocalFile(p));
  mime->setUrls(urls);
  return mime;
}

// Delivers a file manager's drag to the target, entering and dropping, as the window system does.
bool DeliverDrop(QWidget* target, QMimeData* mime, Qt::DropAction proposed, Qt::DropAction* taken = nullptr) {
  const QPoint at = target->rect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(at, offered, mime, Qt::LeftButton, Qt::NoModifier);
  enter.setDropAction(proposed);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted())
    return false;
  if (enter.dropAction() != Qt::CopyAction)
    return false;
  QDropEvent drop(at, offered, mime, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(proposed);
  QApplication::sendEvent(target, &drop);
  if (taken)
    *taken = drop.dropAction();
  return drop.isAccepted();
}

} // namespace

class TestBatchTab : public QObject {
  Q_OBJECT
private slots:
  void listRuleForEveryWayIn_data();
  void listRuleForEveryWayIn();
  void dropsAreCopiesOfLocalFilesOnly();
  void fileViewShowsTheMaskAndDragsItsSelection();
  void deleteFilesAsksFirst();
  void editSelectedItemOpensTheCurrentEntry();
};

void TestBatchTab::listRuleForEveryWayIn_data() {
  QTest::addColumn<QStringList>("listed");   // already in the list
  QTest::addColumn<QStringList>("given");    // files made and given, in this order
  QTest::addColumn<QStringList>("expected"); // the list afterwards
  QTest::newRow("mask without regard to case")
      << QStringList{} << QStringList{"notes.TXT", "b.doc", "c.ini", "d.txt.bak", "my.txt.notes.txt", "e.Ini"}
      << QStringList{"notes.TXT", "c.ini", "my.txt.notes.txt", "e.Ini"};
  QTest::newRow("order given, nothing sorted")
      << QStringList{"m.txt"} << QStringList{"z.txt", "a.txt", "k.ini"}
      << QStringList{"m.txt", "z.txt", "a.txt", "k.ini"};
  QTest::newRow("once without regard to case")
      << QStringList{"A.txt"} << QStringList{"a.TXT", "b.txt", "B.txt", "b.txt"}
      << QStringList{"A.txt", "b.txt"};
}

void TestBatchTab::listRuleForEveryWayIn() {
  QFETCH(QStringList, listed);
  QFETCH(QStringList, given);
  QFETCH(QStringList, expected);
  for (TWay way : {TWay::AddFilesDialog, TWay::FileManagerDrop, TWay::Project}) {
    TTab t;
    auto& form = *t.form;
    QStringList listedPaths, givenPaths;
    for (const QString& n : listed)
      listedPaths << t.File(n);
    for (const QString& n : given)
      givenPaths << t.File(n);
    form.ListBox->AddFiles(listedPaths);
    form.Projects().SetModified(false);
    switch (way) {
    case TWay::AddFilesDialog: {
      // The dialog's names, one per line, with spaces around them: trimmed.
      QStringList padded;
      for (const QString& p : givenPaths)
        padded << "  " + p + "\t";
      t.dialogs.Answer(padded.join('\n'));
      form.Actions()["AddFiles"]->trigger();
      QCOMPARE(t.dialogs.Filters(),
               (QStringList{"Text Files (*.txt;*.ini;)|*.txt;*.ini;|All Files (*.*)|*.*"}));
      break;
    }
    case TWay::FileManagerDrop: {
      std::unique_ptr<QMimeData> mime(UriList(givenPaths));
      QVERIFY(DeliverDrop(form.ListBox->viewport(), mime.get(), Qt::CopyAction));
      break;
    }
    case TWay::Project: {
      // A project holds the list as it was, then the names given.
      QByteArray text;
      for (const QString& p : listedPaths + givenPaths)
        text += " " + p.toUtf8() + "\r\n";
      const QString project = t.data.Write("p.qbp", text.toStdString());
      t.dialogs.Answer(project);
      form.Actions()["OpenProject"]->trigger();
      break;
    }
    }
    QCOMPARE(t.Entries(), expected);
    QVERIFY(t.boxes.Shown().empty());
    // Files given mark the project modified; a project just opened is not.
    QCOMPARE(form.Projects().Modified(), way != TWay::Project);
  }
}

void TestBatchTab::dropsAreCopiesOfLocalFilesOnly() {
  TTab t;
  auto& form = *t.form;
  const QString a = t.File("a.TXT"), doc = t.File("b.doc");
  fs::create_directories(fs::path(t.Folder().toStdString()) / "notes.txt");
  const QString folder = t.Folder() + "/notes.txt";
  QWidget* target = form.ListBox->viewport();

  // A move asked for by the file manager is taken as a copy, so it never deletes its file.
  std::unique_ptr<QMimeData> mime(UriList({a, doc, folder}));
  Qt::DropAction taken = Qt::IgnoreAction;
  QVERIFY(DeliverDrop(target, mime.get(), Qt::MoveAction, &taken));
  QCOMPARE(taken, Qt::CopyAction);
  QCOMPARE(t.Entries(), QStringList{"a.TXT"});
  QVERIFY(QFileInfo::exists(a));

  // Addresses are no files; a folder alone adds nothing but still counts as given.
  std::unique_ptr<QMimeData> web(UriList({"https://example.org/c.txt"}));
  QVERIFY(!DeliverDrop(target, web.get(), Qt::CopyAction));
  form.Projects().SetModified(false);
  std::unique_ptr<QMimeData> onlyFolder(UriList({folder}));
  QVERIFY(DeliverDrop(target, onlyFolder.get(), Qt::LinkAction, &taken));
  QCOMPARE(taken, Qt::CopyAction);
  QCOMPARE(t.Entries(), QStringList{"a.TXT"});
  QVERIFY(form.Projects().Modified());

  // Text dragged from somewhere else is no list of files.
  auto text = std::make_unique<QMimeData>();
  text->setText(a);
  QVERIFY(!DeliverDrop(target, text.get(), Qt::CopyAction));
}

void TestBatchTab::fileViewShowsTheMaskAndDragsItsSelection() {
  TTab t;
  auto& form = *t.form;
  for (const char* n : {"zeta.txt", "Alpha.TXT", "beta.ini", "gamma.doc", "delta.txt.bak"})
    t.File(n);
  fs::create_directories(fs::path(t.Folder().toStdString()) / "sub.txt");
  qapp::TFolderBrowser& browser = form.MultipleFiles().Browser();
  QSignalSpy loaded(&browser, &qapp::TFolderBrowser::filesLoaded);
  browser.SetFolder(t.Folder());
  QTRY_VERIFY(loaded.count() > 0);
  QCOMPARE(form.FolderTree->currentIndex().data(QFileSystemModel::FilePathRole).toString(), t.Folder());
  QTRY_COMPARE(form.FileView->model()->rowCount(form.FileView->rootIndex()), 3);
  QStringList shown;
  for (int r = 0; r < 3; ++r)
    shown << form.FileView->model()->index(r, 0, form.FileView->rootIndex()).data().toString();
  QCOMPARE(shown, (QStringList{"Alpha.TXT", "beta.ini", "zeta.txt"}));
  QCOMPARE(form.FileView->model()->supportedDragActions(), Qt::DropActions(Qt::CopyAction));

  // A drag from the view adds its selected files sorted; the list keeps its rule.
  form.ListBox->AddFiles({t.Folder() + "/BETA.INI"});
  form.FileView->selectAll();
  QCOMPARE(browser.SelectedFiles().size(), 3);
  std::unique_ptr<QMimeData> mime(
      form.FileView->model()->mimeData(form.FileView->selectionModel()->selectedIndexes()));
  QVERIFY(form.ListBox->TakeDrop(form.FileView, mime.get()));
  // Only the view's own drags: another widget's are refused.
  QVERIFY(!form.ListBox->TakeDrop(form.FolderTree, mime.get()));
  QCOMPARE(t.Entries(), (QStringList{"BETA.INI", "Alpha.TXT", "zeta.txt"}));
}

void TestBatchTab::deleteFilesAsksFirst() {
  TTab t;
  auto& form = *t.form;
  form.ListBox->AddFiles({t.File("a.txt"), t.File("b.txt"), t.File("c.txt")});
  form.Projects().SetModified(false);
  form.Actions()["DeleteFiles"]->trigger();
  QVERIFY2(t.boxes.Shown().empty(), "nothing selected, nothing asked");

  form.ListBox->item(0)->setSelected(true);
  form.ListBox->item(2)->setSelected(true);
  t.boxes.Answer(QMB::No);
  form.Actions()["DeleteFiles"]->trigger();
  QCOMPARE(t.Entries(), (QStringList{"a.txt", "b.txt", "c.txt"}));
  QVERIFY(!form.Projects().Modified());
  t.boxes.Answer(QMB::Yes);
  form.Actions()["DeleteFiles"]->trigger();
  QCOMPARE(t.Entries(), QStringList{"b.txt"});
  QVERIFY(form.Projects().Modified());
  QVERIFY2(QFileInfo::exists(t.Folder() + "/a.txt"), "the files on disk stay");
  QCOMPARE(t.boxes.Shown().size(), std::size_t{2});
  const qapp::TMessage& m = t.boxes.Shown()[0];
  QCOMPARE(m.caption, QStringLiteral("Are you sure ?"));
  QCOMPARE(m.text, QStringLiteral("Are you sure to delete the selected items ?"));
  QCOMPARE(m.icon, QMB::Question);
  QCOMPARE(m.buttons, QMB::Yes | QMB::No);
  QCOMPARE(m.defaultButton, QMB::No);
}

void TestBatchTab::editSelectedItemOpensTheCurrentEntry() {
  TTab t;
  auto& form = *t.form;
  const QString a = t.File("a.txt"), b = t.File("b.txt");
  form.ListBox->AddFiles({a, b, t.Folder() + "/gone.txt"});
  form.Actions()["EditSelectedItem"]->trigger();
  QVERIFY2(t.opened.empty(), "nothing selected");
  form.ListBox->setCurrentRow(1);
  form.Actions()["EditSelectedItem"]->trigger();
  form.ListBox->setCurrentRow(2);
  form.Actions()["EditSelectedItem"]->trigger(); // gone: nothing opened
  form.ListBox->setCurrentRow(0);
  emit form.ListBox->itemDoubleClicked(form.ListBox->item(0));
  QCOMPARE(t.opened, (std::vector<std::string>{b.toStdString(), a.toStdString()}));
}

QTEST_MAIN(TestBatchTab)
#include "test_batchtab.moc"
