/*
 * Connects the batch list, the folder browser and the convert commands to the batch dialog. The
 * constructor gives the list its drag source and registers RunBatch as the batch runner of
 * TConversionCommands, while AttachMultipleFiles registers the list commands with the form.
 * RunBatch gathers the conversion context and the entries into one setup, runs the dialog on it,
 * then reports the result and passes on its error.
 */
#include "app/MultipleFiles.h"

#include "app/ConversionCommands.h"
#include "app/InputLanguage.h"
#include "app/Wait.h"
#include "app/start.h"
#include "app/widgets/BatchList.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/FolderBrowser.h"
#include "app/widgets/MessageBoxes.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace qapp {

TMultipleFiles::TMultipleFiles(TMainForm& form, TConversionCommands& commands)
    : QObject(&form), form_(form), commands_(commands),
      browser_(new TFolderBrowser(form.FolderTree, form.FileView, this)) {
  setObjectName(QStringLiteral("MultipleFiles"));
  form_.ListBox->SetDragSource(form_.FileView, [this] { return browser_->SelectedFiles(); });
  connect(form_.ListBox, &QListWidget::itemDoubleClicked, this,
          [this] { form_.RunCommand([this] { EditSelectedItemClick(); }); });
  commands_.SetBatchRunner([this](qconv::TFormat format) { RunBatch(format); });
}

void TMultipleFiles::AddFilesClick() {
  // Several chosen names arrive as one text separated by newlines.
  const QString names =
      form_.Dialogs().OpenFile(&form_, browser_->Folder(), QString::fromLatin1(kDefaultFilter), true);
  if (names.isEmpty())
    return;
  form_.ListBox->AddFiles(names.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

void TMultipleFiles::DeleteFilesClick() {
  if (form_.ListBox->selectedItems().isEmpty())
    return;
  if (form_.Boxes().Ask(&form_, QStringLiteral("Are you sure ?"),
                        QStringLiteral("Are you sure to delete the selected items ?"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  form_.ListBox->RemoveSelected();
}

void TMultipleFiles::EditSelectedItemClick() {
  const QString entry = form_.ListBox->CurrentEntry().trimmed();
  // An entry that is not an existing file, a folder for example, is passed over silently.
  if (entry.isEmpty() || !QFileInfo(entry).isFile())
    return;
  form_.ShellOpen(QFile::encodeName(entry).toStdString());
}

void TMultipleFiles::RunBatch(qconv::TFormat format) {
  TWaitSetup setup;
  setup.session = &commands_.Session();
  setup.context = commands_.Context();
  // Each listed file is highlighted in its own language, not the one the input editor shows.
  for (const auto& [name, value] : form_.InputLanguage().Options(true))
    setup.context.options[name] = value;
  for (const QString& e : form_.ListBox->Entries())
    setup.entries.push_back(QFile::encodeName(e).toStdString());
  // Counted before the setup is moved into the dialog, after which its entries can no longer be
  // relied on.
  const std::size_t listed = setup.entries.size();
  TWaitDlg dialog(std::move(setup), &form_);
  dialog.TypeCode = format;
  // Sent before exec(), which blocks until the dialog closes.
  emit batchDialogCreated(&dialog);
  dialog.exec();
  commands_.ShowBatchResult(dialog.Result(), listed);
  if (dialog.Error())
    throw std::runtime_error(*dialog.Error());
}

// The form is the parent of the new object and so owns it; the handlers hold a plain pointer.
TMultipleFiles* AttachMultipleFiles(TMainForm& form, TConversionCommands& commands) {
  auto* files = new TMultipleFiles(form, commands);
  form.OnCommand("AddFiles", [files] { files->AddFilesClick(); });
  form.OnCommand("DeleteFiles", [files] { files->DeleteFilesClick(); });
  form.OnCommand("EditSelectedItem", [files] { files->EditSelectedItemClick(); });
  return files;
}

} // namespace qapp
