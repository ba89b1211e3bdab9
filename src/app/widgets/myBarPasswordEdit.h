#pragma once
// A toolbar edit item that masks its text with PasswordChar (none by default: the text shows).
// Every edit it has on screen takes a new character at once.
#include <QLineEdit>
#include <QWidgetAction>

namespace qapp {

class TmyBarPasswordEdit;

class TmyBarPasswordEditControl : public QLineEdit {
  Q_OBJECT
public:
  TmyBarPasswordEditControl(TmyBarPasswordEdit* item, QWidget* parent);
  void SetPasswordChar(QChar c);
  QChar PasswordChar() const { return char_; }

private:
  QChar char_;
};

class TmyBarPasswordEdit : public QWidgetAction {
  Q_OBJECT
public:
  explicit TmyBarPasswordEdit(QObject* parent = nullptr);

  QChar PasswordChar() const { return char_; } // a null QChar: none
  void SetPasswordChar(QChar c);
  QString Text() const { return text_; }
  void SetText(const QString& text);

protected:
  QWidget* createWidget(QWidget* parent) override;

private:
  QChar char_;
  QString text_;
};

} // namespace qapp
