/*
 * Translates between the shortcut numbers of the settings files and Qt's key codes. QtKey holds
 * the one mapping, and both directions rest on it: ToKeySequence calls it once for the low byte,
 * while FromKeyCombination tries codes in turn until one maps to the pressed key. A key added to
 * QtKey therefore works both ways. A character that finds no code takes a second route through its
 * text.
 */
#include "app/KeyMap.h"

#include <utility>

namespace qapp {

namespace {

int QtKey(int vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
    return vk; // Qt::Key_0.., Qt::Key_A.. share the codes
  // VK_F5 is four above VK_F1 and so gives Qt::Key_F1 + 4, which is Qt::Key_F5.
  if (vk >= qb::VK_F1 && vk <= qb::VK_F24)
    return Qt::Key_F1 + (vk - qb::VK_F1);
  // The keypad flag keeps keypad 5 apart from the 5 of the top row.
  if (vk >= qb::VK_NUMPAD0 && vk <= qb::VK_NUMPAD0 + 9)
    return Qt::KeypadModifier | (Qt::Key_0 + (vk - qb::VK_NUMPAD0));
  static const std::pair<int, int> table[] = {
      {qb::VK_BACK, Qt::Key_Backspace},
      {qb::VK_TAB, Qt::Key_Tab},
      {qb::VK_RETURN, Qt::Key_Return},
      {0x13, Qt::Key_Pause},
      {qb::VK_ESCAPE, Qt::Key_Escape},
      {qb::VK_SPACE, Qt::Key_Space},
      {qb::VK_PRIOR, Qt::Key_PageUp},
      {qb::VK_NEXT, Qt::Key_PageDown},
      {qb::VK_END, Qt::Key_End},
      {qb::VK_HOME, Qt::Key_Home},
      {qb::VK_LEFT, Qt::Key_Left},
      {qb::VK_UP, Qt::Key_Up},
      {qb::VK_RIGHT, Qt::Key_Right},
      {qb::VK_DOWN, Qt::Key_Down},
      {0x2C, Qt::Key_Print},
      {qb::VK_INSERT, Qt::Key_Insert},
      {qb::VK_DELETE, Qt::Key_Delete},
      {0x5D, Qt::Key_Menu},
      {qb::VK_MULTIPLY, Qt::KeypadModifier | Qt::Key_Asterisk},
      {qb::VK_ADD, Qt::KeypadModifier | Qt::Key_Plus},
      {qb::VK_SUBTRACT, Qt::KeypadModifier | Qt::Key_Minus},
      {qb::VK_DECIMAL, Qt::KeypadModifier | Qt::Key_Period},
      {qb::VK_DIVIDE, Qt::KeypadModifier | Qt::Key_Slash},
      {0xBA, Qt::Key_Semicolon},
      {0xBB, Qt::Key_Equal},
      {0xBC, Qt::Key_Comma},
      {0xBD, Qt::Key_Minus},
      {0xBE, Qt::Key_Period},
      {0xBF, Qt::Key_Slash},
      {0xC0, Qt::Key_QuoteLeft},
      {0xDB, Qt::Key_BracketLeft},
      {0xDC, Qt::Key_Backslash},
      {0xDD, Qt::Key_BracketRight},
      {0xDE, Qt::Key_Apostrophe},
  };
  for (const auto& [code, key] : table)
    if (code == vk)
      return key;
  return 0;
}

} // namespace

qb::TShortCut FromKeyCombination(QKeyCombination combo) {
  const Qt::KeyboardModifiers mods = combo.keyboardModifiers();
  // QtKey returns keypad keys with their flag, so it is put back here; without it keypad 5 would
  // match the plain 5.
  const int key = combo.key() | (mods & Qt::KeypadModifier ? int(Qt::KeypadModifier) : 0);
  qb::TShortCut s = 0;
  for (int vk = 1; vk < 256 && s == 0; ++vk)
    if (QtKey(vk) == key)
      s = static_cast<qb::TShortCut>(vk);
  if (s == 0) {
    // A character the keyboard types with Shift ("$" is Shift+4), as the settings' texts name it.
    const QString text = QKeySequence(combo.key()).toString(QKeySequence::PortableText);
    // Keys with a longer name, such as keypad Enter, end here.
    if (text.size() != 1)
      return 0;
    s = qb::TextToHotKey(text.toStdString(), false);
    if (s == 0)
      return 0;
  }
  if (mods & Qt::ShiftModifier)
    s |= qb::scShift;
  if (mods & Qt::ControlModifier)
    s |= qb::scCtrl;
  if (mods & Qt::AltModifier)
    s |= qb::scAlt;
  if (mods & Qt::MetaModifier)
    s |= qb::scWin;
  return s;
}

qb::TShortCut FromKeySequence(const QKeySequence& sequence) {
  return sequence.isEmpty() ? 0 : FromKeyCombination(sequence[0]);
}

QKeySequence ToKeySequence(qb::TShortCut shortcut) {
  const int key = QtKey(static_cast<int>(shortcut & 0xFF));
  if (key == 0)
    return {};
  int mods = 0;
  if (shortcut & qb::scShift)
    mods |= Qt::ShiftModifier;
  if (shortcut & qb::scCtrl)
    mods |= Qt::ControlModifier;
  if (shortcut & qb::scAlt)
    mods |= Qt::AltModifier;
  if (shortcut & qb::scWin)
    mods |= Qt::MetaModifier;
  // The key may already carry KeypadModifier; the other modifier bits are joined to it.
  return QKeySequence(key | mods);
}

} // namespace qapp
