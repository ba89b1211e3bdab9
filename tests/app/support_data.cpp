/*
 * Makes a private data folder on disk first and then a main window that reads from it, so a test
 * can change files there without touching the build's own data.
 */
#include "support_data.h"

#include <QApplication>
#include <QTest>
#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qtestapp {

TDataCopy::TDataCopy(bool withScheme) {
  static std::atomic<int> serial{0};
  const char* tmp = std::getenv("QUORBEL_TEST_TMP");
  const fs::path root = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
  // The process id separates test programs running at once and the counter separates copies within
  // one: process 4321 makes app-4321-0, then app-4321-1.
  dir_ = root / ("app-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", dir_, fs::copy_options::recursive);
  if (!withScheme)
    fs::remove(dir_ / "html.sch");
  for (const char* settings : {"Options.ini", "HotKeys.ini", "Layout.ini"})
    fs::remove(dir_ / settings);
}

TDataCopy::~TDataCopy() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  fs::remove_all(dir_, ec);
}

QString TDataCopy::Write(const std::string& name, const std::string& bytes) const {
  const fs::path p = fs::path(name).is_absolute() ? fs::path(name) : dir_ / name;
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // path is returned.
  std::ofstream(p, std::ios::binary) << bytes;
  return QString::fromStdString(p.string());
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TFormFixture::TFormFixture(QStringList arguments, bool withScheme) : data(withScheme) {
  qapp::TMainFormSetup setup;
  setup.dataDir = data.Dir();
  setup.arguments = std::move(arguments);
  // The window keeps no ownership here; boxes and dialogs are declared before form and so outlive
  // it.
  setup.boxes = &boxes;
  setup.dialogs = &dialogs;
  setup.shellOpen = [this](const std::string& target) {
    opened.push_back(target);
    return true;
  };
  form = std::make_unique<qapp::TMainForm>(std::move(setup));
}

void TFormFixture::Focus(QWidget* widget) {
  if (!form->isVisible()) {
    form->show();
    QApplication::setActiveWindow(form.get());
    // On failure this returns from Focus only; the calling test carries on.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }
  widget->setFocus(Qt::OtherFocusReason);
  QTRY_VERIFY(widget->hasFocus());
}

} // namespace qtestapp
