#pragma once
// The window's place in the system tray: Minimize To SystemTray and minimizing hide the window
// behind a tray icon, a click or double-click on the icon brings it back. Where the desktop has no
// tray the window minimizes normally instead, so it can always be brought back.
#include <QObject>

class QMainWindow;
class QSystemTrayIcon;

namespace qapp {

class TTray : public QObject {
  Q_OBJECT
public:
  explicit TTray(QMainWindow* window);
  ~TTray() override;

  // Whether the desktop shows a tray now (it may come and go).
  bool Available() const;
  bool IconVisible() const;
  // Shows the icon and hides the window with its taskbar button; minimizes without a tray.
  void MinimizeToTray();
  // Hides the icon and shows the window again.
  void RestoreFromTray();
  // Brings the window back (restored, shown, in front); the icon stays as it is.
  void ShowMainWindow();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QMainWindow* window_;
  QSystemTrayIcon* icon_;
  bool hiding_ = false;
};

} // namespace qapp
