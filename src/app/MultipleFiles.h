#pragma once
// The Multiple Files tab's commands: Add File(s), Delete File(s) with its question, Edit Selected
// Item, the folder browser's drags into the batch list, and the batch run the convert commands
// hand over to on this tab (the dialog "Exporting Files...").
#include "convert/FormatTable.h"

#include <QObject>

namespace qapp {

class TConversionCommands;
class TFolderBrowser;
class TMainForm;
class TWaitDlg;

class TMultipleFiles : public QObject {
  Q_OBJECT
public:
  TMultipleFiles(TMainForm& form, TConversionCommands& commands);

  TFolderBrowser& Browser() const { return *browser_; }

  void AddFilesClick();
  void DeleteFilesClick();
  void EditSelectedItemClick();
  // Run batch: the dialog made for the format, shown modally, freed. An error that ended the run
  // is thrown once the dialog has gone.
  void RunBatch(qconv::TFormat format);

signals:
  // The dialog of a run, made and about to be shown.
  void batchDialogCreated(TWaitDlg* dialog);

private:
  TMainForm& form_;
  TConversionCommands& commands_;
  TFolderBrowser* browser_;
};

TMultipleFiles* AttachMultipleFiles(TMainForm& form, TConversionCommands& commands);

} // namespace qapp
