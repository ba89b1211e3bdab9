/*
 * Keeps one text and one mask character in a toolbar item and mirrors both in the line edits made
 * for it. Typing in an edit calls the item's SetText, which stores the text and hands it to the
 * others; SetPasswordChar spreads the character the same way.
 */
#include "app/widgets/myBarPasswordEdit.h"

#include <QProxyStyle>

namespace qapp {

namespace {

// The line edit's mask character comes from its style.
class TPasswordStyle : public QProxyStyle {
public:
  explicit TPasswordStyle(QChar c) : c_(c) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter)
      return c_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

private:
  QChar c_;
};

} // namespace

TmyBarPasswordEditControl::TmyBarPasswordEditControl(TmyBarPasswordEdit* item, QWidget* parent)
    : QLineEdit(parent) {
  setTextMargins(2, 0, 2, 0);
  setText(item->Text());
  SetPasswordChar(item->PasswordChar());
  // textEdited is emitted for the user's changes but not for setText, so updates from the item
  // don't come back as new edits.
  connect(this, &QLineEdit::textEdited, item, &TmyBarPasswordEdit::SetText);
}

void TmyBarPasswordEditControl::SetPasswordChar(QChar c) {
  char_ = c;
  if (c.isNull()) {
    setEchoMode(QLineEdit::Normal);
    setStyle(nullptr);
  } else {
    auto* style = new TPasswordStyle(c);
    // setStyle does not take ownership; as a child, the style is deleted with the edit.
    style->setParent(this);
    setStyle(style);
    setEchoMode(QLineEdit::Password);
  }
  update();
}

TmyBarPasswordEdit::TmyBarPasswordEdit(QObject* parent) : QWidgetAction(parent) {}

void TmyBarPasswordEdit::SetPasswordChar(QChar c) {
  char_ = c;
  for (QWidget* w : createdWidgets())
    if (auto* edit = qobject_cast<TmyBarPasswordEditControl*>(w))
      edit->SetPasswordChar(c);
}

void TmyBarPasswordEdit::SetText(const QString& text) {
  text_ = text;
  // The edit being typed in already holds the text and is skipped, since setText would move its
  // cursor to the end.
  for (QWidget* w : createdWidgets())
    if (auto* edit = qobject_cast<TmyBarPasswordEditControl*>(w); edit && edit->text() != text)
      edit->setText(text);
}

QWidget* TmyBarPasswordEdit::createWidget(QWidget* parent) {
  return new TmyBarPasswordEditControl(this, parent);
}

} // namespace qapp
