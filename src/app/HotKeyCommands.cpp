#include "app/HotKeyCommands.h"

#include "app/ConversionCommands.h"
#include "app/Tray.h"
#include "app/start.h"
#include "app/widgets/DCMemo.h"

#include <QApplication>
#include <QScopedValueRollback>

namespace qapp {

THotKeyCommands::THotKeyCommands(TMainForm& form, TTray& tray)
    : QObject(&form), Manager(this), form_(form), tray_(tray) {
  setObjectName(QStringLiteral("HotKeyCommands"));
  connect(&Manager, &THotKeyManager::HotKeyPressed, this,
          [this](qb::TShortCut, int id) { form_.RunCommand([this, id] { Pressed(id); }); });
}

void THotKeyCommands::Register() {
  ActivationId = Manager.AddHotKey(form_.ActivationHotKey);
  IndentId = Manager.AddHotKey(form_.IndentHotKey);
  ConvertId = Manager.AddHotKey(form_.ConvertHotKey);
}

void THotKeyCommands::Change(qb::TShortCut activation, qb::TShortCut indent, qb::TShortCut convert) {
  ActivationId = Manager.ChangeHotKey(ActivationId, activation);
  IndentId = Manager.ChangeHotKey(IndentId, indent);
  ConvertId = Manager.ChangeHotKey(ConvertId, convert);
  form_.ActivationHotKey = activation;
  form_.IndentHotKey = indent;
  form_.ConvertHotKey = convert;
}

bool THotKeyCommands::Busy() const {
  if (running_ || QApplication::activeModalWidget())
    return true;
  const auto* conversions = form_.findChild<TConversionCommands*>();
  return conversions && conversions->Busy();
}

bool THotKeyCommands::PasteIntoInput() {
  if (!form_.CloseFileClick())
    return false; // Cancel at the save question leaves the text as it was
  form_.DCMemo->clear();
  form_.DCMemo->setFocus(Qt::OtherFocusReason);
  form_.DCMemo->Paste();
  return true;
}

void THotKeyCommands::Pressed(int id) {
  if (id == 0 || Busy())
    return;
  // The clipboard and the commands run nested event loops, in which the key could come again.
  const QScopedValueRollback<bool> guard(running_, true);
  if (id == IndentId || id == ConvertId) {
    // The window comes forward first, so the questions and the result are seen.
    tray_.ShowMainWindow();
    if (PasteIntoInput())
      form_.Actions()[id == IndentId ? "Indent" : "Convert"]->trigger();
  }
  tray_.ShowMainWindow();
}

} // namespace qapp
