/*
 * Turns the commands' filter text into Qt's form and gets file names from Qt's dialogs or from a
 * queue of prepared answers. The Qt dialogs pass their filter through QtFilter; the scripted ones
 * record it unconverted, with an empty filter replaced by the default. Both kinds return an empty
 * string when no name was chosen.
 */
#include "app/widgets/FileDialogs.h"

#include <QFileDialog>

namespace qapp {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this unit.
const char* const kDefaultFilter = "Text Files (*.txt;*.ini;)|*.txt;*.ini;|All Files (*.*)|*.*";

QString QtFilter(const QString& filter) {
  const QStringList parts = (filter.isEmpty() ? QString::fromLatin1(kDefaultFilter) : filter).split('|');
  QStringList out;
  // Descriptions and patterns are read in pairs, so a last description without a pattern is
  // dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& p : patterns) {
      p = p.trimmed();
      if (p == QLatin1String("*.*"))
        p = QStringLiteral("*"); // every file, with or without a dot
    }
    // Qt reads the patterns from the last parentheses, so the description's own list is replaced.
    QString description = parts[i];
    // "Text Files (*.txt;*.ini;)" is cut before its parenthesis and comes out as "Text Files
    // (*.txt *.ini)". A parenthesis at position 0 stays, since cutting there would leave no
    // description.
    const qsizetype open = description.lastIndexOf('(');
    if (open > 0)
      description.truncate(open);
    out << description.trimmed() + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
  }
  return out.join(QStringLiteral(";;"));
}

QString TQtFileDialogs::OpenFile(QWidget* parent, const QString& initialDir, const QString& filter,
                                 bool multiple) {
  QFileDialog dlg(parent, QString(), initialDir, QtFilter(filter));
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dlg.setOption(QFileDialog::ReadOnly, false);
  if (dlg.exec() != QDialog::Accepted)
    return {};
  return dlg.selectedFiles().join('\n');
}

QString TQtFileDialogs::SaveFile(QWidget* parent, const QString& initialDir, const QString& filter) {
  QFileDialog dlg(parent, QString(), initialDir, QtFilter(filter));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  if (dlg.exec() != QDialog::Accepted)
    return {};
  const QStringList files = dlg.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

QString TScriptedFileDialogs::Next(const QString& filter) {
  // Recorded before the queue is looked at, so a call answered as a cancel leaves its filter too.
  filters_ << (filter.isEmpty() ? QString::fromLatin1(kDefaultFilter) : filter);
  if (answers_.empty())
    return {};
  QString name = answers_.front();
  answers_.pop_front();
  return name;
}

QString TScriptedFileDialogs::OpenFile(QWidget*, const QString&, const QString& filter, bool) {
  return Next(filter);
}

QString TScriptedFileDialogs::SaveFile(QWidget*, const QString&, const QString& filter) {
  return Next(filter);
}

} // namespace qapp
