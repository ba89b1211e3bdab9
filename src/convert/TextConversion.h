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

// What a conversion reads: a file, or an editor's text (exactly one of them).
struct TSource {
  const fs::path* file = nullptr;
  const TTextInput* text = nullptr;
  // The file, or the text's title: the result's input.
  fs::path Name() const { return file ? *file : fs::path(text->title); }
};

// The option naming the text's encoding: "utf-8" (or "utf8") for Unicode text, "ansi" for the
// ANSI code page; without it Options.ini's "Unicode" decides.
inline constexpr const char* kEncodingOption = "encoding";
bool IsUtf8EncodingName(std::string_view name);
bool UnicodeText(const TConversionContext& ctx);
// An empty buffer in the run's text mode: UTF-8 text or the ANSI code page.
std::unique_ptr<qb::TTextBuffer> NewBuffer(const TConversionContext& ctx);

// Loads an input as every conversion does, highlighted as the run's options choose (Languages.h;
// plain text, the empty scheme's single "Default" block, by default). Warnings also go to ctx.warn.
// Throws qb::EFileError naming the file.
TLoadedInput LoadInput(const fs::path& input, const TConversionContext& ctx);
// The same for either source; an editor's text keeps its title as the document title.
TLoadedInput LoadInput(const TSource& source, const TConversionContext& ctx);

class THTMLConverter : public TFormatConverter {
public:
  TFileResult Convert(const fs::path& input, const fs::path& output, const TConversionContext& ctx) override;
  TFileResult ConvertText(const TTextInput& input, const fs::path& output,
                          const TConversionContext& ctx) override;
  void CheckOptions(const TConversionContext& ctx) override;
  // One formatter run over all outputs.
  std::vector<std::string> AfterBatch(const std::vector<fs::path>& existingOutputs,
                                      const TConversionContext& ctx) override;
  // With several formatter processes: the list is shared between them up front, in list order,
  // and each starts as soon as the last file of its share is done, while the others are written.
  std::unique_ptr<TBatchFollower> FollowBatch(const std::vector<fs::path>& inputs,
                                              const TConversionContext& ctx) override;
};

class TRTFConverter : public TFormatConverter {
public:
  void CheckOptions(const TConversionContext& ctx) override;
  TFileResult Convert(const fs::path& input, const fs::path& output, const TConversionContext& ctx) override;
  TFileResult ConvertText(const TTextInput& input, const fs::path& output,
                          const TConversionContext& ctx) override;
};

// How a formatter run ended for its caller.
struct TFormatterOutcome {
  bool reported = false;            // the formatter wrote its report "err.txt" (now deleted)
  std::vector<std::string> notices; // what the user must hear; empty when all went well
};

// Runs the data folder's formatter over the files (the batch command line, on formatted copies
// that replace each file only when complete) and waits for it to end, at most as long as the
// runner waits; then deletes its report (report, by default the data folder's "err.txt"). Returns
// what the user must hear: a formatter that is missing, failed, still runs or left a file
// incomplete, each leaving the HTML as it was written. processes: how many formatter processes
// share the files, each over a run of them in list order with its own report; their reports are
// read as one, in list order.
std::vector<std::string> RunFormatter(const fs::path& dataDir, const std::vector<fs::path>& files,
                                      const TCaptureOptions& options = {}, const fs::path& report = {},
                                      int processes = 1);
// The wait for formatting these files: the usual rounds plus perMB for each whole megabyte of them.
TCaptureOptions FormatterWait(const std::vector<fs::path>& files, std::chrono::milliseconds perMB);
// The wait of a context: FormatterWait with its time per megabyte, pumping its events each round.
TCaptureOptions FormatterWait(const std::vector<fs::path>& files, const TConversionContext& ctx);
// The same for the single-file work file "tdy.html" of the data folder (Convert To HTML), telling
// whether the report appeared: without it the caller keeps its previous output.
TFormatterOutcome RunFormatterOnWorkFile(const fs::path& dataDir, const TCaptureOptions& options = {});

} // namespace qconv
