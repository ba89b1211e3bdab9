#pragma once
// The conversion service as the desktop program and the command line use it: one converter (with
// its engine) per format, created on first use and kept for the session, so the Single File tab
// and the batch share engines and their preferences.
#include "convert/Batch.h"

#include <map>
#include <memory>

namespace qconv {

class TConversionSession {
public:
  // The format's converter, created on first use. Throws std::runtime_error when the build has none.
  TFormatConverter& Converter(TFormat format);
  bool HasConverterFor(TFormat format) const { return converters_.count(format) != 0; }

  // One input to a named output (the Single File tab's conversion).
  TFileResult ConvertFile(TFormat format, const fs::path& input, const fs::path& output,
                          TConversionContext ctx);
  // The batch run with the session's converter of the format.
  TBatchResult RunBatch(TFormat format, const std::vector<std::string>& entries, TConversionContext ctx,
                        const TBatchOptions& options = {});

private:
  std::map<TFormat, std::unique_ptr<TFormatConverter>> converters_;
};

// The format Convert runs: "Default Export Format" of the data folder's Options.ini (any value
// outside the table and a missing file give HTML).
TFormat DefaultExportFormat(const fs::path& dataDir);

} // namespace qconv
