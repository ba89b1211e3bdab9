#pragma once
// The conversion service as the desktop program and the command line use it: one converter (with
// its engine) per format, created on first use and kept for the session, so the Single File tab
// and the batch share engines and their preferences.
#include "convert/Batch.h"
#include "convert/TextConversion.h"

#include <functional>
#include <map>
#include <memory>

namespace qconv {

class TConversionSession {
public:
  // The format's converter, created on first use. Throws std::runtime_error when the build has none.
  TFormatConverter& Converter(TFormat format);
  bool HasConverterFor(TFormat format) const { return converters_.count(format) != 0; }

  // The format's document engine once a conversion of the session created it (as the command that
  // created it says, Prepare); nullptr before and for the text formats.
  qb::TgtCustomDocumentEngine* Engine(TFormat format);

  // One input to a named output (the Single File tab's conversion).
  TFileResult ConvertFile(TFormat format, const fs::path& input, const fs::path& output,
                          TConversionContext ctx);
  // An editor's text to a named output: the Single File tab's Convert To RTF and document commands.
  TFileResult ConvertText(TFormat format, const TTextInput& text, const fs::path& output,
                          TConversionContext ctx);
  // Convert To HTML of the Single File tab: the text as HTML in the data folder's "tdy.html",
  // indented in place by the formatter, whose report "err.txt" is waited for as long as the
  // formatter runs (pumping ctx.pump) and then deleted.
  struct THtmlWorkFile {
    TFileResult file;            // the HTML written (outputs: "tdy.html")
    TFormatterOutcome formatter; // reported: the formatter ran and "tdy.html" is its result
  };
  THtmlWorkFile ConvertTextToWorkFile(const TTextInput& text, TConversionContext ctx);
  // The batch run with the session's converter of the format.
  TBatchResult RunBatch(TFormat format, const std::vector<std::string>& entries, TConversionContext ctx,
                        const TBatchOptions& options = {});

private:
  // A Single File tab conversion: the engine prepared as that command creates it, the work file
  // removed after.
  TFileResult Single(TFormat format, TConversionContext& ctx,
                     const std::function<TFileResult(TFormatConverter&, const TConversionContext&)>& convert);

  std::map<TFormat, std::unique_ptr<TFormatConverter>> converters_;
};

// The Single File tab's HTML work file "tdy.html" of a data folder.
fs::path HtmlWorkFile(const fs::path& dataDir);

// The format Convert runs: "Default Export Format" of the data folder's Options.ini (any value
// outside the table and a missing file give HTML).
TFormat DefaultExportFormat(const fs::path& dataDir);

} // namespace qconv
