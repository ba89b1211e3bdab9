/*
 * Builds a frame whose vertical layout starts with a bold label in the highlight colours, with
 * further widgets stacked below it.
 */
#include "app/widgets/TitledPanel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qapp {

TTitledPanel::TTitledPanel(const QString& title, const QString& caption, QWidget* parent)
    : QFrame(parent), title_(new QLabel(title, this)), layout_(new QVBoxLayout(this)) {
  setFrameShape(QFrame::StyledPanel);
  setAccessibleName(caption);
  title_->setObjectName(QStringLiteral("PanelTitle"));
  // Without this the label would not paint the background role set next.
  title_->setAutoFillBackground(true);
  title_->setBackgroundRole(QPalette::Highlight);
  title_->setForegroundRole(QPalette::HighlightedText);
  QFont f = title_->font();
  f.setBold(true);
  title_->setFont(f);
  title_->setContentsMargins(6, 3, 6, 3);
  // No margins or spacing, so the title bar reaches the frame's edges and touches the content.
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(title_);
}

QString TTitledPanel::Title() const {
  return title_->text();
}

void TTitledPanel::AddContent(QWidget* widget, int stretch) {
  layout_->addWidget(widget, stretch);
}

} // namespace qapp
