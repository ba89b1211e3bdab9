/*
 * Fills in the program's notices and questions and shows them as Qt boxes or keeps them as records
 * with prepared answers. Inform, Ask and Error differ only in the message they build; each hands
 * it to the virtual Show, so the derived class decides how it is answered. Inform and Error drop
 * the result, since OK is their only button.
 */
#include "app/widgets/MessageBoxes.h"

#include "convert/Settings.h"

namespace qapp {

void TMessageBoxes::Inform(QWidget* parent, const QString& caption, const QString& text) {
  Show(parent, {caption, text, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok});
}

QMessageBox::StandardButton TMessageBoxes::Ask(QWidget* parent, const QString& caption, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) {
  return Show(parent, {caption, text, QMessageBox::Question, buttons, defaultButton});
}

void TMessageBoxes::Error(QWidget* parent, const QString& text) {
  Show(parent, {QString::fromStdString(qconv::AppTitle()), text, QMessageBox::Critical, QMessageBox::Ok,
                QMessageBox::Ok});
}

QMessageBox::StandardButton TQtMessageBoxes::Show(QWidget* parent, const TMessage& m) {
  QMessageBox box(m.icon, m.caption, m.text, m.buttons, parent);
  // The texts use CR LF line breaks; the box wants plain ones.
  box.setText(QString(m.text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  // Keeps a text with < or & in it from being read as markup.
  box.setTextFormat(Qt::PlainText);
  if (m.defaultButton != QMessageBox::NoButton)
    box.setDefaultButton(m.defaultButton);
  const int result = box.exec();
  return static_cast<QMessageBox::StandardButton>(result);
}

QStringList TRecordingMessageBoxes::Captions() const {
  QStringList list;
  for (const TMessage& m : shown_)
    list << m.caption;
  return list;
}

void TRecordingMessageBoxes::Clear() {
  answers_.clear();
  shown_.clear();
}

// Tries the flags from the lowest bit up, so "first" means the smallest value and not the place on
// screen: Yes | No gives Yes (0x4000) before No (0x10000).
static QMessageBox::StandardButton FirstButton(QMessageBox::StandardButtons buttons) {
  for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
    if (buttons & bit)
      return static_cast<QMessageBox::StandardButton>(bit);
  return QMessageBox::NoButton;
}

QMessageBox::StandardButton TRecordingMessageBoxes::Show(QWidget*, const TMessage& m) {
  // Recorded whether the answer comes from the queue or from the fallback below.
  shown_.push_back(m);
  if (!answers_.empty()) {
    const QMessageBox::StandardButton b = answers_.front();
    answers_.pop_front();
    return b;
  }
  return m.defaultButton != QMessageBox::NoButton ? m.defaultButton : FirstButton(m.buttons);
}

} // namespace qapp
