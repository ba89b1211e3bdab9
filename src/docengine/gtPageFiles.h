#pragma once
// The page files of one document, made and written on worker threads. Each file is created by the
// caller in page order, so names and the document's list of files are those of a serial run; a
// worker makes the page's bytes (plays, encodes or just holds them) and fills the file. A few pages
// per thread wait or run at once, so memory stays bounded whatever the document's length.
#include "platform/base/WorkPool.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace qb {

class TgtPageFiles {
public:
  // threads 0: one per core.
  explicit TgtPageFiles(int threads);

  // Queues the page: `bytes` runs on a worker and its result goes into `file`. A file not written
  // whole raises EFileCreateError naming it, from this call or a later one, or from Finish.
  void Write(std::unique_ptr<std::ostream> file, std::string name, std::function<std::string()> bytes);
  // Waits for every page given; rethrows the earliest page's failure.
  void Finish() { pool_.Finish(); }
  // Drops the pages not yet started and waits for the running ones.
  void Cancel() { pool_.Cancel(); }

private:
  TWorkPool pool_;
};

} // namespace qb
