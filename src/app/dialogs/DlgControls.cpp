/*
 * Supplies the controls of the setup dialogs and turns their contents into values. Edits are
 * guarded twice: a validator strips unwanted characters as text arrives, and the Read functions
 * later parse the whole text into a value or a message. List boxes keep an entry's value in its
 * item data, so it survives removals that shift positions. The hooks returned by DialogHooks are
 * shared, replaceable state that the swatch and ShowDialogError look up at each use. The picture
 * functions copy pixel by pixel between engine bitmaps and QImage.
 */
#include "app/dialogs/DlgControls.h"

#include "app/dialogs/gtDlgStrings.h"
#include "app/widgets/MessageBoxes.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>

#include <charconv>
#include <cmath>
#include <string>

namespace qapp {

TCharFilterValidator::TCharFilterValidator(QString allowed, bool onePoint, QObject* parent)
    : QValidator(parent), allowed_(std::move(allowed)), onePoint_(onePoint) {}

// Rewrites the input instead of refusing it, so the result is always Acceptable, even for an empty
// text. It checks characters, not syntax: "5--3" passes the page range filter, and making sense of
// it is left to whoever parses the text.
QValidator::State TCharFilterValidator::validate(QString& input, int& pos) const {
  QString kept;
  int keptBeforeCursor = 0;
  bool point = false;
  for (int i = 0; i < input.size(); ++i) {
    const QChar c = input[i];
    bool keep = allowed_.contains(c);
    if (keep && onePoint_ && c == u'.') {
      keep = !point;
      point = true;
    }
    if (keep) {
      kept += c;
      if (i < pos)
        ++keptBeforeCursor;
    }
  }
  input = kept;
  // The cursor moves left by the number of characters dropped before it. With one point allowed,
  // "1.2.3" and the cursor at 4 become "1.23" and 3, still between the 2 and the 3.
  pos = keptBeforeCursor;
  return Acceptable;
}

namespace {
void SetFilter(QLineEdit* edit, const char* allowed, bool onePoint) {
  // The edit is the validator's parent because setValidator takes no ownership; the validator is
  // deleted with the edit.
  edit->setValidator(new TCharFilterValidator(QString::fromLatin1(allowed), onePoint, edit));
}
} // namespace

void FilterPageRange(QLineEdit* edit) {
  SetFilter(edit, "0123456789,-", false);
}
void FilterSigned(QLineEdit* edit) {
  SetFilter(edit, "0123456789-", false);
}
void FilterDigits(QLineEdit* edit) {
  SetFilter(edit, "0123456789", false);
}
void FilterNumber(QLineEdit* edit) {
  SetFilter(edit, "0123456789.", true);
}

// Both statics are built on the first call, and boxes comes first because hooks keeps its address.
// The reference is to the one shared object, so a replaced hook affects every later user until it
// is put back.
TDialogHooks& DialogHooks() {
  static TQtMessageBoxes boxes;
  static TDialogHooks hooks{[](QWidget* parent, const QColor& initial) -> std::optional<QColor> {
                              const QColor c = QColorDialog::getColor(initial, parent);
                              // Qt reports a cancelled colour dialog as an invalid colour; it
                              // becomes nullopt so that Choose leaves the swatch alone.
                              if (!c.isValid())
                                return std::nullopt;
                              return c;
                            },
                            [](QWidget* parent) {
                              return QFileDialog::getOpenFileName(
                                  parent, QString(), QString(),
                                  "Pictures (*.png *.jpg *.jpeg *.bmp);;All Files (*)");
                            },
                            &boxes};
  return hooks;
}

void ShowDialogError(QWidget* parent, const QString& text) {
  DialogHooks().messages->Error(parent, text);
}

// --- colour swatch ----------------------------------------------------------------------------

TColorSwatch::TColorSwatch(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  // Without this the frame would not paint its palette's Window colour, which is how SetColor
  // shows the colour.
  setAutoFillBackground(true);
  setFixedSize(48, 22);
  setCursor(Qt::PointingHandCursor);
  SetColor(qb::clWhite);
}

// Emits nothing, so a dialog can load a colour without triggering its own change handling;
// ColorChanged comes from Choose alone.
void TColorSwatch::SetColor(qb::TColor c) {
  color_ = c;
  QPalette p = palette();
  p.setColor(QPalette::Window, ToQColor(c));
  setPalette(p);
}

void TColorSwatch::Choose() {
  if (auto c = DialogHooks().chooseColor(this, ToQColor(color_))) {
    SetColor(FromQColor(*c));
    emit ColorChanged();
  }
}

// A press of another button stores (-1, -1), which also cancels a left press still waiting for its
// release.
void TColorSwatch::mousePressEvent(QMouseEvent* e) {
  pressedAt_ = e->button() == Qt::LeftButton ? e->position().toPoint() : QPoint(-1, -1);
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = e->button() == Qt::LeftButton && e->position().toPoint() == pressedAt_;
  // Cleared before Choose, which runs a modal dialog, so no old press position is left while that
  // dialog is open.
  pressedAt_ = QPoint(-1, -1);
  if (click)
    Choose();
}

// --- numbers ----------------------------------------------------------------------------------

namespace {
// std::from_chars ignores the locale but takes neither leading blanks nor a plus sign, hence the
// trimming and the skipped "+". An overflowing number sets ec, and trailing text leaves end short
// of last: "12abc" stops at "a" and yields nullopt, not 12.
template <class T> std::optional<T> ParseWhole(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+')
    ++first;
  T v{};
  auto [end, ec] = std::from_chars(first, last, v);
  if (s.empty() || ec != std::errc() || end != last)
    return std::nullopt;
  return v;
}
} // namespace

std::optional<int> ParseInt(const QString& text) {
  return ParseWhole<int>(text);
}

std::optional<double> ParseFloat(const QString& text) {
  auto v = ParseWhole<double>(text);
  // from_chars also reads "inf" and "nan", which are of no use as a setting.
  if (v && !std::isfinite(*v))
    return std::nullopt;
  return v;
}

QString IntText(long long v) {
  return QString::number(v);
}

namespace {
// to_chars without a precision writes the fewest digits that restore the value, far fewer than 64
// characters for a float or double, so the error code is not consulted.
template <class T> QString ShortestText(T v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, int(end - buf));
}
} // namespace

QString FloatText(double v) {
  return ShortestText(v);
}
// Kept apart from the double version because widening adds digits: 0.1f gives "0.1" here, but
// "0.10000000149011612" once converted to double.
QString FloatText(float v) {
  return ShortestText(v);
}

// Both limits are inclusive. With limits 1 and 100, "250" gives "250 is out of range (1 to 100)".
// On failure value stays 0, which may also be a valid entry, so callers must test ok() first. The
// result is a double, exact for whole numbers up to 2^53 in size.
TParsed ReadInteger(const QLineEdit* edit, long long min, long long max) {
  TParsed r;
  const auto v = ParseWhole<long long>(edit->text());
  if (!v)
    r.error = QString::fromLatin1(dlgstr::InvalidInteger).arg(edit->text());
  else if (*v < min || *v > max)
    r.error = QString("%1 is out of range (%2 to %3)").arg(edit->text().trimmed()).arg(min).arg(max);
  else
    r.value = double(*v);
  return r;
}

TParsed ReadFloat(const QLineEdit* edit) {
  TParsed r;
  if (const auto v = ParseFloat(edit->text()))
    r.value = *v;
  else
    r.error = QString::fromLatin1(dlgstr::InvalidFloat).arg(edit->text());
  return r;
}

// --- controls ---------------------------------------------------------------------------------

QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QCheckBox* NewCheck(QWidget* parent, const char* caption, const char* name) {
  auto* c = new QCheckBox(Caption(caption), parent);
  c->setObjectName(name);
  return c;
}

// Without names the list starts empty, and ComboValue reports -1 until entries are added.
QComboBox* NewList(QWidget* parent, const char* name, std::span<const char* const> names) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  if (!names.empty())
    FillCombo(c, names);
  return c;
}

// --- lists ------------------------------------------------------------------------------------

void FillCombo(QComboBox* box, std::span<const char* const> names) {
  // Refilling starts from nothing, so values removed earlier with RemoveValue come back.
  box->clear();
  for (std::size_t i = 0; i < names.size(); ++i)
    box->addItem(QString::fromLatin1(names[i]), int(i));
  box->setCurrentIndex(0);
}

// The index is tested first because missing item data converts to 0, which would look like the
// first entry's value.
int ComboValue(const QComboBox* box) {
  return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

// Looks the value up in the item data rather than using it as an index. After value 0 is removed,
// value 1 sits at index 0 and is still found. An unknown value keeps the current selection.
void SelectValue(QComboBox* box, int value) {
  const int i = box->findData(value);
  if (i >= 0)
    box->setCurrentIndex(i);
}

void RemoveValue(QComboBox* box, int value) {
  const int i = box->findData(value);
  if (i >= 0)
    box->removeItem(i);
}

// --- colours and pictures ---------------------------------------------------------------------

QImage ToQImage(const qb::TgtGraphic& g) {
  // No picture gives a null QImage, matching GraphicFromImage, which turns a null image into
  // nullptr.
  if (!g.Bitmap || g.Bitmap->Empty())
    return {};
  // Shown on white, as on a page: a picture's clear parts are not black.
  const qb::TBitmap b = qb::OpaqueOver(*g.Bitmap, qb::clWhite);
  // Format_RGB32 stores one QRgb per pixel, which is what makes the cast of each scan line below
  // valid.
  QImage img(b.Width(), b.Height(), QImage::Format_RGB32);
  for (int y = 0; y < b.Height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < b.Width(); ++x) {
      const qb::TColor c = b.Pixel(x, y);
      line[x] = qRgb(qb::GetRValue(c), qb::GetGValue(c), qb::GetBValue(c));
    }
  }
  return img;
}

std::shared_ptr<qb::TgtGraphic> GraphicFromImage(const QImage& image) {
  if (image.isNull())
    return nullptr;
  // Whatever the source format, the rows can now be read as QRgb. Transparency is lost here: the
  // resulting graphic is opaque.
  const QImage src = image.convertToFormat(QImage::Format_RGB32);
  qb::TBitmap b(src.width(), src.height());
  for (int y = 0; y < src.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    for (int x = 0; x < src.width(); ++x)
      b.SetPixel(x, y,
                 qb::RGBColor(std::uint8_t(qRed(line[x])), std::uint8_t(qGreen(line[x])),
                              std::uint8_t(qBlue(line[x]))));
  }
  return std::make_shared<qb::TgtGraphic>(qb::TgtGraphic::FromBitmap(b));
}

} // namespace qapp
