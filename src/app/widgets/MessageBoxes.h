#pragma once
// Every question and notice of the program goes through TMessageBoxes, with the caption, text,
// icon, buttons and default button the command asks for. The window uses TQtMessageBoxes; tests use
// TRecordingMessageBoxes, which records each box and answers as the test says.
#include <QMessageBox>
#include <QString>
#include <deque>
#include <vector>

namespace qapp {

struct TMessage {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::Information;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

class TMessageBoxes {
public:
  virtual ~TMessageBoxes() = default;
  // Shows the box modally and returns the button chosen (Escape gives Cancel or No when offered).
  virtual QMessageBox::StandardButton Show(QWidget* parent, const TMessage& message) = 0;

  void Inform(QWidget* parent, const QString& caption, const QString& text);
  QMessageBox::StandardButton Ask(QWidget* parent, const QString& caption, const QString& text,
                                  QMessageBox::StandardButtons buttons,
                                  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  // The error box of a command that failed: the program's title as caption, the failure's message.
  void Error(QWidget* parent, const QString& text);
};

class TQtMessageBoxes : public TMessageBoxes {
public:
  QMessageBox::StandardButton Show(QWidget* parent, const TMessage& message) override;
};

class TRecordingMessageBoxes : public TMessageBoxes {
public:
  // The answers to give, in order; with none left a box answers with its default button (or its
  // first button when it has none).
  void Answer(QMessageBox::StandardButton button) { answers_.push_back(button); }
  const std::vector<TMessage>& Shown() const { return shown_; }
  // Captions of the boxes shown, in order (what most tests compare).
  QStringList Captions() const;
  void Clear();
  std::size_t AnswersLeft() const { return answers_.size(); }

  QMessageBox::StandardButton Show(QWidget* parent, const TMessage& message) override;

private:
  std::deque<QMessageBox::StandardButton> answers_;
  std::vector<TMessage> shown_;
};

} // namespace qapp
