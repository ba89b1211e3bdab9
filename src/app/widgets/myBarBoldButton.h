#pragma once
// A toolbar button whose caption is drawn in bold ("Con&vert", "&Indent", "&Print"). The item is
// a QWidgetAction; each toolbar it is placed on gets its own TmyBarBoldButtonControl, which runs
// the item's command, shows its drop-down menu and follows the command's enabled state.
#include <QPointer>
#include <QToolButton>
#include <QWidgetAction>

class QMenu;

namespace qapp {

class TmyBarBoldButtonControl : public QToolButton {
  Q_OBJECT
public:
  TmyBarBoldButtonControl(const QString& caption, QAction* command, QMenu* dropDown, QWidget* parent);

private:
  void FollowCommand();
  QPointer<QAction> command_;
};

class TmyBarBoldButton : public QWidgetAction {
  Q_OBJECT
public:
  // caption may differ from the command's ("&Print" runs Print Preview); dropDown may be null.
  TmyBarBoldButton(const QString& caption, QAction* command, QMenu* dropDown, QObject* parent);
  QAction* Command() const { return command_; }

protected:
  QWidget* createWidget(QWidget* parent) override;

private:
  QString caption_;
  QPointer<QAction> command_;
  QPointer<QMenu> dropDown_;
};

// A copy of font with weight 700.
QFont BoldFont(const QFont& font);

} // namespace qapp
