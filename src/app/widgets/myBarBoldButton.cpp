/*
 * Makes bold-captioned buttons that act for an existing command. createWidget builds a control for
 * each place the item is put; clicking it triggers the command, and the command's changed signal
 * runs FollowCommand to copy the enabled state back. Icon and tips are read once, when the control
 * is made.
 */
#include "app/widgets/myBarBoldButton.h"

#include <QMenu>
#include <QToolBar>

namespace qapp {

QFont BoldFont(const QFont& font) {
  QFont bold(font);
  bold.setWeight(QFont::Bold);
  return bold;
}

TmyBarBoldButtonControl::TmyBarBoldButtonControl(const QString& caption, QAction* command, QMenu* dropDown,
                                                 QWidget* parent)
    : QToolButton(parent), command_(command) {
  setText(caption);
  setFont(BoldFont(parent ? parent->font() : font()));
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  if (command) {
    setIcon(command->icon());
    setToolTip(QString(caption).remove('&'));
    setStatusTip(command->statusTip());
    connect(this, &QToolButton::clicked, command, &QAction::trigger);
    connect(command, &QAction::changed, this, &TmyBarBoldButtonControl::FollowCommand);
    // The signal reports later changes only, so the present state is taken here.
    FollowCommand();
  }
  if (dropDown) {
    setMenu(dropDown);
    // With a command, the arrow opens the menu and the rest of the button runs the command;
    // without one, the whole button opens the menu.
    setPopupMode(command ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
  }
}

void TmyBarBoldButtonControl::FollowCommand() {
  if (command_)
    setEnabled(command_->isEnabled());
}

TmyBarBoldButton::TmyBarBoldButton(const QString& caption, QAction* command, QMenu* dropDown, QObject* parent)
    : QWidgetAction(parent), caption_(caption), command_(command), dropDown_(dropDown) {
  setText(caption);
  if (command)
    setStatusTip(command->statusTip());
}

QWidget* TmyBarBoldButton::createWidget(QWidget* parent) {
  auto* control = new TmyBarBoldButtonControl(caption_, command_, dropDown_, parent);
  if (auto* bar = qobject_cast<QToolBar*>(parent)) {
    // A toolbar passes its style and icon size on only to buttons it makes itself, so this control
    // copies them and follows their changes.
    control->setToolButtonStyle(bar->toolButtonStyle());
    control->setIconSize(bar->iconSize());
    connect(bar, &QToolBar::toolButtonStyleChanged, control, &QToolButton::setToolButtonStyle);
    connect(bar, &QToolBar::iconSizeChanged, control, &QToolButton::setIconSize);
  }
  return control;
}

} // namespace qapp
