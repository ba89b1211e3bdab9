#include "convert/TextConversion.h"

#include "convert/Languages.h"
#include "convert/OptionValues.h"
#include "convert/PageSetup.h"
#include "convert/Settings.h"
#include "platform/base/AtomicOutput.h"
#include "platform/base/CodePage.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace qconv {

namespace {

const TConverterRegistration kHtml(
    TFormat::HTML,
    [] {
      std::vector<TOptionSpec> o = TextOptionSpecs();
      o.push_back({"html-style", "font|css",
                   "font: font tags (default); css: HTML5 with one style sheet of "
                   "classes"});
      return o;
    }(),
    [] { return std::make_unique<THTMLConverter>(); });
const TConverterRegistration kRtf(TFormat::RTF, TextOptionSpecs(),
                                  [] { return std::make_unique<TRTFConverter>(); });

std::string UnmappableWarning(const fs::path& input, const qb::TLoadReport& report, int codePage) {
  if (report.unmappableLines.empty())
    return {};
  // The first lines are enough to find the trouble; a long text of another script would otherwise
  // give a warning of tens of thousands of numbers.
  constexpr std::size_t kShownLines = 10;
  std::string lines;
  const std::size_t shown = std::min(report.unmappableLines.size(), kShownLines);
  for (std::size_t i = 0; i < shown; ++i)
    lines += (lines.empty() ? "" : ", ") + std::to_string(report.unmappableLines[i]);
  if (report.unmappableLines.size() > shown)
    lines += " and " + std::to_string(report.unmappableLines.size() - shown) + " more";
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

qb::THtmlStyle HtmlStyle(const TConversionContext& ctx) {
  const std::string style = OptionText(ctx, "html-style");
  if (style.empty() || style == "font")
    return qb::THtmlStyle::Font;
  if (style == "css")
    return qb::THtmlStyle::CSS;
  BadOptionValue("html-style", style, "font or css");
}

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
      in.buffer->SaveAsHTML(output, HtmlStyle(ctx));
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

// Where the runs over these files start, in list order, with the end last: at most `runs` shares
// of about equal bytes, each at least one file.
std::vector<std::size_t> Shares(const std::vector<fs::path>& files, int runs) {
  std::vector<std::uintmax_t> sizes;
  std::uintmax_t total = 0;
  for (const fs::path& f : files) {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(f, ec);
    sizes.push_back((ec ? 0 : n) + 1);
    total += sizes.back();
  }
  const std::size_t parts =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(runs, 1)), 1, files.size());
  std::vector<std::size_t> cuts{0};
  std::uintmax_t sum = 0;
  for (std::size_t i = 0; i + 1 < files.size() && cuts.size() < parts; ++i) {
    sum += sizes[i];
    if (sum * parts >= total * cuts.size())
      cuts.push_back(i + 1);
  }
  cuts.push_back(files.size());
  return cuts;
}

// One formatter run over a share of the files, with its own report.
struct TShareRun {
  std::size_t first, last; // the files it formats
  fs::path report;
  std::vector<std::string> argv; // empty: none of its files could be copied
  TCaptureResult result;
};

// The runs' reports put together in list order into `report`; false when none wrote one.
bool JoinReports(const std::vector<TShareRun*>& runs, const fs::path& report) {
  std::ofstream out(report, std::ios::binary | std::ios::trunc);
  bool any = false;
  for (const TShareRun* r : runs) {
    std::ifstream in(r->report, std::ios::binary);
    if (!in)
      continue;
    any = true;
    out << in.rdbuf();
  }
  return any && out.good();
}

// A file on its way through the formatter: its formatted copy, and what became of it.
struct TFormatCopy {
  fs::path file;
  std::unique_ptr<qb::TAtomicOutput> copy; // none: the file is not formatted
  std::string failure;                     // why it could not be copied
  std::string left;                        // why the formatted copy did not take its place
};

// Copies a share's files, runs the formatter over the copies and puts each one it wrote whole in
// place of its file.
void RunShare(TShareRun& run, std::vector<TFormatCopy>& files, const fs::path& dataDir,
              const TCaptureOptions& options) {
  std::vector<fs::path> names;
  for (std::size_t i = run.first; i < run.last; ++i) {
    TFormatCopy& f = files[i];
    try {
      f.copy = std::make_unique<qb::TAtomicOutput>(fs::absolute(f.file));
      fs::copy_file(f.file, f.copy->Path(), fs::copy_options::overwrite_existing);
      names.push_back(f.copy->Path());
    } catch (const std::exception& e) {
      f.copy.reset();
      f.failure = "HTML Tidy cannot format " + f.file.string() + ": " + e.what() + "; it stays unformatted";
    }
  }
  if (names.empty())
    return;
  run.argv = TidyBatchCommandLine(dataDir, names, run.report, options.textCodePage);
  run.result = CaptureDOS(run.argv, options);
  if (!run.result.exited || run.result.exitCode >= 2)
    return;
  for (std::size_t i = run.first; i < run.last; ++i) {
    TFormatCopy& f = files[i];
    if (!f.copy)
      continue;
    if (!Complete(f.copy->Path())) {
      f.left = "HTML Tidy did not write " + f.copy->Target().string() + " completely; it stays unformatted";
      continue;
    }
    try {
      f.copy->Commit();
    } catch (const std::exception& e) {
      f.left = std::string(e.what()) + ": the formatted file could not take its place";
    }
  }
}

// Runs the formatter over copies of the files beside them (full paths, so no name passes for an
// option) and puts each formatted copy in place of its file when it is complete: a formatter that
// fails, is killed, hangs or meets a full disk leaves every file as it was written. With several
// processes, each formats a share of the files in list order beside the others.
TFormatterOutcome Format(const fs::path& dataDir, const std::vector<fs::path>& paths,
                         const TCaptureOptions& options, const fs::path& report, int processes) {
  TFormatterOutcome outcome;
  std::vector<std::string>& notices = outcome.notices;
  std::vector<TFormatCopy> files;
  std::vector<fs::path> regular;
  for (const fs::path& f : paths) {
    // A pipe or a device cannot be read back, and its reader already has the HTML.
    std::error_code sec;
    if (!fs::is_regular_file(f, sec)) {
      notices.push_back("HTML Tidy does not format " + f.string() + ": it is not a regular file");
      continue;
    }
    files.emplace_back().file = f;
    regular.push_back(f);
  }
  if (files.empty())
    return outcome;
  std::error_code ec;
  fs::create_directories(report.parent_path(), ec);
  // A report left by an earlier run must not pass for this one's.
  fs::remove(report, ec);

  const std::vector<std::size_t> cuts = Shares(regular, processes);
  std::vector<TShareRun> runs;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    fs::path own = report;
    if (cuts.size() > 2)
      own.replace_filename(report.stem().string() + "-" + std::to_string(k + 1) +
                           report.extension().string());
    fs::remove(own, ec);
    runs.push_back({cuts[k], cuts[k + 1], own, {}, {}});
  }
  if (runs.size() == 1) {
    RunShare(runs.front(), files, dataDir, options);
  } else {
    TCaptureOptions each = options;
    each.pump = nullptr; // the runs wait on their own threads
    std::vector<std::jthread> threads;
    for (TShareRun& r : runs)
      threads.emplace_back([&r, &files, &dataDir, &each] { RunShare(r, files, dataDir, each); });
  }

  for (TFormatCopy& f : files)
    if (!f.failure.empty())
      notices.push_back(std::move(f.failure));
  const std::string program = (dataDir / "tidy").string();
  auto ran = [](const TShareRun& r) { return !r.argv.empty(); };
  // Why each run left its files unformatted (the text before the files are named, and after).
  std::vector<std::pair<std::string, std::string>> failures(runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const TShareRun& r = runs[k];
    const TCaptureResult& res = r.result;
    if (!ran(r) || (res.started && res.exited && res.exitCode < 2))
      continue;
    if (!res.started) {
      failures[k].first = "HTML Tidy could not be started (" + program + "); ";
    } else if (!res.exited) {
      failures[k].first =
          "HTML Tidy was still running when the wait ended; it was left to finish on its own, and ";
    } else if (res.exitCode > 128) {
      const int sig = res.exitCode - 128;
      failures[k].first =
          "HTML Tidy was killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + "); ";
    } else {
      failures[k].first = "HTML Tidy failed (exit status " + std::to_string(res.exitCode) + "); ";
      if (fs::exists(r.report, ec))
        failures[k].second = FirstLines(r.report, 5);
    }
  }
  // One cause for every run is told once, for all the files.
  bool oneCause = true;
  const std::string* cause = nullptr;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (!ran(runs[k]))
      continue;
    if (!cause)
      cause = &failures[k].first;
    if (failures[k].first.empty() || failures[k].first != *cause)
      oneCause = false;
  }
  std::vector<std::string> targets;
  std::vector<TShareRun*> reported;
  bool told = false;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    TShareRun& r = runs[k];
    if (!ran(r))
      continue;
    if (!failures[k].first.empty()) {
      if (oneCause && !told)
        notices.push_back(failures[k].first + "the HTML files stay unformatted" + failures[k].second);
      else if (!oneCause)
        notices.push_back(failures[k].first + "the HTML files " + files[r.first].file.string() +
                          (r.last - r.first > 1 ? " to " + files[r.last - 1].file.string() : "") +
                          " stay unformatted" + failures[k].second);
      told = true;
    } else {
      const bool hasReport = fs::exists(r.report, ec);
      if (!hasReport)
        notices.push_back("HTML Tidy ended without writing its report \"" + r.report.string() + "\"");
      for (std::size_t i = r.first; i < r.last; ++i)
        if (!files[i].left.empty())
          notices.push_back(std::move(files[i].left));
    }
    const bool hasReport = r.result.exited && fs::exists(r.report, ec);
    if (hasReport) {
      for (std::size_t i = r.first; i < r.last; ++i)
        if (files[i].copy)
          targets.push_back(files[i].copy->Target().string());
      reported.push_back(&r);
    }
  }
  outcome.reported = runs.size() == 1 ? !reported.empty() : JoinReports(reported, report);
  if (outcome.reported)
    for (std::string& n : DiscardNotices(runs.size() == 1 ? runs.front().report : report, targets))
      notices.push_back(std::move(n));
  fs::remove(report, ec);
  for (const TShareRun* r : reported)
    fs::remove(r->report, ec);
  return outcome;
}

} // namespace

namespace {

// The scheme the run's options choose; one that does not load leaves the text plain and warns.
void Highlight(TLoadedInput& in, const fs::path& name, const TConversionContext& ctx) {
  const std::string off = ApplyHighlight(*in.buffer, name, ctx);
  if (off.empty())
    return;
  if (ctx.warn)
    ctx.warn(off);
  in.warning += (in.warning.empty() ? "" : "; ") + off;
}

} // namespace
bool UnicodeText(const TConversionContext& ctx) {
  const std::string given = OptionText(ctx, kEncodingOption);
  if (!given.empty())
    return IsUtf8EncodingName(given);
  return LoadOptions(ctx.dataDir).Unicode;
}

bool IsUtf8EncodingName(std::string_view name) {
  return qb::SameText(name, "utf-8") || qb::SameText(name, "utf8");
}

std::unique_ptr<qb::TTextBuffer> NewBuffer(const TConversionContext& ctx) {
  auto buffer = std::make_unique<qb::TTextBuffer>();
  if (UnicodeText(ctx)) {
    buffer->CodePage = qb::kUtf8CodePage;
    buffer->Parser()->SetUnicodeText(true);
  }
  return buffer;
}

TLoadedInput LoadInput(const fs::path& input, const TConversionContext& ctx) {
  TLoadedInput in;
  in.buffer = NewBuffer(ctx);
  qb::TLoadReport report = in.buffer->LoadFromFile(input);
  if (auto title = ctx.titles.find(input); title != ctx.titles.end()) {
    in.buffer->Name = title->second;
    in.buffer->ForgetFileName();
  }
  for (const std::string& w : {InvalidUtf8Warning(input, report, qb::AnsiCodePage()),
                               UnmappableWarning(input, report, qb::AnsiCodePage())}) {
    if (w.empty())
      continue;
    in.warning += (in.warning.empty() ? "" : "; ") + w;
    if (ctx.warn)
      ctx.warn(w);
  }
  Highlight(in, input, ctx);
  return in;
}

TLoadedInput LoadInput(const TSource& source, const TConversionContext& ctx) {
  if (source.file)
    return LoadInput(*source.file, ctx);
  TLoadedInput in;
  in.buffer = NewBuffer(ctx);
  in.buffer->SetText(source.text->text);
  // A buffer with no file name takes its name as the title, as the editor does.
  in.buffer->Name = source.text->title;
  // The title is the editor's file name: its language is chosen as a file's would be.
  Highlight(in, source.text->title, ctx);
  return in;
}

void THTMLConverter::CheckOptions(const TConversionContext& ctx) {
  PageSetupFor(ctx, false);
}

void TRTFConverter::CheckOptions(const TConversionContext& ctx) {
  PageSetupFor(ctx, false);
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
  return RunFormatter(ctx.dataDir, existingOutputs, FormatterWait(existingOutputs, ctx), FormatterReport(ctx),
                      ctx.formatterProcesses);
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
  if (UnicodeText(ctx))
    options.textCodePage = qb::kUtf8CodePage;
  options.abort = ctx.end;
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
                                      const TCaptureOptions& options, const fs::path& report, int processes) {
  if (files.empty())
    return {};
  return Format(dataDir, files, options, report.empty() ? dataDir / "err.txt" : report, processes).notices;
}

TFormatterOutcome RunFormatterOnWorkFile(const fs::path& dataDir, const TCaptureOptions& options) {
  return Format(dataDir, {dataDir / "tdy.html"}, options, dataDir / "err.txt", 1);
}

} // namespace qconv
