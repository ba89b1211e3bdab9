#pragma once
// A batch run: every listed file converted by one format's converter into a file beside it, in list
// order, with a stop flag seen between files and one after-batch step over the outputs.
#include "convert/Converter.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qconv {

struct TBatchOptions {
  // The desktop batch: an error ends the run (files converted before it stay). The command line
  // goes on with the next file.
  bool stopOnError = true;
  // The desktop batch skips listed files that no longer exist without a word; the command line
  // reports them as failed.
  bool missingFails = false;
  // Output name for an input; OutputNameFor by default.
  std::function<fs::path(const fs::path& input)> outputName;
  // Set from outside (the Stop button, Ctrl+C); looked at between files.
  const std::atomic<bool>* stop = nullptr;
  // The file about to be converted and the number shown in the counter (entries numbered from 1,
  // missing ones included).
  std::function<void(const fs::path& current, int count)> progress;
};

struct TBatchResult {
  std::vector<TFileResult> files; // one per listed entry that was looked at, in list order
  int count = 0;                  // the counter at the end
  bool stopped = false;
  std::optional<std::string> error; // the error that ended the run
  std::vector<std::string> notices; // from the after-batch step
};

// Entries are trimmed; an entry naming no existing file is skipped (or failed, see above).
TBatchResult RunBatch(TFormat format, const std::vector<std::string>& entries, TFormatConverter& converter,
                      const TConversionContext& ctx, const TBatchOptions& options = {});

// Leading and trailing spaces and control characters removed, as list entries are trimmed.
std::string TrimEntry(std::string_view entry);

} // namespace qconv
