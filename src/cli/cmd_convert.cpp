// The default command: converts files (or the matching files of folders) into one or more formats,
// each output beside its input or in the folder given with -o, over several jobs at once.
#include "Command.h"
#include "ConvertOptions.h"
#include "Messages.h"

#include "convert/Batch.h"
#include "convert/Languages.h"
#include "convert/RunFolder.h"
#include "convert/Session.h"
#include "convert/Settings.h"
#include "convert/TextConversion.h"
#include "platform/base/Process.h"
#include "platform/base/Text.h"
#include "platform/base/WorkPool.h"
#include "platform/base/public_unit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qcli {

namespace {

namespace fs = std::filesystem;
using namespace qconv;

std::atomic<bool> gStop{false};
std::atomic<bool> gEnd{false};
volatile std::sig_atomic_t gEndSignal = 0;

// A second Ctrl+C ends the run at once, as SIGTERM does, the formatter included.
extern "C" void OnInterrupt(int) {
  if (!gStop.exchange(true)) {
    static const char msg[] =
        "\nquorbel-convert: stopping after the files in progress (Ctrl+C again stops at once)\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, msg, sizeof msg - 1);
  } else {
    gEndSignal = SIGINT;
    gEnd.store(true);
  }
}

extern "C" void OnEnd(int sig) {
  gEndSignal = sig;
  gStop.store(true);
  gEnd.store(true);
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGPIPE};

// Ctrl+C asks the run to stop between files: the files in progress are finished, the formatter
// still sees every output written, and no half-written file is left. SIGTERM, SIGHUP and SIGPIPE
// (a reader of the output that went away) end the run at once: the files in progress are given up,
// earlier files stay as they were, and the work folder goes; then the program ends by the signal.
class TInterruptGuard {
public:
  TInterruptGuard() {
    gStop.store(false);
    gEnd.store(false);
    gEndSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &FOld[0]);
    sa.sa_handler = OnEnd;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
      sigaction(kEndSignals[i], &sa, &FOld[i + 1]);
  }
  ~TInterruptGuard() {
    sigaction(SIGINT, &FOld[0], nullptr);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
      sigaction(kEndSignals[i], &FOld[i + 1], nullptr);
  }

private:
  struct sigaction FOld[1 + std::size(kEndSignals)]{};
};

// One input: the file, and where its output goes relative to an output folder.
struct TInput {
  std::string entry;
  fs::path relative;
};

// The matching files of a folder, sorted by name so every run takes them in the same order.
void CollectFolder(const fs::path& dir, const TRequest& req, std::vector<TInput>& inputs) {
  std::vector<fs::path> found;
  std::error_code ec;
  auto take = [&](const fs::directory_entry& e) {
    std::error_code fec;
    if (e.is_regular_file(fec) && MatchesFileMask(e.path().filename().string(), req.mask))
      found.push_back(e.path());
  };
  if (req.recursive) {
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      take(*it);
  } else {
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      take(*it);
  }
  if (ec)
    throw std::runtime_error(FileMessage(dir.string(), ec.message()));
  std::sort(found.begin(), found.end());
  for (const fs::path& p : found)
    inputs.push_back({p.string(), p.lexically_relative(dir)});
}

// The work file standard input is read into; its name stands for it in every message.
constexpr const char* kStdinName = "stdin";

std::vector<TInput> CollectInputs(const TRequest& req, const fs::path& stdinCopy,
                                  const std::function<void(const std::string&)>& warn) {
  std::vector<TInput> inputs;
  for (const std::string& a : req.args) {
    std::error_code ec;
    if (a == "-") {
      inputs.push_back({stdinCopy.string(), kStdinName});
    } else if (fs::is_directory(a, ec)) {
      const std::size_t before = inputs.size();
      CollectFolder(a, req, inputs);
      if (inputs.size() == before)
        warn(FileMessage(a, "no file matches the mask \"" + req.mask + "\"" +
                                (req.recursive ? " in it or its subfolders" : "")));
    } else {
      inputs.push_back({a, fs::path(a).filename()});
    }
  }
  return inputs;
}

// Reads all of standard input into file.
void CopyStandardInput(const fs::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw std::runtime_error(FileMessage(kStdinName, std::strerror(errno)));
    out.write(buf, n);
  }
  out.close();
  if (!out)
    throw std::runtime_error(FileMessage(file.string(), std::strerror(errno ? errno : EIO)));
}

// A stream or a device (standard output, /dev/stdout, a FIFO): written once the output is whole,
// so the formatter only ever sees a regular file.
bool IsStreamTarget(const fs::path& output) {
  if (output == "-")
    return true;
  std::error_code ec;
  const fs::file_status st = fs::status(output, ec);
  return !ec && fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st);
}

// Copies a finished output to standard output ("-") or to a device.
void WriteToStream(const fs::path& file, const fs::path& target) {
  const bool stdoutTarget = target == "-";
  const std::string shown = stdoutTarget ? "standard output" : target.string();
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::runtime_error(FileMessage(file.string(), std::strerror(errno)));
  qb::TUniqueFd opened;
  int fd = STDOUT_FILENO;
  if (!stdoutTarget) {
    opened.Reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!opened)
      throw std::runtime_error(FileMessage(shown, std::strerror(errno)));
    fd = opened.Get();
  }
  std::cout.flush();
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    const char* p = buf;
    std::streamsize left = in.gcount();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && errno == EPIPE)
        return; // the reader went away: the run ends by SIGPIPE, as a filter does
      if (n < 0)
        throw std::runtime_error(FileMessage(shown, std::strerror(errno)));
      p += n;
      left -= n;
    }
  }
}

// A data folder of this run's own under $TMPDIR, seeded from the installed data, for a user whose
// home cannot hold one; removed when the run ends.
class TTemporaryDataFolder {
public:
  fs::path Make() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "quorbel-data-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error(FileMessage(pattern, std::strerror(errno)));
    dir_ = pattern;
    for (const fs::path& from : {qb::AppDir() / ".." / "share" / "quorbel" / "data", qb::AppDir() / "data"})
      if (fs::is_directory(from, ec)) {
        fs::copy(from, dir_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        break;
      }
    return qb::WithTrailingSlash(dir_);
  }
  ~TTemporaryDataFolder() {
    std::error_code ec;
    if (!dir_.empty())
      fs::remove_all(dir_, ec);
  }

private:
  fs::path dir_;
};

void PrintFormatsAndOptions(std::ostream& out) {
  out << "\nFormats (--to): ";
  for (const auto& f : FormatTable())
    if (HasConverter(f.format)) {
      out << f.cliName;
      for (auto a : f.cliAliases)
        out << "|" << a;
      out << " ";
    }
  out << "\nOptions of every format:\n";
  for (const auto& option : CommonOptions())
    out << "  --" << option.name << (option.valueName.empty() ? "" : " " + option.valueName) << "  "
        << option.help << "\n";
  out << "\nOptions of the formats:\n";
  // An option several formats share is listed once, with all of them.
  std::vector<std::pair<const TOptionSpec*, std::string>> listed;
  for (const auto& f : FormatTable())
    for (const auto& option : ConverterOptions(f.format)) {
      auto it = std::find_if(listed.begin(), listed.end(),
                             [&](const auto& l) { return l.first->name == option.name; });
      if (it == listed.end())
        listed.emplace_back(&option, std::string(f.cliName));
      else
        it->second += ", " + std::string(f.cliName);
    }
  const std::string all = KnownFormats();
  for (const auto& [option, formats] : listed)
    out << "  --" << option->name << (option->valueName.empty() ? "" : " " + option->valueName) << "  ("
        << (formats == all ? "all formats" : formats) << ") " << option->help << "\n";
}

// Progress on stderr: a bar redrawn in place on a terminal, one line per file otherwise.
class TProgress {
public:
  TProgress(bool quiet, int total) : total_(total) {
    if (quiet)
      mode_ = Mode::Off;
    else if (isatty(STDERR_FILENO))
      mode_ = Mode::Bar;
    else
      mode_ = Mode::Lines;
  }
  void Update(int done, const TFormatInfo& format, const std::string& file) {
    const std::string what = std::string(format.cliName) + " " + Printable(file);
    if (mode_ == Mode::Lines)
      std::fprintf(stderr, "[%d/%d] %s\n", done, total_, what.c_str());
    else if (mode_ == Mode::Bar)
      Draw(done, what);
    std::fflush(stderr);
  }
  // A phase after the files of a format (the formatter's run).
  void Phase(int done, const std::string& what) {
    if (mode_ == Mode::Lines)
      std::fprintf(stderr, "[%d/%d] %s\n", done, total_, what.c_str());
    else if (mode_ == Mode::Bar)
      Draw(done, what);
    std::fflush(stderr);
  }
  // Clears the bar before other text goes to the terminal.
  void Clear() {
    if (drawn_) {
      std::fprintf(stderr, "\r\x1b[K");
      drawn_ = false;
    }
  }

private:
  void Draw(int done, const std::string& what) {
    winsize ws{};
    int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20 ? ws.ws_col : 80;
    const int barWidth = 24;
    const int filled = total_ ? done * barWidth / total_ : barWidth;
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "] " +
                       std::to_string(done) + "/" + std::to_string(total_) + " " + what;
    if (static_cast<int>(line.size()) > width - 1)
      line.resize(width - 1);
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    drawn_ = true;
  }
  enum class Mode { Off, Bar, Lines } mode_;
  int total_;
  bool drawn_ = false;
};

struct TTally {
  int converted = 0, skipped = 0, failed = 0;
};

// Name, other names, file name extensions and file names of each bundled language.
int ListLanguages(const fs::path& dataDir) {
  const TLanguageTable& table = LanguagesFor(dataDir);
  if (table.Empty()) {
    std::cerr << "quorbel-convert: no language table \""
              << (SchemesDir(dataDir) / std::string(kLanguagesFile)).string() << "\"\n";
    return kExitFailed;
  }
  auto join = [](const std::vector<std::string>& list, const char* prefix) {
    std::string s;
    for (const auto& w : list)
      s += (s.empty() ? "" : " ") + (prefix + w);
    return s;
  };
  for (const TLanguage& l : table.Languages()) {
    std::string line = l.name;
    line.resize(std::max<size_t>(line.size() + 1, 12), ' ');
    std::string names = join(l.aliases, "");
    names.resize(std::max<size_t>(names.size() + 1, 28), ' ');
    std::cout << line << names << join(l.extensions, "*.") << (l.fileNames.empty() ? "" : " ")
              << join(l.fileNames, "") << "\n";
  }
  return kExitOk;
}

std::string Plural(int n, const char* word) {
  return std::to_string(n) + " " + word;
}

int Convert(const std::vector<std::string>& args) {
  TRequest req;
  try {
    req = ParseArgs(args);
  } catch (const TUsageError& e) {
    std::cerr << "quorbel-convert: " << Printable(e.message) << "\n";
    return kExitUsage;
  }
  if (req.help) {
    PrintHelp();
    return kExitOk;
  }
  if (req.version) {
    std::cout << "quorbel-convert " QUORBEL_VERSION "\n";
    return kExitOk;
  }
  auto usage = [](const std::string& message) {
    std::cerr << "quorbel-convert: " << Printable(message) << "\n";
    return kExitUsage;
  };

  // Warnings are said once each (the formats of a run meet the same input), and not under -q.
  std::mutex warnLock;
  std::set<std::string> warned;
  TProgress* progressShown = nullptr;
  auto warn = [&](const std::string& m) {
    std::lock_guard g(warnLock);
    if (req.quiet || !warned.insert(m).second)
      return;
    if (progressShown)
      progressShown->Clear();
    std::cerr << "quorbel-convert: warning: " << m << "\n";
  };

  // The data folder named by the user must exist: a wrong name would quietly leave out the
  // settings and the formatter.
  const char* envData = std::getenv("QUORBEL_DATA");
  std::optional<fs::path> namedData = req.dataDir;
  std::string namedBy = "--data";
  if (!namedData && envData && *envData) {
    namedData = envData;
    namedBy = "QUORBEL_DATA";
  }
  if (namedData) {
    std::error_code ec;
    if (!fs::is_directory(*namedData, ec))
      return usage(FileMessage(namedData->string(), "the data folder does not exist (" + namedBy + ")"));
    if (req.dataDir)
      qb::SetDataDirOverride(fs::absolute(*req.dataDir));
  }
  TTemporaryDataFolder temporaryData;
  TConversionContext ctx;
  try {
    ctx.dataDir = qb::DataDir();
    std::error_code ec;
    if (!fs::is_directory(ctx.dataDir, ec)) {
      const fs::path wanted = ctx.dataDir;
      ctx.dataDir = temporaryData.Make();
      warn(FileMessage(wanted.string(), "the data folder cannot be created; this run uses " +
                                            ctx.dataDir.string() + " instead"));
    }
  } catch (const std::exception& e) {
    std::cerr << "quorbel-convert: " << Printable(e.what()) << "\n";
    return kExitFailed;
  }
  if (req.listLanguages)
    return ListLanguages(ctx.dataDir);
  // A folder of this run's own: runs started at the same time (a build running several, or
  // containers sharing the data folder) would otherwise read each other's work files.
  std::optional<TRunWorkFolder> work;
  try {
    work.emplace(ctx.dataDir);
  } catch (const std::exception& e) {
    std::cerr << "quorbel-convert: " << Printable(e.what()) << "\n";
    return kExitFailed;
  }
  ctx.workDir = work->path();
  ctx.options = req.options;
  ctx.run = TRunKind::Batch;
  ctx.end = &gEnd;
  ctx.warn = warn;
  // The HTML files are final when the command returns: HTML Tidy gets a second a megabyte more.
  ctx.formatterWaitPerMB = std::chrono::seconds(1);
  if (req.documentDate)
    ctx.documentDate = req.documentDate;

  const bool stdinInput = std::find(req.args.begin(), req.args.end(), "-") != req.args.end();
  const fs::path stdinCopy = ctx.workDir / kStdinName;
  std::vector<TInput> inputs;
  try {
    inputs = CollectInputs(req, stdinCopy, warn);
  } catch (const std::exception& e) {
    std::cerr << "quorbel-convert: " << Printable(e.what()) << "\n";
    return kExitFailed;
  }
  if (stdinInput)
    ctx.titles[stdinCopy] = kStdinName;
  // Standard input alone goes to standard output unless -o says otherwise.
  if (!req.output && stdinInput && req.args.size() == 1)
    req.output = "-";

  if (req.formats.empty() && req.output)
    if (auto f = FormatOfOutputName(*req.output))
      req.formats = {*f};
  if (req.formats.empty()) {
    TFormat f = DefaultExportFormat(ctx.dataDir);
    if (!HasConverter(f))
      return usage("the default export format '" + std::string(FormatInfo(f).cliName) +
                   "' has no converter in this build; choose one with --to (formats: " + KnownFormats() +
                   ")");
    req.formats = {f};
  }
  for (const std::string& option : InapplicableOptions(req)) {
    std::string chosen;
    for (TFormat f : req.formats)
      chosen += (chosen.empty() ? "" : ", ") + std::string(FormatInfo(f).cliName);
    warn(option + " applies to none of the formats chosen (" + chosen + ")");
  }
  // Every value once, before any file is read or written.
  for (TFormat f : req.formats) {
    try {
      if (auto converter = CreateConverter(f))
        converter->CheckOptions(ctx);
    } catch (const std::exception& e) {
      return usage(e.what());
    }
  }
  // The highlighting choice concerns every format; the HTML style only a run that writes HTML.
  try {
    CheckHighlightOptions(ctx);
    const bool html = std::find(req.formats.begin(), req.formats.end(), TFormat::HTML) != req.formats.end();
    if (auto style = ctx.options.find("html-style");
        html && style != ctx.options.end() && style->second != "font" && style->second != "css")
      throw std::runtime_error("--html-style " + style->second + ": expected font or css");
  } catch (const std::exception& e) {
    return usage(e.what());
  }

  // -o: an output folder (existing, or named with a trailing "/"), standard output ("-"), a device,
  // or the file of a single output.
  std::optional<fs::path> outDir;
  const bool toStream = req.output && IsStreamTarget(*req.output);
  if (req.output && !toStream) {
    std::error_code ec;
    const std::string o = req.output->string();
    if (fs::is_directory(*req.output, ec) || (!o.empty() && o.back() == '/')) {
      outDir = *req.output;
      fs::create_directories(*outDir, ec);
      if (ec) {
        std::cerr << "quorbel-convert: " << FileMessage(o, "cannot create the output folder: " + ec.message())
                  << "\n";
        return kExitFailed;
      }
    } else if (inputs.size() != 1 || req.formats.size() > 1) {
      return usage("-o names the output of a single input in a single format; give a folder (ending in /) "
                   "for several");
    }
  }
  if (toStream && (inputs.size() != 1 || req.formats.size() > 1 || FormatInfo(req.formats.front()).pageFiles))
    return usage(std::string(*req.output == "-" ? "standard output" : req.output->string()) +
                 " takes the output of a single input in a single format that is not a page format (html, "
                 "rtf, pdf or a spreadsheet)");
  // Beside standard input is the run's work folder, which goes at the end.
  if (stdinInput && !req.output)
    return usage("standard input among other inputs needs -o FOLDER/ (or -o FILE for it alone)");
  if (stdinInput) {
    try {
      CopyStandardInput(stdinCopy);
    } catch (const std::exception& e) {
      std::cerr << "quorbel-convert: " << Printable(e.what()) << "\n";
      return kExitFailed;
    }
  }

  // One job per core this process may run on (taskset, a container's share).
  const int jobs = req.jobs > 0 ? req.jobs : qb::TWorkPool::Cores();
  // The batch's HTML files are formatted by as many formatter processes as there are jobs.
  ctx.formatterProcesses = jobs;
  std::vector<std::string> entries;
  std::vector<fs::path> inputPaths;
  std::map<fs::path, fs::path> relativeOf;
  for (const TInput& in : inputs) {
    entries.push_back(in.entry);
    inputPaths.emplace_back(in.entry);
    relativeOf[fs::path(in.entry)] = in.relative;
  }
  // Names as the user gave them: the work file of standard input is "stdin".
  auto shown = [&](std::string text) {
    if (stdinInput)
      for (size_t pos; (pos = text.find(stdinCopy.string())) != std::string::npos;)
        text.replace(pos, stdinCopy.string().size(), kStdinName);
    return text;
  };
  // One claim on every output name for the whole run, over all its formats.
  TOutputClaims claims;
  claims.AddInputs(inputPaths);

  TInterruptGuard interrupt;
  TProgress progress(req.quiet, static_cast<int>(entries.size() * req.formats.size()));
  {
    std::lock_guard g(warnLock);
    progressShown = &progress;
  }
  ctx.warn = [&](const std::string& m) { warn(shown(m)); };
  TTally tally;
  bool stopped = false;
  int doneBefore = 0;
  std::optional<fs::path> streamed; // the finished output that goes to the stream
  const auto start = std::chrono::steady_clock::now();
  for (TFormat format : req.formats) {
    const TFormatInfo& info = FormatInfo(format);
    TBatchOptions options;
    options.stopOnError = false;
    options.missingFails = true;
    options.stop = &gStop;
    options.abort = &gEnd;
    // Always in worker processes, one job too: a crash fails its file only, and this process stays
    // small and free to end the run on a signal.
    options.processes = true;
    options.trimEntries = false;
    options.claims = &claims;
    if (toStream) {
      const fs::path staged = ctx.workDir / (std::string("output") + std::string(info.extension));
      options.outputName = [staged](const fs::path&) { return staged; };
    } else if (outDir) {
      options.outputName = [&](const fs::path& input) {
        fs::path out = *outDir / relativeOf[input];
        out.replace_extension(std::string(info.extension));
        std::error_code ec;
        fs::create_directories(out.parent_path(), ec);
        return out;
      };
    } else if (req.output) {
      options.outputName = [out = *req.output](const fs::path&) { return out; };
    }
    auto expectedOutput = [&](const fs::path& input) {
      return options.outputName ? options.outputName(input) : OutputNameFor(input, format);
    };
    auto describe = [&](const TFileResult& r) {
      // An empty argument is named as one, not left out of its message.
      const std::string file = r.input.empty() ? "\"\"" : shown(r.input.string());
      return FileMessage(file, Cause(shown(r.message), expectedOutput(r.input)));
    };
    options.fileDone = [&](const TFileResult& r, int done) {
      std::lock_guard g(warnLock);
      switch (r.outcome) {
      case TOutcome::Converted:
        ++tally.converted;
        if (toStream && !r.outputs.empty())
          streamed = r.outputs.front();
        if (req.verbose && !toStream) {
          for (const auto& out : r.outputs)
            std::cout << Printable(shown(r.input.string())) << " -> " << Printable(out.string()) << "\n";
          std::cout.flush(); // a reader of the list sees each file as it is done
        }
        break;
      case TOutcome::Skipped:
        ++tally.skipped;
        progress.Clear();
        // Once for an input, whatever the number of formats that skip it.
        if (const std::string line = "skipped " + describe(r); !req.quiet && warned.insert(line).second)
          std::cerr << "quorbel-convert: " << line << "\n";
        break;
      case TOutcome::Failed:
        ++tally.failed;
        progress.Clear();
        std::cerr << "quorbel-convert: " << describe(r) << "\n";
        break;
      }
      progress.Update(doneBefore + done, info, shown(r.input.string()));
    };
    if (format == TFormat::HTML)
      options.afterBatchStarts = [&](std::size_t outputs) {
        std::lock_guard g(warnLock);
        progress.Phase(doneBefore + static_cast<int>(entries.size()),
                       "formatting " +
                           Plural(static_cast<int>(outputs), outputs == 1 ? "HTML file" : "HTML files"));
      };
    TBatchResult res = RunParallelBatch(
        format, entries, jobs, [format] { return CreateConverter(format); }, ctx, options);
    progress.Clear();
    for (const auto& n : res.notices)
      std::cerr << "quorbel-convert: " << Printable(shown(n)) << "\n";
    doneBefore += static_cast<int>(entries.size());
    if (res.stopped || gStop.load()) {
      stopped = true;
      break;
    }
  }
  if (streamed && !gEnd.load()) {
    try {
      WriteToStream(*streamed, *req.output);
    } catch (const std::exception& e) {
      std::cerr << "quorbel-convert: " << Printable(e.what()) << "\n";
      --tally.converted;
      ++tally.failed;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.Clear();
  if (!req.quiet || stopped) {
    char time[32];
    // Messages keep "." whatever LC_NUMERIC says, as the documents do.
    const auto end = std::to_chars(time, time + sizeof time - 1, seconds, std::chars_format::fixed, 2).ptr;
    *end = '\0';
    std::cerr << "quorbel-convert: " << (stopped ? "stopped: " : "") << Plural(tally.converted, "converted")
              << ", " << Plural(tally.skipped, "skipped") << ", " << Plural(tally.failed, "failed") << " in "
              << time << " s\n";
  }
  std::cout.flush();
  return tally.failed > 0 || stopped ? kExitFailed : kExitOk;
}

int Run(const std::vector<std::string>& args) {
  const int status = Convert(args);
  // The run is cleaned up; now the program ends as the signal would have ended it.
  if (const int sig = gEndSignal) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return status;
}

void Details(std::ostream& out) {
  PrintFormatsAndOptions(out);
}

} // namespace

const CommandRegistration kConvert{{"", kConvertUsage, Run, Details}};

} // namespace qcli
