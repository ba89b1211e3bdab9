/*
 * Connects a document engine to its setup dialog and message boxes. ShowSetupDialog picks a dialog
 * by the engine's class, lends it the engine, runs it modally and returns its result. While it
 * runs, the shared DialogHooks messages point to this provider's boxes, so notices from dialog
 * code and from the engine go to the same place.
 */
#include "app/dialogs/gtDialogProvider.h"

#include "app/dialogs/gtGfxEngineDlg.h"
#include "app/dialogs/gtPDFEngineDlg.h"
#include "app/dialogs/gtSpreadSheetDlg.h"
#include "app/widgets/MessageBoxes.h"
#include "image/gtBMPEng.h"
#include "image/gtJPEGEng.h"
#include "image/gtPNGEng.h"
#include "image/gtSVGEng.h"
#include "spreadsheet/gtCstXLSEng.h"
#include "spreadsheet/gtLotusEng.h"
#include "spreadsheet/gtQProEng.h"

namespace qapp {

// The first matching cast wins, and a cast also matches derived classes, so a more specific engine
// must be tested before its base. JPEG and BMP share one dialog class, told apart by the flag.
std::unique_ptr<TgtDocumentDlg> TgtQtDialogProvider::CreateSetupDialog(qb::TgtCustomDocumentEngine& e,
                                                                       QWidget* parent) {
  if (dynamic_cast<qb::TgtCustomPDFEngine*>(&e))
    return std::make_unique<TgtPDFEngineDlg>(parent);
  if (dynamic_cast<qb::TgtCustomExcelEngine*>(&e))
    return std::make_unique<TgtExcelEngineDlg>(parent);
  if (dynamic_cast<qb::TgtQuattroProEngine*>(&e))
    return std::make_unique<TgtQuattroProEngineDlg>(parent);
  if (dynamic_cast<qb::TgtLotusEngine*>(&e))
    return std::make_unique<TgtLotusEngineDlg>(parent);
  if (dynamic_cast<qb::TgtPNGEngine*>(&e))
    return std::make_unique<TgtPNGEngineDlg>(parent);
  if (dynamic_cast<qb::TgtJPEGEngine*>(&e))
    return std::make_unique<TgtScalingEngineDlg>(true, parent);
  if (dynamic_cast<qb::TgtBMPEngine*>(&e))
    return std::make_unique<TgtScalingEngineDlg>(false, parent);
  if (dynamic_cast<qb::TgtSVGEngine*>(&e))
    return std::make_unique<TgtSVGEngineDlg>(parent);
  return nullptr;
}

TMessageBoxes& TgtQtDialogProvider::Boxes() const {
  return boxes_ ? *boxes_ : *DialogHooks().messages;
}

// An engine without a dialog gets mrOk, as if the user had confirmed. The caller keeps ownership
// of the engine.
int TgtQtDialogProvider::ShowSetupDialog(qb::TgtCustomDocumentEngine& engine) {
  std::unique_ptr<TgtDocumentDlg> dlg = CreateSetupDialog(engine, parent_);
  if (!dlg)
    return qb::mrOk;
  // The dialog's notices go where the window's do while it is shown.
  struct TUseBoxes {
    // Restoring in the destructor also covers an exception from ShowModal, and a nested dialog
    // hands back the boxes of the outer one.
    TMessageBoxes* saved;
    explicit TUseBoxes(TMessageBoxes& b) : saved(DialogHooks().messages) { DialogHooks().messages = &b; }
    ~TUseBoxes() { DialogHooks().messages = saved; }
  } use(Boxes());
  dlg->Engine = &engine;
  const int result = dlg->ShowModal();
  dlg->Engine = nullptr;
  return result;
}

// The message is read as UTF-8. If the parent window is gone, the QPointer is null and the box has
// no parent.
void TgtQtDialogProvider::ShowErrorBox(const std::string& message) {
  Boxes().Error(parent_, QString::fromStdString(message));
}

} // namespace qapp
