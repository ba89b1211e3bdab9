#include "convert/TextConversion.h"

#include "convert/PageSetup.h"
#include "platform/base/AtomicOutput.h"
#include "platform/base/CodePage.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qconv {

namespace {

const TConverterRegistration kHtml(TFormat::HTML, TextOptionSpecs(),
                                   [] { return std::make_unique<THTMLConverter>(); });
const TConverterRegistration kRtf(TFormat::RTF, TextOptionSpecs(),
                                  [] { return std::make_unique<TRTFConverter>(); });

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

TFileResult WriteText(const TSource& source, const fs::path& output, const TConversionContext& ctx,
                      TTextFormat format) {
  TFileResult r;
  r.input = source.Name();
  try {
    const TPageSetup page = PageSetupFor(ctx, false);
    TLoadedInput in = LoadInput(source, ctx);
    r.message = in.warning;
    if (in.buffer->Empty()) {
      r.outcome = TOutcome::Skipped;
      r.message = "empty file, nothing written";
      return r;
    }
    ApplyTextOptions(*in.buffer, page, false);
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

// The first lines of the formatter's report, read no further than they go: a report can be far
// larger than its input.
std::string FirstLines(const fs::path& report, int count) {
  std::ifstream in(report, std::ios::binary);
  std::string out, line;
  constexpr std::size_t kLineLimit = 1024;
  for (int i = 0; i < count && in; ++i) {
    line.clear();
    for (int c; (c = in.get()) != std::char_traits<char>::eof() && c != '\n';)
      if (line.size() < kLineLimit)
        line.push_back(static_cast<char>(c));
    if (line.empty() && !in)
      break;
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

// The formatter's result is taken only when it is whole: the document's end tag is there.
bool Complete(const fs::path& html) {
  std::ifstream in(html, std::ios::binary);
  std::error_code ec;
  const auto size = fs::file_size(html, ec);
  if (!in || ec || size == 0)
    return false;
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uintmax_t>(size, 256));
  in.seekg(static_cast<std::streamoff>(size - tail));
  std::string end(tail, '\0');
  in.read(end.data(), static_cast<std::streamsize>(tail));
  const std::size_t last = end.find_last_not_of(" \t\r\n");
  if (last == std::string::npos)
    return false;
  std::string closing = end.substr(0, last + 1);
  std::transform(closing.begin(), closing.end(), closing.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return closing.ends_with("</html>");
}

// Runs the formatter over copies of the files beside them (full paths, so no name passes for an
// option) and puts each formatted copy in place of its file when it is complete: a formatter that
// fails, is killed, hangs or meets a full disk leaves every file as it was written.
TFormatterOutcome Format(const fs::path& dataDir, const std::vector<fs::path>& files,
                         const TCaptureOptions& options, const fs::path& report) {
  std::vector<std::unique_ptr<qb::TAtomicOutput>> copies;
  std::vector<fs::path> names;
  TFormatterOutcome outcome;
  std::vector<std::string>& notices = outcome.notices;
  for (const fs::path& f : files) {
    try {
      auto copy = std::make_unique<qb::TAtomicOutput>(fs::absolute(f));
      fs::copy_file(f, copy->Path(), fs::copy_options::overwrite_existing);
      names.push_back(copy->Path());
      copies.push_back(std::move(copy));
    } catch (const std::exception& e) {
      notices.push_back("HTML Tidy cannot format " + f.string() + ": " + e.what() + "; it stays unformatted");
    }
  }
  if (copies.empty())
    return outcome;
  std::error_code ec;
  fs::create_directories(report.parent_path(), ec);
  // A report left by an earlier run must not pass for this one's.
  fs::remove(report, ec);
  const std::vector<std::string> argv = TidyBatchCommandLine(dataDir, names, report);
  TCaptureResult run = CaptureDOS(argv, options);
  if (!run.started) {
    notices.push_back("HTML Tidy could not be started (" + argv.front() +
                      "); the HTML files stay unformatted");
    return outcome;
  }
  if (!run.exited) {
    notices.push_back(
        "HTML Tidy was still running when the wait ended; it was left to finish on its own, and "
        "the HTML files stay unformatted");
    return outcome;
  }
  const bool hasReport = fs::exists(report, ec);
  outcome.reported = hasReport;
  if (run.exitCode >= 2) {
    notices.push_back("HTML Tidy failed (exit status " + std::to_string(run.exitCode) +
                      "); the HTML files stay unformatted" + (hasReport ? FirstLines(report, 5) : ""));
  } else {
    if (!hasReport)
      notices.push_back("HTML Tidy ended without writing its report \"" + report.string() + "\"");
    for (auto& copy : copies) {
      if (!Complete(copy->Path())) {
        notices.push_back("HTML Tidy did not write " + copy->Target().string() +
                          " completely; it stays unformatted");
        continue;
      }
      try {
        copy->Commit();
      } catch (const std::exception& e) {
        notices.push_back(std::string(e.what()) + ": the formatted file could not take its place");
      }
    }
  }
  if (hasReport) {
    std::vector<std::string> targets;
    for (const auto& copy : copies)
      targets.push_back(copy->Target().string());
    for (std::string& n : DiscardNotices(report, targets))
      notices.push_back(std::move(n));
  }
  fs::remove(report, ec);
  return outcome;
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

TLoadedInput LoadInput(const TSource& source, const TConversionContext& ctx) {
  if (source.file)
    return LoadInput(*source.file, ctx);
  TLoadedInput in;
  in.buffer = std::make_unique<qb::TTextBuffer>();
  in.buffer->SetText(source.text->text);
  // A buffer with no file name takes its name as the title, as the editor does.
  in.buffer->Name = source.text->title;
  return in;
}

TFileResult THTMLConverter::Convert(const fs::path& input, const fs::path& output,
                                    const TConversionContext& ctx) {
  return WriteText(TSource{&input, nullptr}, output, ctx, TTextFormat::HTML);
}

TFileResult THTMLConverter::ConvertText(const TTextInput& input, const fs::path& output,
                                        const TConversionContext& ctx) {
  return WriteText(TSource{nullptr, &input}, output, ctx, TTextFormat::HTML);
}

std::vector<std::string> THTMLConverter::AfterBatch(const std::vector<fs::path>& existingOutputs,
                                                    const TConversionContext& ctx) {
  if (existingOutputs.empty())
    return {};
  return RunFormatter(ctx.dataDir, existingOutputs, FormatterWait(existingOutputs, ctx),
                      FormatterReport(ctx));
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

TCaptureOptions FormatterWait(const std::vector<fs::path>& files, const TConversionContext& ctx) {
  TCaptureOptions options = FormatterWait(files, ctx.formatterWaitPerMB);
  options.pump = ctx.pump;
  return options;
}

TFileResult TRTFConverter::Convert(const fs::path& input, const fs::path& output,
                                   const TConversionContext& ctx) {
  return WriteText(TSource{&input, nullptr}, output, ctx, TTextFormat::RTF);
}

TFileResult TRTFConverter::ConvertText(const TTextInput& input, const fs::path& output,
                                       const TConversionContext& ctx) {
  return WriteText(TSource{nullptr, &input}, output, ctx, TTextFormat::RTF);
}

std::vector<std::string> RunFormatter(const fs::path& dataDir, const std::vector<fs::path>& files,
                                      const TCaptureOptions& options, const fs::path& report) {
  if (files.empty())
    return {};
  return Format(dataDir, files, options, report.empty() ? dataDir / "err.txt" : report).notices;
}

TFormatterOutcome RunFormatterOnWorkFile(const fs::path& dataDir, const TCaptureOptions& options) {
  return Format(dataDir, {dataDir / "tdy.html"}, options, dataDir / "err.txt");
}

} // namespace qconv
