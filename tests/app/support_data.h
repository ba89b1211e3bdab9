#pragma once
// Shared by the window tests: a scratch copy of the built data folder, removed with the object, and
// a main window wired to the message-box and dialog doubles.
#include "app/start.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/MessageBoxes.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qtestapp {

class TDataCopy {
public:
  // A copy of the build's data folder; withScheme false leaves "html.sch" out.
  explicit TDataCopy(bool withScheme = true);
  ~TDataCopy();
  TDataCopy(const TDataCopy&) = delete;
  TDataCopy& operator=(const TDataCopy&) = delete;
  const std::filesystem::path& Dir() const { return dir_; }
  // Writes a file below the folder (or anywhere, for an absolute name) and returns its path.
  QString Write(const std::string& name, const std::string& bytes) const;

private:
  std::filesystem::path dir_;
};

std::string ReadAll(const std::filesystem::path& file);

struct TFormFixture {
  explicit TFormFixture(QStringList arguments = {}, bool withScheme = true);
  TDataCopy data;
  qapp::TRecordingMessageBoxes boxes;
  qapp::TScriptedFileDialogs dialogs;
  std::vector<std::string> opened; // what the window asked the desktop to open
  std::unique_ptr<qapp::TMainForm> form;
  // Shows the window, makes it active and gives the widget the focus.
  void Focus(QWidget* widget);
};

} // namespace qtestapp
