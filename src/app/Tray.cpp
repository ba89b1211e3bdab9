#include "app/Tray.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace qapp {

TTray::TTray(QMainWindow* window) : QObject(window), window_(window), icon_(new QSystemTrayIcon(this)) {
  icon_->setObjectName(QStringLiteral("TrayIcon"));
  icon_->setIcon(QApplication::windowIcon());
  icon_->setToolTip(QStringLiteral("Quorbel"));
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
      RestoreFromTray();
  });
  window_->installEventFilter(this);
}

TTray::~TTray() {
  window_->removeEventFilter(this);
}

bool TTray::Available() const {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTray::IconVisible() const {
  return icon_->isVisible();
}

void TTray::MinimizeToTray() {
  if (!Available()) {
    // No tray to come back from: a hidden window would be lost.
    window_->showMinimized();
    return;
  }
  if (icon_->icon().isNull())
    icon_->setIcon(QApplication::windowIcon());
  icon_->show();
  hiding_ = true;
  window_->hide();
  hiding_ = false;
}

void TTray::RestoreFromTray() {
  icon_->hide();
  ShowMainWindow();
}

void TTray::ShowMainWindow() {
  if (window_->isMinimized())
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  // Hidden behind Qt's back (unmapped by the window manager): map it again.
  if (window_->isVisible() && window_->windowHandle() && !window_->windowHandle()->isExposed())
    window_->hide();
  window_->show();
  window_->raise();
  window_->activateWindow();
}

bool TTray::eventFilter(QObject* watched, QEvent* event) {
  // Minimizing also goes to the tray; the hiding waits until the state change is over.
  if (watched == window_ && !hiding_ && Available() &&
      (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show) && window_->isMinimized())
    QTimer::singleShot(0, this, [this] {
      if (window_->isMinimized() && window_->isVisible())
        MinimizeToTray();
    });
  return QObject::eventFilter(watched, event);
}

} // namespace qapp
