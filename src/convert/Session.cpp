/*
 * Runs each conversion of a session through one map of converters, filled on demand, so a format's
 * engine and its preferences outlive the single call. The context arrives as a copy, on which the
 * run kind is set. File and text conversions meet in Single, which prepares the converter before
 * using it, while a batch hands the converter to the batch runner. The HTML work file takes one
 * more step, the formatter, after its text conversion.
 */
#include "convert/Session.h"

#include "convert/Settings.h"

#include <stdexcept>

namespace qconv {

TFormatConverter& TConversionSession::Converter(TFormat format) {
  auto& slot = converters_[format];
  if (!slot) {
    slot = CreateConverter(format);
    if (!slot) {
      // The lookup above has already inserted an empty slot. Left there, it would make
      // HasConverterFor report true and Engine dereference a null pointer.
      converters_.erase(format);
      throw std::runtime_error("no converter for " + std::string(FormatInfo(format).cliName) +
                               " in this build");
    }
  }
  return *slot;
}

qb::TgtCustomDocumentEngine* TConversionSession::Engine(TFormat format) {
  // Uses find, since operator[] would add an empty entry just by asking.
  auto it = converters_.find(format);
  return it == converters_.end() ? nullptr : it->second->DocumentEngine();
}

TFileResult TConversionSession::ConvertFile(TFormat format, const fs::path& input, const fs::path& output,
                                            TConversionContext ctx) {
  return Single(format, ctx, [&](TFormatConverter& c, const TConversionContext& single) {
    return c.Convert(input, output, single);
  });
}

TFileResult TConversionSession::ConvertText(TFormat format, const TTextInput& text, const fs::path& output,
                                            TConversionContext ctx) {
  return Single(format, ctx, [&](TFormatConverter& c, const TConversionContext& single) {
    return c.ConvertText(text, output, single);
  });
}

TFileResult TConversionSession::Single(
    TFormat format, TConversionContext& ctx,
    const std::function<TFileResult(TFormatConverter&, const TConversionContext&)>& convert) {
  ctx.run = TRunKind::SingleFile;
  TFormatConverter& c = Converter(format);
  c.Prepare(ctx);
  TFileResult r = convert(c, ctx);
  std::error_code ec;
  // The error_code overload keeps a missing work file, or one that cannot be removed, from turning
  // a finished conversion into an exception.
  fs::remove(WorkFolder(ctx) / "print.rtf", ec);
  return r;
}

TConversionSession::THtmlWorkFile TConversionSession::ConvertTextToWorkFile(const TTextInput& text,
                                                                            TConversionContext ctx) {
  const fs::path html = HtmlWorkFile(ctx.dataDir);
  THtmlWorkFile r;
  r.file = ConvertText(TFormat::HTML, text, html, ctx);
  // A skipped or failed conversion may leave an older "tdy.html" behind, which must not be
  // formatted as this result. The wait is computed only now because it grows with the size of the
  // written file.
  if (r.file.outcome == TOutcome::Converted)
    r.formatter = RunFormatterOnWorkFile(ctx.dataDir, FormatterWait({html}, ctx));
  return r;
}

TBatchResult TConversionSession::RunBatch(TFormat format, const std::vector<std::string>& entries,
                                          TConversionContext ctx, const TBatchOptions& options) {
  ctx.run = TRunKind::Batch;
  // Unqualified, the name would find this member instead of the free function.
  return qconv::RunBatch(format, entries, Converter(format), ctx, options);
}

fs::path HtmlWorkFile(const fs::path& dataDir) {
  return dataDir / "tdy.html";
}

TFormat DefaultExportFormat(const fs::path& dataDir) {
  return FormatByDefaultExportCode(LoadOptions(dataDir).DefaultExportFormat);
}

} // namespace qconv
