#include "convert/TextConversion.h"

#include "convert/Languages.h"
#include "convert/OptionValues.h"
#include "convert/PageSetup.h"
#include "convert/Settings.h"
#include "platform/base/AtomicOutput.h"
#include "platform/base/CodePage.h"
#include "platform/base/Process.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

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

// Where the runs over these files start, in list order, with the end last: at most `runs` shares,
// each at least one file, their bytes in proportion to weights that fall evenly from 1 for the
// first share to `lastWeight` for the last (1: shares of about equal bytes).
std::vector<std::size_t> Shares(const std::vector<fs::path>& files, int runs, double lastWeight = 1) {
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
  // The share of the bytes that ends with share k (0-based).
  std::vector<double> ends;
  double weights = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    weights +=
        parts == 1 ? 1 : 1 + (lastWeight - 1) * static_cast<double>(k) / static_cast<double>(parts - 1);
    ends.push_back(weights);
  }
  std::vector<std::size_t> cuts{0};
  std::uintmax_t sum = 0;
  for (std::size_t i = 0; i + 1 < files.size() && cuts.size() < parts; ++i) {
    sum += sizes[i];
    // Every share gets a file: the last ones take one each when the files run short.
    const bool needed = files.size() - (i + 1) == parts - cuts.size();
    if (needed || static_cast<double>(sum) * weights >= static_cast<double>(total) * ends[cuts.size() - 1])
      cuts.push_back(i + 1);
  }
  cuts.push_back(files.size());
  return cuts;
}

// A file on its way through the formatter: its formatted copy, and what became of it.
struct TFormatCopy {
  fs::path file;
  std::unique_ptr<qb::TAtomicOutput> copy; // none: the file is not formatted
  std::string passed;                      // why it is not given to the formatter at all
  std::string failure;                     // why it could not be copied
  std::string left;                        // why the formatted copy did not take its place
};

// One formatter run over a share of the files, in list order, with its own report.
struct TShareRun {
  std::vector<TFormatCopy> files;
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

// The file's bytes into its formatter copy, opened as the copy wants (not truncated).
void CopyInto(const fs::path& from, const qb::TAtomicOutput& copy) {
  const fs::path& to = copy.Path();
  const qb::TUniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in)
    throw std::system_error(errno, std::generic_category(), from.string());
  const qb::TUniqueFd out(::open(to.c_str(), copy.OpenFlags(), 0666));
  if (!out)
    throw std::system_error(errno, std::generic_category(), to.string());
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw std::system_error(errno, std::generic_category(), from.string());
    if (n == 0)
      return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.Get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w < 0)
        throw std::system_error(errno, std::generic_category(), to.string());
      done += w;
    }
  }
}

// A pipe or a device cannot be read back, and its reader already has the HTML.
std::string NotFormatted(const fs::path& file) {
  std::error_code ec;
  if (fs::is_regular_file(file, ec))
    return {};
  return "HTML Tidy does not format " + file.string() + ": it is not a regular file";
}

// The file's formatter copy beside it, or why there is none.
void MakeCopy(TFormatCopy& f) {
  if (!f.passed.empty())
    return;
  try {
    f.copy = std::make_unique<qb::TAtomicOutput>(fs::absolute(f.file));
    CopyInto(f.file, *f.copy);
  } catch (const std::exception& e) {
    // A system error's reason alone: the path it names may be the copy's temporary name.
    const auto* system = dynamic_cast<const std::system_error*>(&e);
    f.copy.reset();
    f.failure = "HTML Tidy cannot format " + f.file.string() + ": " +
                (system ? system->code().message() : std::string(e.what())) + "; it stays unformatted";
  }
}

// Runs the formatter over a share's copies and puts each one it wrote whole in place of its file.
void FormatCopies(TShareRun& run, const fs::path& dataDir, const TCaptureOptions& options) {
  std::vector<fs::path> names;
  for (const TFormatCopy& f : run.files)
    if (f.copy)
      names.push_back(f.copy->Path());
  if (names.empty())
    return;
  run.argv = TidyBatchCommandLine(dataDir, names, run.report, options.textCodePage);
  run.result = CaptureDOS(run.argv, options);
  if (!run.result.exited || run.result.exitCode >= 2)
    return;
  for (TFormatCopy& f : run.files) {
    if (!f.copy)
      continue;
    if (!Complete(f.copy->Path())) {
      f.left = "HTML Tidy did not write " + f.copy->Target().string() + " completely; it stays unformatted";
      continue;
    }
    try {
      // A plain rename: ext4 then writes the formatted file out before it replaces the old one, so
      // a power cut leaves one of the two whole, never an empty file.
      f.copy->Commit();
    } catch (const std::exception& e) {
      f.left = std::string(e.what()) + ": the formatted file could not take its place";
    }
  }
}

void RunShare(TShareRun& run, const fs::path& dataDir, const TCaptureOptions& options) {
  for (TFormatCopy& f : run.files)
    MakeCopy(f);
  FormatCopies(run, dataDir, options);
}

// The report of share k of `count`: the report itself for a single share, else one numbered
// beside it.
fs::path ShareReport(const fs::path& report, std::size_t k, std::size_t count) {
  if (count == 1)
    return report;
  fs::path own = report;
  own.replace_filename(report.stem().string() + "-" + std::to_string(k + 1) + report.extension().string());
  return own;
}

// Makes the report's folder and removes reports an earlier run left: they must not pass for this
// run's.
void ClearReports(const fs::path& report, std::size_t shares) {
  std::error_code ec;
  fs::create_directories(report.parent_path(), ec);
  fs::remove(report, ec);
  for (std::size_t k = 0; shares > 1 && k < shares; ++k)
    fs::remove(ShareReport(report, k, shares), ec);
}

// What the finished runs, in list order, leave the user to hear; their reports are read (as one,
// in list order) and deleted.
TFormatterOutcome ShareNotices(std::vector<TShareRun>& runs, const fs::path& dataDir,
                               const fs::path& report) {
  TFormatterOutcome outcome;
  std::vector<std::string>& notices = outcome.notices;
  for (TShareRun& r : runs)
    for (TFormatCopy& f : r.files)
      if (!f.passed.empty())
        notices.push_back(std::move(f.passed));
  for (TShareRun& r : runs)
    for (TFormatCopy& f : r.files)
      if (!f.failure.empty())
        notices.push_back(std::move(f.failure));
  std::error_code ec;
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
      const fs::path &first = r.files.front().file, &last = r.files.back().file;
      if (oneCause && !told)
        notices.push_back(failures[k].first + "the HTML files stay unformatted" + failures[k].second);
      else if (!oneCause)
        notices.push_back(failures[k].first + "the HTML files " + first.string() +
                          (r.files.size() > 1 ? " to " + last.string() : "") + " stay unformatted" +
                          failures[k].second);
      told = true;
    } else {
      if (!fs::exists(r.report, ec))
        notices.push_back("HTML Tidy ended without writing its report \"" + r.report.string() + "\"");
      for (TFormatCopy& f : r.files)
        if (!f.left.empty())
          notices.push_back(std::move(f.left));
    }
    if (r.result.exited && fs::exists(r.report, ec)) {
      for (const TFormatCopy& f : r.files)
        if (f.copy)
          targets.push_back(f.copy->Target().string());
      reported.push_back(&r);
    }
  }
  const bool joined = !(runs.size() == 1 && runs.front().report == report);
  outcome.reported = joined ? JoinReports(reported, report) : !reported.empty();
  if (outcome.reported)
    for (std::string& n : DiscardNotices(report, targets))
      notices.push_back(std::move(n));
  fs::remove(report, ec);
  for (const TShareRun* r : reported)
    fs::remove(r->report, ec);
  return outcome;
}

// Runs the formatter over copies of the files beside them (full paths, so no name passes for an
// option) and puts each formatted copy in place of its file when it is complete: a formatter that
// fails, is killed, hangs or meets a full disk leaves every file as it was written. With several
// processes, each formats a share of the files in list order beside the others.
TFormatterOutcome Format(const fs::path& dataDir, const std::vector<fs::path>& paths,
                         const TCaptureOptions& options, const fs::path& report, int processes) {
  std::vector<std::string> passed;
  std::vector<fs::path> regular;
  for (const fs::path& f : paths) {
    if (std::string why = NotFormatted(f); !why.empty())
      passed.push_back(std::move(why));
    else
      regular.push_back(f);
  }
  TFormatterOutcome outcome;
  if (!regular.empty()) {
    const std::vector<std::size_t> cuts = Shares(regular, processes);
    const std::size_t count = cuts.size() - 1;
    ClearReports(report, count);
    std::vector<TShareRun> runs(count);
    for (std::size_t k = 0; k < count; ++k) {
      runs[k].report = ShareReport(report, k, count);
      for (std::size_t i = cuts[k]; i < cuts[k + 1]; ++i)
        runs[k].files.emplace_back().file = regular[i];
    }
    if (runs.size() == 1) {
      RunShare(runs.front(), dataDir, options);
    } else {
      TCaptureOptions each = options;
      each.pump = nullptr; // the runs wait on their own threads
      std::vector<std::jthread> threads;
      for (TShareRun& r : runs)
        threads.emplace_back([&r, &dataDir, &each] { RunShare(r, dataDir, each); });
    }
    outcome = ShareNotices(runs, dataDir, report);
  }
  outcome.notices.insert(outcome.notices.begin(), passed.begin(), passed.end());
  return outcome;
}

// The formatter runs of a batch, each over a share of its list fixed up front in list order. Each
// share has a thread of its own from its first entry on, that copies its files for the formatter as
// they are done and starts the formatter once the last one is, while the jobs go on with the later
// entries. The shares shrink towards the end of the list: the last one is formatted after all
// writing, on the run's path to its end.
class TFormatterPipeline final : public TBatchFollower {
public:
  TFormatterPipeline(const std::vector<fs::path>& inputs, const TConversionContext& ctx)
      : dataDir_(ctx.dataDir), report_(FormatterReport(ctx)), perMB_(ctx.formatterWaitPerMB),
        codePage_(UnicodeText(ctx) ? qb::kUtf8CodePage : 0), end_(ctx.end), entries_(inputs.size()),
        shareOf_(inputs.size()) {
    const int runs = RunsFor(inputs.size(), ctx.formatterProcesses);
    const std::vector<std::size_t> cuts =
        Shares(inputs, runs, runs > ctx.formatterProcesses ? kLastShareWeightOfMany : kLastShareWeight);
    shares_ = std::vector<TShare>(cuts.size() - 1);
    for (std::size_t k = 0; k < shares_.size(); ++k) {
      shares_[k].first = cuts[k];
      shares_[k].last = cuts[k + 1];
      shares_[k].run.report = ShareReport(report_, k, shares_.size());
      for (std::size_t i = cuts[k]; i < cuts[k + 1]; ++i)
        shareOf_[i] = k;
    }
    ClearReports(report_, shares_.size());
  }
  ~TFormatterPipeline() override { Abandon(); }

  void EntryDone(std::size_t entry, const TFileResult* result) override {
    std::lock_guard g(lock_);
    Deal(entry, result);
  }

  std::vector<std::string> Finish() override {
    {
      std::lock_guard g(lock_);
      for (std::size_t i = 0; i < entries_.size(); ++i)
        Deal(i, nullptr);
    }
    Join();
    for (TShare& s : shares_)
      if (s.late)
        Run(s);
    std::vector<TShareRun> runs;
    for (TShare& s : shares_)
      if (!s.run.files.empty())
        runs.push_back(std::move(s.run));
    if (runs.empty())
      return {};
    return ShareNotices(runs, dataDir_, report_).notices;
  }

private:
  // The shares' final weight against the first's.
  static constexpr double kLastShareWeight = 0.4;
  // A long list is cut into twice as many shares as there are processes, falling more steeply: the
  // last ones, formatted after all writing, are then short, and the earlier ones have ended or are
  // near their end by then. A share needs a few files to be worth the formatter's own start.
  static constexpr double kLastShareWeightOfMany = 0.2;
  static constexpr std::size_t kFilesPerShare = 4;
  static int RunsFor(std::size_t files, int processes) {
    const std::size_t many = 2 * static_cast<std::size_t>(std::max(processes, 1));
    return static_cast<int>(std::clamp(files / kFilesPerShare, static_cast<std::size_t>(processes), many));
  }

  struct TEntry {
    bool dealt = false;
    std::vector<fs::path> outputs; // a converted entry's, until its share takes them
  };
  struct TShare {
    std::size_t first = 0, last = 0; // its entries
    std::size_t taken = 0;           // entries from `first` on whose outputs are in `run`
    TShareRun run;
    std::condition_variable dealt;
    std::jthread thread;
    bool late = false; // no thread could be started for it
  };

  // lock_ held.
  void Deal(std::size_t entry, const TFileResult* result) {
    if (entry >= entries_.size() || entries_[entry].dealt)
      return;
    entries_[entry].dealt = true;
    // A file that failed is never formatted: it may be an earlier run's file.
    if (result && result->outcome == TOutcome::Converted)
      entries_[entry].outputs = result->outputs;
    TShare& share = shares_[shareOf_[entry]];
    // Its thread starts with its first entry, not before: the jobs are forked before any result
    // comes back, and a process with threads at work forks and writes its memory more slowly.
    if (!share.thread.joinable() && !share.late) {
      try {
        share.thread = std::jthread([this, &share] { Run(share); });
      } catch (const std::system_error&) {
        share.late = true; // formatted in Finish
      }
    }
    share.dealt.notify_one();
  }

  // A share's thread: copies the files of its entries in list order as they are done, then formats
  // them once all are.
  void Run(TShare& share) {
    std::unique_lock g(lock_);
    while (share.taken < share.last - share.first) {
      share.dealt.wait(g, [&] { return abandoned_ || entries_[share.first + share.taken].dealt; });
      if (abandoned_)
        return;
      std::vector<fs::path> outputs = std::move(entries_[share.first + share.taken].outputs);
      ++share.taken;
      g.unlock();
      for (fs::path& o : outputs) {
        TFormatCopy& f = share.run.files.emplace_back();
        f.file = std::move(o);
        f.passed = NotFormatted(f.file);
        MakeCopy(f);
      }
      g.lock();
    }
    g.unlock();
    std::vector<fs::path> files;
    for (const TFormatCopy& f : share.run.files)
      if (f.copy)
        files.push_back(f.file);
    TCaptureOptions options = FormatterWait(files, perMB_);
    options.textCodePage = codePage_;
    options.abort = end_;
    FormatCopies(share.run, dataDir_, options);
  }

  // Ends the threads still waiting for their entries (the formatters at work finish) and removes
  // the reports that were not read.
  void Abandon() {
    {
      std::lock_guard g(lock_);
      abandoned_ = true;
    }
    Join();
    std::error_code ec;
    for (const TShare& s : shares_)
      fs::remove(s.run.report, ec);
  }

  void Join() {
    for (TShare& s : shares_) {
      s.dealt.notify_one();
      if (s.thread.joinable())
        s.thread.join();
    }
  }

  fs::path dataDir_, report_;
  std::chrono::milliseconds perMB_;
  int codePage_;
  const std::atomic<bool>* end_;
  std::mutex lock_;
  bool abandoned_ = false; // the run ended without Finish: no formatter is started any more
  std::vector<TEntry> entries_;
  std::vector<std::size_t> shareOf_;
  std::vector<TShare> shares_;
};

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

std::unique_ptr<TBatchFollower> THTMLConverter::FollowBatch(const std::vector<fs::path>& inputs,
                                                            const TConversionContext& ctx) {
  if (ctx.formatterProcesses <= 1 || inputs.empty())
    return nullptr;
  try {
    return std::make_unique<TFormatterPipeline>(inputs, ctx);
  } catch (const std::system_error&) {
    return nullptr; // no threads to be had: one formatter run at the end
  }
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
