#include "convert/Session.h"

#include "convert/Settings.h"

#include <stdexcept>

namespace qconv {

TFormatConverter& TConversionSession::Converter(TFormat format) {
  auto& slot = converters_[format];
  if (!slot) {
    slot = CreateConverter(format);
    if (!slot) {
      converters_.erase(format);
      throw std::runtime_error("no converter for " + std::string(FormatInfo(format).cliName) +
                               " in this build");
    }
  }
  return *slot;
}

TFileResult TConversionSession::ConvertFile(TFormat format, const fs::path& input, const fs::path& output,
                                            TConversionContext ctx) {
  ctx.run = TRunKind::SingleFile;
  TFormatConverter& c = Converter(format);
  c.Prepare(ctx);
  TFileResult r = c.Convert(input, output, ctx);
  std::error_code ec;
  fs::remove(WorkFolder(ctx) / "print.rtf", ec);
  return r;
}

TBatchResult TConversionSession::RunBatch(TFormat format, const std::vector<std::string>& entries,
                                          TConversionContext ctx, const TBatchOptions& options) {
  ctx.run = TRunKind::Batch;
  return qconv::RunBatch(format, entries, Converter(format), ctx, options);
}

TFormat DefaultExportFormat(const fs::path& dataDir) {
  return FormatByDefaultExportCode(LoadOptions(dataDir).DefaultExportFormat);
}

} // namespace qconv
