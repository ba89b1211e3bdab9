/*
 * Shows an action's caption as a coloured link on toolbars and in menus and acts on a left click.
 * The controls read caption, colour and underline from the item each time they measure or paint,
 * so a change only needs a new layout and repaint, requested by RepaintControls or by the changed
 * signal. A click goes from the control back to the item's Click, which decides what to run.
 */
#include "app/widgets/myBarHyperLink.h"

#include "platform/base/Process.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QToolBar>

namespace qapp {

TmyBarHyperLink::TmyBarHyperLink(QObject* parent) : QWidgetAction(parent) {
  Opener = [](const std::string& target) { return qb::ShellOpen(target); };
}

void TmyBarHyperLink::SetColor(const QColor& color) {
  color_ = color;
  RepaintControls();
}

void TmyBarHyperLink::SetUnderline(bool underline) {
  underline_ = underline;
  RepaintControls();
}

void TmyBarHyperLink::RepaintControls() {
  for (QWidget* w : createdWidgets()) {
    w->updateGeometry();
    w->update();
  }
}

// OnClick replaces everything below it, the action's triggered signal included. Otherwise the
// action is triggered first, so a directly connected handler can still set the URL that is opened
// afterwards.
void TmyBarHyperLink::Click() {
  if (OnClick) {
    OnClick();
    return;
  }
  trigger();
  if (!url_.isEmpty() && Opener)
    Opener(url_.toStdString());
}

QWidget* TmyBarHyperLink::createWidget(QWidget* parent) {
  return new TmyBarHyperLinkControl(this, qobject_cast<QMenu*>(parent) != nullptr, parent);
}

TmyBarHyperLinkControl::TmyBarHyperLinkControl(TmyBarHyperLink* item, bool inMenu, QWidget* parent)
    : QWidget(parent), item_(item), inMenu_(inMenu) {
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  connect(item, &QAction::changed, this, [this] {
    setEnabled(item_->isEnabled());
    updateGeometry();
    update();
  });
  setEnabled(item->isEnabled());
}

QString TmyBarHyperLinkControl::Caption() const {
  return QString(item_->text()).remove('&');
}

QFont TmyBarHyperLinkControl::CaptionFont() const {
  QFont f = font();
  f.setUnderline(item_->Underline());
  return f;
}

bool TmyBarHyperLinkControl::Vertical() const {
  auto* bar = qobject_cast<QToolBar*>(parentWidget());
  return bar && bar->orientation() == Qt::Vertical;
}

QSize TmyBarHyperLinkControl::sizeHint() const {
  const QFontMetrics fm(CaptionFont());
  const int text = fm.horizontalAdvance(Caption());
  int width = 0;
  int height = 0;
  if (inMenu_) {
    // The menu's text offset on both sides, as its own items have.
    const int offset = style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this) +
                       style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    width = text + 2 * offset + 6 + (item_->isCheckable() ? 9 : 0);
    height = fm.height() + 2 * style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this) + 4;
  } else {
    // pointSize is -1 for a font sized in pixels; the padding is then 1.
    width = text + qMax(1, font().pointSize());
    const auto* bar = qobject_cast<QToolBar*>(parentWidget());
    height = bar ? qMax(bar->iconSize().height() + 6, fm.height() + 4) : fm.height() + 4;
  }
  // Both sizes were worked out for horizontal text, so a vertical toolbar swaps them: 90 by 22
  // becomes 22 by 90.
  return Vertical() ? QSize(height, width) : QSize(width, height);
}

void TmyBarHyperLinkControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().brush(backgroundRole()));
  p.setFont(CaptionFont());
  QRect r = rect();
  if (Vertical()) {
    // Moves the origin to the top right corner and turns it clockwise, so the text runs downwards.
    // In a control 22 wide and 90 high, the text's start (0, 0) lands at (22, 0) and its end (90,
    // 0) at (22, 90), which is why the rectangle has its sides swapped.
    p.translate(width(), 0);
    p.rotate(90);
    r = QRect(0, 0, height(), width());
  }
  const int align = (inMenu_ ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextSingleLine;
  if (inMenu_)
    r.adjust(style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this) + 3, 0, 0, 0);
  if (isEnabled()) {
    p.setPen(item_->Color());
    p.drawText(r, align, Caption());
    return;
  }
  // Embossed: the highlight one pixel down and right, the shadow in place.
  p.setPen(palette().color(QPalette::Light));
  // The highlight goes first so that the shadow lies over it where the two overlap.
  p.drawText(r.translated(1, 1), align, Caption());
  p.setPen(palette().color(QPalette::Dark));
  p.drawText(r, align, Caption());
}

void TmyBarHyperLinkControl::mouseReleaseEvent(QMouseEvent* e) {
  // Releasing the button outside the control drops the click, as on an ordinary button.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled())
    item_->Click();
}

void TmyBarHyperLinkControl::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  if (!item_->statusTip().isEmpty())
    item_->showStatusText(this);
}

} // namespace qapp
