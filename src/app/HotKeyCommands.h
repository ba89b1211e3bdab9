#pragma once
// What the window's three system-wide hot keys do: activation shows the window; the indent and
// convert keys close the file, put the clipboard into the input editor and run Indent or Convert,
// then show the window. A key pressed while a modal dialog or a conversion runs is ignored.
#include "app/HotKeyManager.h"

#include <QObject>

namespace qapp {

class TMainForm;
class TTray;

class THotKeyCommands : public QObject {
  Q_OBJECT
public:
  THotKeyCommands(TMainForm& form, TTray& tray);

  // Registers the window's three keys (ActivationHotKey, IndentHotKey, ConvertHotKey).
  void Register();
  // Registers the keys again under the identifiers held, in the order activation, indent,
  // convert; a key that was not registered stays so until the next start.
  void Change(qb::TShortCut activation, qb::TShortCut indent, qb::TShortCut convert);
  void Pressed(int id);

  THotKeyManager Manager;
  int ActivationId = 0, IndentId = 0, ConvertId = 0;

private:
  // Close File, then the clipboard into the emptied input editor; false when the user cancelled.
  bool PasteIntoInput();
  bool Busy() const;

  TMainForm& form_;
  TTray& tray_;
  bool running_ = false;
};

} // namespace qapp
