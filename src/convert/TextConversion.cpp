#include "convert/TextConversion.h"

#include "platform/base/CodePage.h"

#include <fstream>
#include <sstream>

namespace qconv {

namespace {

const TConverterRegistration kHtml(TFormat::HTML, {}, [] { return std::make_unique<THTMLConverter>(); });
const TConverterRegistration kRtf(TFormat::RTF, {}, [] { return std::make_unique<TRTFConverter>(); });

std::string UnmappableWarning(const fs::path& input, const qb::TLoadReport& report, int codePage) {
  if (report.unmappableLines.empty())
    return {};
  std::string lines;
  for (int l : report.unmappableLines)
    lines += (lines.empty() ? "" : ", ") + std::to_string(l);
  return input.string() + ": " + std::to_string(report.unmappableCount) + " character(s) not in code page " +
         std::to_string(codePage) + " written as '?' (line" +
         (report.unmappableLines.size() > 1 ? "s " : " ") + lines + ")";
}

std::string InvalidUtf8Warning(const fs::path& input, const qb::TLoadReport& report, int codePage) {
  if (report.invalidUtf8Line == 0)
    return {};
  return input.string() + ": line " + std::to_string(report.invalidUtf8Line) +
         " is not valid UTF-8, though the file holds UTF-8 text; the whole file was read as code page " +
         std::to_string(codePage);
}

enum class TTextFormat { HTML, RTF };

TFileResult ConvertText(const fs::path& input, const fs::path& output, const TConversionContext& ctx,
                        TTextFormat format) {
  TFileResult r;
  r.input = input;
  try {
    TLoadedInput in = LoadInput(input, ctx);
    r.message = in.warning;
    if (in.buffer->Empty()) {
      r.outcome = TOutcome::Skipped;
      r.message = "empty file, nothing written";
      return r;
    }
    if (format == TTextFormat::HTML)
      in.buffer->SaveAsHTML(output);
    else
      in.buffer->SaveAsRTF(output);
    r.outputs = {output};
    r.outcome = TOutcome::Converted;
  } catch (const std::exception& e) {
    r.outcome = TOutcome::Failed;
    r.message = e.what();
  }
  return r;
}

std::string FirstLines(const std::string& text, int count) {
  std::istringstream in(text);
  std::string line, out;
  for (int i = 0; i < count && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    out += "\n  " + line;
  }
  return out;
}

// Tidy drops characters it cannot take in the encoding it was given, and says so only in its
// report: one notice per file that lost some. The report has one section per file, in order,
// each ending in Tidy's summary line; it is read a line at a time, as it can be large.
std::vector<std::string> DiscardNotices(const fs::path& report, const std::vector<std::string>& files) {
  std::vector<std::string> notices;
  std::size_t section = 0;
  int count = 0;
  std::string first;
  auto notice = [&](bool named) {
    const std::string file = named && section < files.size() ? files[section] + ": " : std::string();
    notices.push_back(file + "HTML Tidy discarded " + std::to_string(count) + " character(s) (" + first +
                      ")");
  };
  std::ifstream in(report, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.find("discarding invalid") != std::string::npos) {
      if (count++ == 0)
        first = line.substr(0, 200);
      continue;
    }
    if (line.rfind("Tidy found", 0) != 0 && line.rfind("No warnings or errors", 0) != 0)
      continue;
    if (count > 0)
      notice(true);
    ++section;
    count = 0;
  }
  if (count > 0)
    notice(false);
  return notices;
}

// The files a formatter command line names.
std::vector<std::string> FilesOf(const std::vector<std::string>& argv) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == "-im")
      files.push_back(argv[i + 1]);
  return files;
}

std::vector<std::string> Format(const std::vector<std::string>& argv, const fs::path& dataDir,
                                const TCaptureOptions& options) {
  const fs::path report = dataDir / "err.txt";
  std::error_code ec;
  // A report left by an earlier run must not pass for this one's.
  fs::remove(report, ec);
  TCaptureResult run = CaptureDOS(argv, options);
  if (!run.started)
    return {"HTML Tidy could not be started (" + argv.front() + "); the HTML files stay unformatted"};
  if (!run.exited)
    return {"HTML Tidy was still running when the wait ended; it was left to finish on its own, so the HTML "
            "files "
            "may still change"};
  std::string text;
  bool hasReport = fs::exists(report, ec);
  std::vector<std::string> discarded;
  if (hasReport) {
    discarded = DiscardNotices(report, FilesOf(argv));
    std::ifstream in(report, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    fs::remove(report, ec);
  }
  std::vector<std::string> notices;
  if (run.exitCode >= 2)
    notices.push_back("HTML Tidy failed (exit status " + std::to_string(run.exitCode) +
                      "); the HTML files stay unformatted" + FirstLines(text, 5));
  else if (!hasReport)
    notices.push_back("HTML Tidy ended without writing its report \"" + report.string() + "\"");
  notices.insert(notices.end(), discarded.begin(), discarded.end());
  return notices;
}

} // namespace

TLoadedInput LoadInput(const fs::path& input, const TConversionContext& ctx) {
  TLoadedInput in;
  in.buffer = std::make_unique<qb::TTextBuffer>();
  qb::TLoadReport report = in.buffer->LoadFromFile(input);
  for (const std::string& w : {InvalidUtf8Warning(input, report, qb::AnsiCodePage()),
                               UnmappableWarning(input, report, qb::AnsiCodePage())}) {
    if (w.empty())
      continue;
    in.warning += (in.warning.empty() ? "" : "; ") + w;
    if (ctx.warn)
      ctx.warn(w);
  }
  return in;
}

TFileResult THTMLConverter::Convert(const fs::path& input, const fs::path& output,
                                    const TConversionContext& ctx) {
  return ConvertText(input, output, ctx, TTextFormat::HTML);
}

std::vector<std::string> THTMLConverter::AfterBatch(const std::vector<fs::path>& existingOutputs,
                                                    const TConversionContext& ctx) {
  if (existingOutputs.empty())
    return {};
  return RunFormatter(ctx.dataDir, existingOutputs, FormatterWait(existingOutputs, ctx.formatterWaitPerMB));
}

TCaptureOptions FormatterWait(const std::vector<fs::path>& files, std::chrono::milliseconds perMB) {
  TCaptureOptions options;
  if (perMB.count() <= 0)
    return options;
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const fs::path& f : files) {
    const std::uintmax_t n = fs::file_size(f, ec);
    if (!ec)
      bytes += n;
  }
  const auto extra = perMB * static_cast<long long>(bytes / 1048576);
  options.maxRounds += static_cast<int>(std::min<long long>(extra / options.interval, 1 << 24));
  return options;
}

TFileResult TRTFConverter::Convert(const fs::path& input, const fs::path& output,
                                   const TConversionContext& ctx) {
  return ConvertText(input, output, ctx, TTextFormat::RTF);
}

std::vector<std::string> RunFormatter(const fs::path& dataDir, const std::vector<fs::path>& files,
                                      const TCaptureOptions& options) {
  if (files.empty())
    return {};
  return Format(TidyBatchCommandLine(dataDir, files), dataDir, options);
}

std::vector<std::string> RunFormatterOnWorkFile(const fs::path& dataDir, const TCaptureOptions& options) {
  return Format(TidyCommandLine(dataDir), dataDir, options);
}

} // namespace qconv
