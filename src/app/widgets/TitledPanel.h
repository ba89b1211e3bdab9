#pragma once
// A panel with a title bar ("» Input") above its content; the outer caption ("Single File") names
// the panel to assistive tools.
#include <QFrame>

class QLabel;
class QVBoxLayout;

namespace qapp {

class TTitledPanel : public QFrame {
  Q_OBJECT
public:
  TTitledPanel(const QString& title, const QString& caption, QWidget* parent = nullptr);
  QString Title() const;
  QString Caption() const { return accessibleName(); }
  // Adds a widget below the title and any added before; stretch as QBoxLayout takes it.
  void AddContent(QWidget* widget, int stretch = 0);

private:
  QLabel* title_;
  QVBoxLayout* layout_;
};

} // namespace qapp
