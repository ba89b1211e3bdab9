// Projects on the offscreen platform: New Project's questions and what it empties, Save and Open
// Project with the ".qbp" file, the caption, the modified flag, and the recent list's questions,
// its limit, Clear History and its keeping in Layout.ini.
#include "app/Projects.h"
#include "app/start.h"
#include "app/widgets/DCMemo.h"
#include "support_data.h"

#include <QMenu>
#include <QTabWidget>
#include <QTest>

using namespace qtestapp;
namespace fs = std::filesystem;
using QMB = QMessageBox;

namespace {

// Each test drives a live main form by triggering its menu actions, after scripting what the
// message boxes and file dialogs will reply. Replies have to be queued before the trigger that
// uses them, and are taken in the order the questions come up. What happened is then read back
// from three sides: the captions of the boxes shown, the form's own list, title and editors, and
// the files on disk. The form, its data folder and the scripted replies belong to one fixture per
// test or row, so no project carries over.
const QString kUntitled = QStringLiteral("Quorbel v1.0.0 - [Untitled]");

struct TProjectFixture : TFormFixture {
  // The tests work on the tab at index 1, and the save shortcut's action depends on which tab is
  // current.
  TProjectFixture() { form->PageControl->setCurrentIndex(1); }
  qapp::TProjects& P() { return form->Projects(); }
  // Creates the file on disk, whereas Path below only forms a name under the data folder and
  // leaves the file absent.
  QString File(const std::string& name) const { return data.Write("in/" + name, "text\n"); }
  QString Path(const std::string& name) const { return QString::fromStdString((data.Dir() / name).string()); }
  // The workspace a project replaces: files listed, an input file open and edited, an output.
  QString Fill() {
    // Adding files also marks the project modified, so a caller that needs a definite state sets
    // the flag after this.
    form->ListBox->AddFiles({File("a.txt"), File("b.ini")});
    const QString input = File("input.txt");
    form->DCMemo->LoadFromFile(input);
    form->SetCurrentFile(input);
    form->DCMemo1->setPlainText("<html></html>");
    return input;
  }
};

} // namespace

class TestProjects : public QObject {
  Q_OBJECT
private slots:
  void newProject_data();
  void newProject();
  void saveAndOpenRoundTrip();
  void savingRefusesWhatALineCannotHold();
  void recentEntryQuestions();
  void recentListLimitClearHistoryAndLayoutFile();
};

void TestProjects::newProject_data() {
  QTest::addColumn<bool>("modified");
  QTest::addColumn<QList<int>>("answers"); // to the questions, in order
  QTest::addColumn<QString>("saveAs");     // the save dialog's answer
  QTest::addColumn<QStringList>("asked");
  QTest::addColumn<bool>("emptied");
  using L = QList<int>;
  QTest::newRow("not modified asks nothing") << false << L{} << "" << QStringList{} << true;
  QTest::newRow("cancel changes nothing")
      << true << L{QMB::Cancel} << "" << QStringList{"Save Project?"} << false;
  QTest::newRow("no goes on") << true << L{QMB::No} << "" << QStringList{"Save Project?"} << true;
  QTest::newRow("yes saves first") << true << L{QMB::Yes} << "saved" << QStringList{"Save Project?"} << true;
  // With an empty saveAs no dialog reply is queued, so the save the user agreed to is never
  // completed. New Project must then stop as if cancelled.
  QTest::newRow("yes, then no name: nothing lost")
      << true << L{QMB::Yes} << "" << QStringList{"Save Project?"} << false;
}

void TestProjects::newProject() {
  QFETCH(bool, modified);
  QFETCH(QList<int>, answers);
  QFETCH(QString, saveAs);
  QFETCH(QStringList, asked);
  QFETCH(bool, emptied);
  TProjectFixture t;
  auto& form = *t.form;
  const QString input = t.Fill();
  // Set after Fill, which has already changed the list; otherwise the "not modified" row would
  // start out modified.
  t.P().SetModified(modified);
  for (int a : answers)
    t.boxes.Answer(static_cast<QMB::StandardButton>(a));
  if (!saveAs.isEmpty())
    t.dialogs.Answer(t.Path(saveAs.toStdString()));
  // Taken before the trigger so that the rows that change nothing can compare against it.
  const QString title = form.windowTitle();
  form.Actions()["NewProject"]->trigger();
  QCOMPARE(t.boxes.Captions(), asked);
  if (!saveAs.isEmpty()) {
    QCOMPARE(t.dialogs.Filters(), QStringList{qapp::kProjectFilter});
    // The reply "saved" becomes saved.qbp, which holds one full path per line in list order, each
    // line ended by a newline, the last one included.
    QCOMPARE(ReadAll(t.data.Dir() / "saved.qbp"),
             (t.data.Dir() / "in/a.txt").string() + "\n" + (t.data.Dir() / "in/b.ini").string() + "\n");
  }
  // A stopped New Project has to leave everything in place: both list entries, the text, the
  // current file, the caption and the flag.
  if (!emptied) {
    QCOMPARE(form.ListBox->count(), 2);
    QVERIFY(!form.DCMemo->document()->isEmpty());
    QCOMPARE(form.CurrentFile(), input);
    QCOMPARE(form.windowTitle(), title);
    QCOMPARE(t.P().Modified(), modified);
    return;
  }
  QCOMPARE(form.ListBox->count(), 0);
  QVERIFY(form.DCMemo->document()->isEmpty());
  QVERIFY(form.DCMemo1->document()->isEmpty());
  QVERIFY(!form.DCMemo->Modified());
  QCOMPARE(form.windowTitle(), kUntitled);
  QVERIFY(t.P().ProjectFile().isEmpty());
  QVERIFY(!t.P().Modified());
  // The current file goes with the text, so a later save cannot write over it.
  QVERIFY(form.CurrentFile().isEmpty());
}

void TestProjects::saveAndOpenRoundTrip() {
  TProjectFixture t;
  auto& form = *t.form;
  const QString input = t.Fill();
  // A modified input text is asked about before New Project empties it.
  form.DCMemo->insertPlainText("edited ");
  QVERIFY(form.DCMemo->Modified());
  // Two replies for one trigger: the first goes to the question about the project, the second to
  // the one about the edited input text.
  t.boxes.Answer(QMB::No);
  t.boxes.Answer(QMB::No);
  form.Actions()["NewProject"]->trigger();
  QCOMPARE(t.boxes.Captions(), (QStringList{"Save Project?", "Save this file?"}));
  // Answering No drops the edit, so the file still holds what File wrote.
  QCOMPARE(ReadAll(input.toStdString()), "text\n");
  t.boxes.Clear();

  // An upper-case extension, spaces and an ampersand must all survive the trip through the project
  // file unchanged.
  const QStringList files = {t.File("z.txt"), t.File("Notes.TXT"), t.File("c & d.ini")};
  form.ListBox->AddFiles(files);
  QVERIFY(t.P().Modified());
  // A name without an extension gets ".qbp".
  t.dialogs.Answer(t.Path("work"));
  form.Actions()["SaveProject"]->trigger(); // Ctrl+S on this tab
  const QString project = t.Path("work.qbp");
  QCOMPARE(t.P().ProjectFile(), project);
  QCOMPARE(form.windowTitle(), "Quorbel v1.0.0 - [" + project + "]");
  QVERIFY(!t.P().Modified());
  QCOMPARE(t.P().Recent(), QStringList{project});
  // Saved again to the same file without a dialog.
  form.ListBox->AddFiles({t.File("more.txt")});
  form.Actions()["SaveProject"]->trigger();
  // No dialog reply was queued for the second save, so it went to the known project file: three
  // paths from the first save plus more.txt.
  QCOMPARE(qapp::ReadProjectFile(project), files + QStringList{t.Path("in/more.txt")});

  form.Actions()["NewProject"]->trigger();
  QVERIFY(t.boxes.Shown().empty());
  QCOMPARE(form.ListBox->count(), 0);
  // Back from the recent list: the list as it was saved.
  t.P().RecentMenu()->actions().first()->trigger();
  QCOMPARE(form.ListBox->Entries(), files + QStringList{t.Path("in/more.txt")});
  QCOMPARE(form.windowTitle(), "Quorbel v1.0.0 - [" + project + "]");
  QVERIFY(!t.P().Modified());
  QVERIFY(t.boxes.Shown().empty());
  // Open Project asks for a modified list first, then opens the chosen file.
  form.ListBox->RemoveSelected();
  // The removal above ran with nothing selected and took nothing. Selecting the first entry lets
  // the next call remove one, 4 to 3, which makes the project modified.
  form.ListBox->item(0)->setSelected(true);
  form.ListBox->RemoveSelected();
  t.boxes.Answer(QMB::Cancel);
  form.Actions()["OpenProject"]->trigger();
  QCOMPARE(t.boxes.Captions(), QStringList{"Save Current Project ?"});
  QCOMPARE(form.ListBox->count(), 3);
  t.boxes.Answer(QMB::No);
  t.dialogs.Answer(project);
  form.Actions()["OpenProject"]->trigger();
  // No discards the removal, and reading the project again brings back all 4 saved entries.
  QCOMPARE(form.ListBox->count(), 4);
}

void TestProjects::savingRefusesWhatALineCannotHold() {
  TProjectFixture t;
  auto& form = *t.form;
  // The second path has a newline in its name. Written one path per line, it would be read back as
  // two entries.
  form.ListBox->AddFiles({t.File("a.txt"), t.Path("in/two\nlines.txt")});
  t.dialogs.Answer(t.Path("p.qbp"));
  form.Actions()["SaveProject"]->trigger();
  QCOMPARE(t.boxes.Captions(), QStringList{"Quorbel v1.0.0"});
  QVERIFY2(t.boxes.Shown()[0].text.contains("line break"), qPrintable(t.boxes.Shown()[0].text));
  // The refusal leaves no partial file behind, and the project stays modified and unnamed.
  QVERIFY(!fs::exists(t.data.Dir() / "p.qbp"));
  QVERIFY(t.P().Modified());
  QVERIFY(t.P().ProjectFile().isEmpty());
  // An unreadable project is named in the error box.
  t.boxes.Clear();
  t.dialogs.Answer(t.Path("none.qbp"));
  // Without this the still unsaved list would raise the save question before the unreadable file
  // is reached.
  t.P().SetModified(false);
  form.Actions()["OpenProject"]->trigger();
  QCOMPARE(t.boxes.Captions(), QStringList{"Quorbel v1.0.0"});
  QVERIFY(t.boxes.Shown()[0].text.contains(t.Path("none.qbp")));
  QCOMPARE(form.ListBox->count(), 2);
}

void TestProjects::recentEntryQuestions() {
  TProjectFixture t;
  auto& form = *t.form;
  const QString one = t.Path("one.qbp"), two = t.Path("two.qbp"), three = t.Path("three.qbp");
  for (const QString& p : {one, two, three}) {
    // Each round adds one file, and New Project saves it under this name and empties the list, so
    // every project ends up with a single entry.
    t.dialogs.Answer(p);
    form.ListBox->AddFiles({t.File(fs::path(p.toStdString()).stem().string() + ".txt")});
    t.boxes.Answer(QMB::Yes); // "Save Project?"
    form.Actions()["NewProject"]->trigger();
  }
  QCOMPARE(t.P().Recent(), (QStringList{three, two, one}));
  t.P().RecentClick(three);
  QCOMPARE(t.P().ProjectFile(), three);
  // The open project's entry does nothing, whatever its letters' case.
  t.boxes.Clear();
  form.ListBox->AddFiles({t.File("y.txt")});
  t.P().RecentClick(three.toUpper());
  QVERIFY(t.boxes.Shown().empty());
  // Two entries, three.txt and y.txt: a reload would have dropped the unsaved y.txt.
  QCOMPARE(form.ListBox->count(), 2);

  // A missing entry: Yes removes only that one.
  fs::remove(two.toStdString());
  t.boxes.Answer(QMB::Yes);
  // The list is modified at this point, yet only the missing file is asked about, so that check
  // comes before the question about saving.
  t.P().RecentClick(two);
  QCOMPARE(t.boxes.Captions(), QStringList{"File not found"});
  QCOMPARE(t.boxes.Shown()[0].text, two + " was not found, would you like to remove it from history?");
  QCOMPARE(t.boxes.Shown()[0].buttons, QMB::Yes | QMB::No);
  QCOMPARE(t.P().Recent(), (QStringList{three, one}));
  QCOMPARE(t.P().ProjectFile(), three);

  // A modified project is asked about; Cancel keeps it.
  t.boxes.Clear();
  t.boxes.Answer(QMB::Cancel);
  t.P().RecentClick(one);
  QCOMPARE(t.boxes.Captions(), QStringList{"Save Current Project ?"});
  QCOMPARE(t.boxes.Shown()[0].text,
           QStringLiteral("This project has been modified, would you like to save it before?"));
  QCOMPARE(t.P().ProjectFile(), three);
  // Yes saves it, then the entry opens.
  t.boxes.Answer(QMB::Yes);
  t.P().RecentClick(one);
  QCOMPARE(t.P().ProjectFile(), one);
  QCOMPARE(form.ListBox->Entries(), QStringList{t.Path("in/one.txt")});
  // Yes wrote the earlier project to its own file, y.txt included, before one.qbp replaced the
  // list.
  QCOMPARE(qapp::ReadProjectFile(three), (QStringList{t.Path("in/three.txt"), t.Path("in/y.txt")}));
}

void TestProjects::recentListLimitClearHistoryAndLayoutFile() {
  std::unique_ptr<TProjectFixture> t = std::make_unique<TProjectFixture>();
  QStringList saved;
  // Two projects more than the limit, so the two oldest, p1 and p2, must drop off the end.
  for (int i = 1; i <= qapp::kMaxRecentProjects + 2; ++i) {
    const QString p = t->Path("p" + std::to_string(i) + ".qbp");
    t->dialogs.Answer(p);
    t->form->ListBox->AddFiles({t->File("f" + std::to_string(i) + ".txt")});
    t->boxes.Answer(QMB::Yes);
    t->form->Actions()["NewProject"]->trigger();
    // Prepending keeps the expected list newest first, the order Recent uses.
    saved.prepend(p);
  }
  QCOMPARE(t->P().Recent(), saved.mid(0, qapp::kMaxRecentProjects));
  QStringList shown;
  for (QAction* a : t->P().RecentMenu()->actions())
    shown << (a->isSeparator() ? QStringLiteral("|") : a->text());
  // Beyond the entries the menu holds a separator and the clear command, which gives the limit
  // plus 2.
  QCOMPARE(shown.size(), qapp::kMaxRecentProjects + 2);
  QCOMPARE(shown.mid(qapp::kMaxRecentProjects), (QStringList{"|", "&Clear History"}));

  // The list comes back with the next start, from Layout.ini.
  const fs::path layout = t->data.Dir() / "Layout.ini";
  // The old form is destroyed before the new one is built; a plain assignment would construct the
  // new form first, while the old one was still alive.
  t->form.reset();
  t->form = std::make_unique<qapp::TMainForm>([&] {
    qapp::TMainFormSetup s;
    s.dataDir = t->data.Dir();
    // The new form borrows the fixture's boxes and dialogs by pointer, so replies and captions
    // keep working after the restart.
    s.boxes = &t->boxes;
    s.dialogs = &t->dialogs;
    return s;
  }());
  QCOMPARE(t->P().Recent(), saved.mid(0, qapp::kMaxRecentProjects));

  t->boxes.Clear();
  t->boxes.Answer(QMB::No);
  t->form->Actions()["ClearHistory"]->trigger();
  // Answering No keeps the full list.
  QCOMPARE(t->P().Recent().size(), qapp::kMaxRecentProjects);
  t->boxes.Answer(QMB::Yes);
  t->form->Actions()["ClearHistory"]->trigger();
  QVERIFY(t->P().Recent().isEmpty());
  // The first box shown is the one answered No; both triggers are recorded since the Clear above.
  const qapp::TMessage& m = t->boxes.Shown()[0];
  QCOMPARE(m.caption, QStringLiteral("Are you sure ?"));
  QCOMPARE(m.text, QStringLiteral("Are you sure to clear history ?"));
  QCOMPARE(m.defaultButton, QMB::No);
  QCOMPARE(t->P().RecentMenu()->actions().size(), 2);
  QVERIFY(ReadAll(layout).find("p1.qbp") == std::string::npos);
}

QTEST_MAIN(TestProjects)
#include "test_projects.moc"
