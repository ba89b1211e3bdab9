#include "app/HotKeyEdit.h"

#include "app/KeyMap.h"

#include <QKeyEvent>

namespace qapp {

THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true); // typed text never lands here: keys are taken as a chord
  setPlaceholderText(QStringLiteral("None"));
  setContextMenuPolicy(Qt::NoContextMenu);
  SetValue(0);
}

void THotKeyEdit::SetValue(qb::TShortCut value) {
  value_ = value & ~qb::scWin;
  const std::string text = qb::ShortCutToText(value_);
  setText(QString::fromStdString(text));
  emit valueChanged(value_);
}

namespace {

// Tab and Shift+Tab move on and plain Esc closes the dialog, as in any other box.
bool Navigates(const QKeyEvent* k) {
  const Qt::KeyboardModifiers mods = k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
  return (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape) && mods == 0;
}

} // namespace

bool THotKeyEdit::event(QEvent* e) {
  // The window's and the dialog's own keys are chords here too.
  if (e->type() == QEvent::ShortcutOverride && !Navigates(static_cast<QKeyEvent*>(e))) {
    e->accept();
    return true;
  }
  return QLineEdit::event(e);
}

void THotKeyEdit::keyPressEvent(QKeyEvent* e) {
  if (Navigates(e)) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  const int key = e->key();
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::MetaModifier;
  switch (key) {
  case Qt::Key_Shift:
  case Qt::Key_Control:
  case Qt::Key_Alt:
  case Qt::Key_Meta:
  case Qt::Key_Super_L:
  case Qt::Key_Super_R:
  case Qt::Key_AltGr:
  case Qt::Key_unknown:
    return; // a chord is not finished by a modifier
  default:
    break;
  }
  if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && (mods & ~Qt::KeypadModifier) == 0) {
    SetValue(0);
    return;
  }
  const qb::TShortCut value = FromKeyCombination(QKeyCombination(mods, Qt::Key(key)));
  if (value != 0)
    SetValue(value);
}

} // namespace qapp
