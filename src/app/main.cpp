// quorbel: the desktop program. One instance per executable and user; a second start brings the
// running window to the front and ends.
#include "app/SingleInstance.h"
#include "app/start.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/MessageBoxes.h"
#include "platform/base/public_unit.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quorbel"));
  QApplication::setApplicationVersion(QStringLiteral(QUORBEL_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorbel"));
  // Outside a desktop session no icon theme is named; the common one has every icon we use.
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  Q_INIT_RESOURCE(quorbel);
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("quorbel"), QIcon(QStringLiteral(":/quorbel/quorbel.svg"))));

  qapp::TSingleInstance instance(
      qapp::TSingleInstance::NameFor(QApplication::applicationFilePath(), static_cast<unsigned>(getuid())));
  try {
    if (!instance.Claim())
      return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorbel: %s\n", e.what());
    QMessageBox::critical(nullptr, QStringLiteral("Quorbel"), QString::fromStdString(e.what()));
    return 1;
  }

  qapp::TQtMessageBoxes boxes;
  qapp::TQtFileDialogs dialogs;
  qapp::TMainFormSetup setup;
  try {
    setup.dataDir = qb::DataDir();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Quorbel"), QString::fromStdString(e.what()));
    return 1;
  }
  setup.arguments = QApplication::arguments().mid(1);
  setup.boxes = &boxes;
  setup.dialogs = &dialogs;
  qapp::TMainForm form(std::move(setup));
  QObject::connect(&instance, &qapp::TSingleInstance::RaiseRequested, &form, &qapp::TMainForm::BringToFront);
  form.show();
  return app.exec();
}
