#pragma once
// Printing of the Single File tab: Page Setup, Print Preview and Print of the focused editor. Its
// text goes as highlighted RTF through the work file "Printer/print.rtf" into the hidden rich-text
// control, whose own layout sets every page into a metafile; each page is then played with the
// metafile player into a picture at the printer's resolution, so what prints is what the PDF
// shows. The text goes on the page too, invisible, so a page printed to a file can be searched.
#include "platform/text/RichEdit.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>

class QPainter;
class QPrinter;
class QWidget;

namespace qapp {

class TMainForm;

// Lays the control's text out over the printer's pages (its paper and margins) and draws them at
// its resolution, up to maxDpi; false when the printer could not be started.
bool PrintRichText(qb::TRichEdit& control, QPrinter& printer, int maxDpi = 600);
// The number of pages the text takes on the printer's paper.
int CountPages(qb::TRichEdit& control, const QPrinter& printer);

class TPrinting : public QObject {
  Q_OBJECT
public:
  explicit TPrinting(TMainForm& form);
  ~TPrinting() override;

  void PageSetupClick();
  void PrintPreviewClick();
  void PrintClick();

  // The printer of the window, made on first use and kept until the window goes.
  QPrinter& Printer();
  // The hidden control: it keeps the text last printed.
  qb::TRichEdit RichEdit;

  // The dialogs, replaceable in tests; each returns whether the user went on.
  std::function<bool(QPrinter&, QWidget*)> pageSetupDialog;
  std::function<void(QPrinter&, QWidget*, const std::function<void(QPrinter*)>&)> previewDialog;
  std::function<bool(QPrinter&, QWidget*)> printDialog;

private:
  // Steps shared by the three commands: the work file from the focused editor, loaded into the
  // control; false when there was nothing to print. The work file is gone when this returns.
  bool LoadFocusedEditor();
  std::filesystem::path WorkFile() const;

  TMainForm& form_;
  std::unique_ptr<QPrinter> printer_;
};

TPrinting* AttachPrinting(TMainForm& form);

} // namespace qapp
