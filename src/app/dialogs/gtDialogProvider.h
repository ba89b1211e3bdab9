#pragma once
// The desktop program's answer to an engine's BeginDoc when "Show Setup Dialog" is on: the setup
// dialog of the engine's format, shown modally over the main window; and the engines' error boxes.
#include "app/dialogs/gtDocumentDlg.h"

#include <QPointer>

#include <memory>

namespace qapp {

class TgtQtDialogProvider : public qb::TgtDialogProvider {
public:
  // `boxes`: the window's message boxes, for the error boxes and the dialogs' notices (none: the
  // dialogs' own).
  explicit TgtQtDialogProvider(QWidget* parent = nullptr, TMessageBoxes* boxes = nullptr)
      : parent_(parent), boxes_(boxes) {}
  int ShowSetupDialog(qb::TgtCustomDocumentEngine& engine) override;
  void ShowErrorBox(const std::string& message) override;

  // The setup dialog of the engine's format; nullptr for an engine that has none.
  static std::unique_ptr<TgtDocumentDlg> CreateSetupDialog(qb::TgtCustomDocumentEngine& engine,
                                                           QWidget* parent = nullptr);

private:
  TMessageBoxes& Boxes() const;
  QPointer<QWidget> parent_;
  TMessageBoxes* boxes_;
};

} // namespace qapp
