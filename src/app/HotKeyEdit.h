#pragma once
// A hot-key box: shows one shortcut value and takes the next chord pressed in it (modifiers plus
// one key; the Windows key is not offered). Backspace or Delete alone empties it; Tab, Shift+Tab
// and Esc keep their usual meaning.
#include "platform/base/HotKeys.h"

#include <QLineEdit>

namespace qapp {

class THotKeyEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit THotKeyEdit(QWidget* parent = nullptr);
  qb::TShortCut Value() const { return value_; }
  void SetValue(qb::TShortCut value);

signals:
  void valueChanged(qb::TShortCut value);

protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;

private:
  qb::TShortCut value_ = 0;
};

} // namespace qapp
