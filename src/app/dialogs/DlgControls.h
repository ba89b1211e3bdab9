#pragma once
// Pieces the setup dialogs share: character filters for edits, the colour swatch, number parsing
// in the C locale with the platform's conversion messages, list boxes that carry enumeration
// values, and conversions between the engine's colours and pictures and Qt's.
#include "app/widgets/QtColor.h"
#include "docengine/gtClasses.h"
#include "platform/base/Color.h"
#include "platform/gfx/Bitmap.h"

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QString>
#include <QValidator>

#include <functional>
#include <optional>
#include <span>

class QCheckBox;
class QLineEdit;

namespace qapp {

// Keeps only the allowed characters of whatever reaches the edit, typed or pasted; with
// `onePoint` a second "." is dropped as well.
class TCharFilterValidator : public QValidator {
public:
  TCharFilterValidator(QString allowed, bool onePoint, QObject* parent);
  State validate(QString& input, int& pos) const override;

private:
  QString allowed_;
  bool onePoint_;
};
// Filters of the dialogs' edits.
void FilterPageRange(QLineEdit* edit); // digits, "," and "-"
void FilterSigned(QLineEdit* edit);    // digits and "-"
void FilterDigits(QLineEdit* edit);    // digits
void FilterNumber(QLineEdit* edit);    // digits and one "."

class TMessageBoxes;

// What the dialogs ask of the desktop: a colour, a picture file, the message boxes of their
// notices. Tests replace them.
struct TDialogHooks {
  std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)> chooseColor;
  std::function<QString(QWidget* parent)> openPicture; // empty: cancelled
  TMessageBoxes* messages = nullptr;
};
TDialogHooks& DialogHooks();
// The error box of a refused value or an engine's refusal.
void ShowDialogError(QWidget* parent, const QString& text);

// A framed colour box; a left click (released where it was pressed) opens the colour dialog.
class TColorSwatch : public QFrame {
  Q_OBJECT
public:
  explicit TColorSwatch(QWidget* parent = nullptr);
  qb::TColor Color() const { return color_; }
  void SetColor(qb::TColor c);
  void Choose(); // the colour dialog, preset to the swatch colour

signals:
  void ColorChanged();

protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  qb::TColor color_ = qb::clWhite;
  QPoint pressedAt_{-1, -1};
};

// Numbers as the platform converts them: trimmed, C locale, the whole text.
std::optional<int> ParseInt(const QString& text);
std::optional<double> ParseFloat(const QString& text);
QString IntText(long long v);
// The shortest text that reads back the same value of its own type, "." as separator.
QString FloatText(double v);
QString FloatText(float v);

// A value read from an edit, or the platform's conversion message for it.
struct TParsed {
  double value = 0;
  QString error;
  bool ok() const { return error.isEmpty(); }
};
TParsed ReadInteger(const QLineEdit* edit, long long min, long long max);
TParsed ReadFloat(const QLineEdit* edit);

// Controls named as the dialogs name them (tests find them by name), captions from the table.
inline QString Caption(const char* s) {
  return QString::fromLatin1(s);
}
QLineEdit* NewEdit(QWidget* parent, const char* name);
QCheckBox* NewCheck(QWidget* parent, const char* caption, const char* name);
QComboBox* NewList(QWidget* parent, const char* name, std::span<const char* const> names = {});

// Drop-down lists whose entries carry their enumeration value as item data.
void FillCombo(QComboBox* box, std::span<const char* const> names); // value = position
int ComboValue(const QComboBox* box);                               // -1 without a selection
void SelectValue(QComboBox* box, int value);                        // the entry carrying `value`
void RemoveValue(QComboBox* box, int value);

QImage ToQImage(const qb::TgtGraphic& g);
std::shared_ptr<qb::TgtGraphic> GraphicFromImage(const QImage& image);

} // namespace qapp
