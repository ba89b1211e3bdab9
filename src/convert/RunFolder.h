#pragma once
// The work folder of one run: a folder of its own under the data folder's "Printer" (made by
// mkdtemp, mode 0700), so that runs started at the same time, also from other PID namespaces,
// never share work files or the formatter's report. It is removed when the run ends, and when the
// run is killed a watcher process removes it once the run and its workers are gone; folders left by
// runs that could not be watched are removed by the next run. A data folder that cannot be written
// (a read-only install) gives a private folder under $TMPDIR instead: the settings only need
// reading.
#include <filesystem>

namespace qconv {

class TRunWorkFolder {
public:
  // Throws std::runtime_error when neither place can hold it.
  explicit TRunWorkFolder(const std::filesystem::path& dataDir);
  ~TRunWorkFolder();
  TRunWorkFolder(const TRunWorkFolder&) = delete;
  TRunWorkFolder& operator=(const TRunWorkFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path dir_;
  int lock_ = -1; // held by the run and its workers for as long as any of them lives
};

} // namespace qconv
