#pragma once
// The highlighted-text conversions: a text file loaded into the text buffer and saved as HTML or
// RTF beside it; HTML then goes once through the formatter for the whole batch.
#include "convert/CaptureDOS.h"
#include "convert/Converter.h"
#include "export/TextBuffer.h"

#include <memory>
#include <string>
#include <vector>

namespace qconv {

struct TLoadedInput {
  std::unique_ptr<qb::TTextBuffer> buffer;
  std::string warning; // characters the code page lacks and spoilt UTF-8, with their lines; empty when none
};

// Loads an input as every conversion does (the empty scheme's single "Default" block). The warning
// also goes to ctx.warn. Throws qb::EFileError naming the file.
TLoadedInput LoadInput(const fs::path& input, const TConversionContext& ctx);

class THTMLConverter : public TFormatConverter {
public:
  TFileResult Convert(const fs::path& input, const fs::path& output, const TConversionContext& ctx) override;
  // One formatter run over all outputs.
  std::vector<std::string> AfterBatch(const std::vector<fs::path>& existingOutputs,
                                      const TConversionContext& ctx) override;
};

class TRTFConverter : public TFormatConverter {
public:
  TFileResult Convert(const fs::path& input, const fs::path& output, const TConversionContext& ctx) override;
};

// Runs the data folder's formatter over the files (the batch command line) and waits for it to
// end, at most as long as the runner waits; then deletes its report "err.txt". Returns what the
// user must hear: a formatter that is missing, failed, or still runs, each leaving the HTML as it
// was written.
std::vector<std::string> RunFormatter(const fs::path& dataDir, const std::vector<fs::path>& files,
                                      const TCaptureOptions& options = {});
// The same for the single-file work file "tdy.html" of the data folder.
// The wait for formatting these files: the usual rounds plus perMB for each whole megabyte of them.
TCaptureOptions FormatterWait(const std::vector<fs::path>& files, std::chrono::milliseconds perMB);
std::vector<std::string> RunFormatterOnWorkFile(const fs::path& dataDir, const TCaptureOptions& options = {});

} // namespace qconv
