#include "app/FileDialogs.h"

#include "convert/FormatTable.h"

#include <QFileDialog>

namespace qapp {

namespace {

QString FromView(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Shows the description as the command quotes it, with the patterns Qt matches after it: Qt reads
// the last parentheses and, with details hidden, shows what comes before them.
QString NameFilter(const QString& description, const QString& patterns) {
  QStringList list;
  for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString trimmed = p.trimmed();
    if (!trimmed.isEmpty())
      list << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
  }
  return description + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void Prepare(QFileDialog& d, const QString& folder, std::string_view filter) {
  d.setOption(QFileDialog::HideNameFilterDetails, true);
  d.setNameFilters(QtNameFilters(filter.empty() ? qconv::kTextFilesFilter : filter));
  if (!folder.isEmpty())
    d.setDirectory(folder);
  d.setSizeGripEnabled(true);
}

} // namespace

QStringList QtNameFilters(std::string_view filter) {
  const QStringList parts = FromView(filter).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    out << NameFilter(parts[i], parts[i + 1]);
  return out;
}

QString TQtFileDialogs::Open(QWidget* parent, const QString& folder, std::string_view filter, bool multiple) {
  QFileDialog d(parent);
  Prepare(d, folder, filter);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (d.exec() != QDialog::Accepted)
    return {};
  return d.selectedFiles().join(QLatin1Char('\n'));
}

QString TQtFileDialogs::Save(QWidget* parent, const QString& folder, std::string_view filter) {
  QFileDialog d(parent);
  Prepare(d, folder, filter);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setFileMode(QFileDialog::AnyFile);
  // The command asks itself, for the names it really writes (it may add an extension or page
  // numbers to the one typed here).
  d.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
    return {};
  return d.selectedFiles().front();
}

QString TRecordingFileDialogs::Next() {
  if (answers_.empty())
    return {};
  QString name = answers_.front();
  answers_.pop_front();
  return name;
}

QString TRecordingFileDialogs::Open(QWidget*, const QString&, std::string_view filter, bool multiple) {
  shown_.push_back({false, FromView(filter), multiple});
  return Next();
}

QString TRecordingFileDialogs::Save(QWidget*, const QString&, std::string_view filter) {
  shown_.push_back({true, FromView(filter), false});
  return Next();
}

} // namespace qapp
