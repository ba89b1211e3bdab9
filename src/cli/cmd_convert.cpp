// The default command: converts files (or the matching files of folders) into one or more formats,
// each output beside its input or in the folder given with -o, over several jobs at once.
#include "Command.h"

#include "convert/Batch.h"
#include "convert/RunFolder.h"
#include "convert/Session.h"
#include "convert/Settings.h"
#include "platform/base/public_unit.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace qcli {

namespace {

namespace fs = std::filesystem;
using namespace qconv;

const char* const kConvertUsage =
    "  quorbel-convert [--to FORMAT[,FORMAT...]|--to all] [-o OUTPUT] [options] FILE|DIR...\n"
    "      converts each FILE, and the files of each DIR that match the mask, into a file beside it\n"
    "      with the format's extension.\n"
    "    -t, --to FORMATS     formats separated by commas, or all; without it the \"Default Export\n"
    "                         Format\" of Options.ini in the data folder\n"
    "    -o, --output OUTPUT  the output file of a single FILE in a single format, or, when OUTPUT\n"
    "                         is a folder or ends in /, the folder every output goes to\n"
    "    --mask MASK          file mask of the folders' files (default \"*.txt;*.ini;\")\n"
    "    -r, --recursive      also the files of the folders' subfolders\n"
    "    -j, --jobs N         convert N files at once, in worker processes (default: one per core)\n"
    "    --data DIR           the data folder (settings, scheme, formatter; default: beside the\n"
    "                         program, else ~/.local/share/quorbel, or $QUORBEL_DATA)\n"
    "    --fixed-date SECONDS document date written into PDF files, in seconds since 1970\n"
    "                         (default $SOURCE_DATE_EPOCH, else the current time)\n"
    "    -q, --quiet          no progress, no summary\n"
    "    -v, --verbose        list every output file on standard output\n"
    "      Ctrl+C stops after the files in progress. Exit status: 0 all converted, 1 a file failed\n"
    "      or the run was stopped, 2 usage error.\n"
    "  quorbel-convert --to FORMAT --help   list the formats and their options\n";

std::atomic<bool> gStop{false};
std::atomic<bool> gEnd{false};
volatile std::sig_atomic_t gEndSignal = 0;

extern "C" void OnInterrupt(int) {
  if (!gStop.exchange(true)) {
    static const char msg[] = "\nquorbel-convert: stopping after the files in progress\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, msg, sizeof msg - 1);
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

struct TUsageError {
  std::string message;
};

struct TRequest {
  std::vector<TFormat> formats;
  std::optional<fs::path> output;
  std::optional<fs::path> dataDir;
  std::string mask = std::string(kFileMask);
  bool recursive = false;
  int jobs = 0; // 0: one per core
  bool quiet = false;
  bool verbose = false;
  std::optional<std::time_t> documentDate;
  TOptionValues options;
  std::vector<std::string> args; // files and folders as given
};

// One input: the file, and where its output goes relative to an output folder.
struct TInput {
  std::string entry;
  fs::path relative;
};

std::string KnownFormats() {
  std::string s;
  for (const auto& f : FormatTable())
    if (HasConverter(f.format))
      s += (s.empty() ? "" : ", ") + std::string(f.cliName);
  return s;
}

std::vector<TFormat> ParseFormats(const std::string& list) {
  std::vector<TFormat> formats;
  if (TrimEntry(list) == "all") {
    for (const auto& f : FormatTable())
      if (HasConverter(f.format))
        formats.push_back(f.format);
    return formats;
  }
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string name =
        TrimEntry(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    auto f = FormatByCliName(name);
    if (!f)
      throw TUsageError{"unknown format '" + name + "' (formats: " + KnownFormats() + ", or all)"};
    if (!HasConverter(*f))
      throw TUsageError{"no converter for format '" + name + "' in this build (formats: " + KnownFormats() +
                        ")"};
    if (std::find(formats.begin(), formats.end(), *f) == formats.end())
      formats.push_back(*f);
    if (comma == std::string::npos)
      break;
    pos = comma + 1;
  }
  return formats;
}

// Every registered converter's options, by name.
const TOptionSpec* FindOption(const std::string& name) {
  for (const auto& f : FormatTable())
    for (const auto& option : ConverterOptions(f.format))
      if (option.name == name)
        return &option;
  return nullptr;
}

template <class T>
T ParseNumber(const std::string& option, const std::string& value, T lo, const char* expected) {
  T v{};
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || v < lo)
    throw TUsageError{option + " " + value + ": expected " + expected};
  return v;
}

TRequest ParseArgs(const std::vector<std::string>& args) {
  TRequest req;
  bool filesOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
      req.args.push_back(a);
      continue;
    }
    if (a == "--") {
      filesOnly = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    auto takeValue = [&]() -> std::string {
      if (inlineValue)
        return value;
      if (i + 1 >= args.size())
        throw TUsageError{name + " needs a value"};
      return args[++i];
    };
    auto flag = [&] {
      if (inlineValue)
        throw TUsageError{name + " takes no value"};
    };
    if (name == "--to" || name == "-t") {
      req.formats = ParseFormats(takeValue());
    } else if (name == "-o" || name == "--output") {
      req.output = takeValue();
    } else if (name == "--data") {
      req.dataDir = takeValue();
    } else if (name == "--mask") {
      req.mask = takeValue();
    } else if (name == "-r" || name == "--recursive") {
      flag();
      req.recursive = true;
    } else if (name == "-j" || name == "--jobs") {
      req.jobs = ParseNumber<int>(name, takeValue(), 1, "a whole number of jobs above 0");
    } else if (name == "-q" || name == "--quiet") {
      flag();
      req.quiet = true;
    } else if (name == "-v" || name == "--verbose") {
      flag();
      req.verbose = true;
    } else if (name == "--fixed-date") {
      req.documentDate = ParseNumber<long long>(name, takeValue(), 0, "seconds since 1970-01-01 UTC");
    } else if (const TOptionSpec* option = name.rfind("--", 0) == 0 ? FindOption(name.substr(2)) : nullptr) {
      if (option->valueName.empty()) {
        flag();
        req.options[option->name] = "1";
      } else {
        req.options[option->name] = takeValue();
      }
    } else {
      throw TUsageError{"unknown option '" + a + "' (see --help)"};
    }
  }
  if (req.args.empty())
    throw TUsageError{"no input file given (see --help)"};
  return req;
}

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
    throw std::runtime_error(dir.string() + ": " + ec.message());
  std::sort(found.begin(), found.end());
  for (const fs::path& p : found)
    inputs.push_back({p.string(), p.lexically_relative(dir)});
}

std::vector<TInput> CollectInputs(const TRequest& req) {
  std::vector<TInput> inputs;
  for (const std::string& a : req.args) {
    std::error_code ec;
    if (fs::is_directory(a, ec))
      CollectFolder(a, req, inputs);
    else
      inputs.push_back({a, fs::path(a).filename()});
  }
  return inputs;
}

// Messages that already name the file are not prefixed with it again.
std::string Describe(const TFileResult& r) {
  if (!r.input.empty() && r.message.find(r.input.string()) != std::string::npos)
    return r.message;
  return r.input.string() + ": " + r.message;
}

void PrintFormatsAndOptions(std::ostream& out) {
  out << "\nFormats (--to): ";
  for (const auto& f : FormatTable())
    if (HasConverter(f.format)) {
      out << f.cliName;
      for (auto a : f.cliAliases)
        out << "|" << a;
      out << " ";
    }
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
  std::string all;
  for (const auto& f : FormatTable())
    if (HasConverter(f.format))
      all += (all.empty() ? "" : ", ") + std::string(f.cliName);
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
  void Update(int done, const TFormatInfo& format, const fs::path& file) {
    if (mode_ == Mode::Lines) {
      std::fprintf(stderr, "[%d/%d] %s %s\n", done, total_, std::string(format.cliName).c_str(),
                   file.string().c_str());
    } else if (mode_ == Mode::Bar) {
      winsize ws{};
      int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20 ? ws.ws_col : 80;
      const int barWidth = 24;
      const int filled = total_ ? done * barWidth / total_ : barWidth;
      std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "] " +
                         std::to_string(done) + "/" + std::to_string(total_) + " " +
                         std::string(format.cliName) + " " + file.filename().string();
      if (static_cast<int>(line.size()) > width - 1)
        line.resize(width - 1);
      std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
      drawn_ = true;
    }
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
  enum class Mode { Off, Bar, Lines } mode_;
  int total_;
  bool drawn_ = false;
};

struct TTally {
  int converted = 0, skipped = 0, failed = 0;
};

std::string Plural(int n, const char* word) {
  return std::to_string(n) + " " + word;
}

int Convert(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::cout << kConvertUsage;
    PrintFormatsAndOptions(std::cout);
    return kExitOk;
  }
  TRequest req;
  std::vector<TInput> inputs;
  try {
    req = ParseArgs(args);
    inputs = CollectInputs(req);
  } catch (const TUsageError& e) {
    std::cerr << "quorbel-convert: " << e.message << "\n";
    return kExitUsage;
  }
  if (req.dataDir) {
    std::error_code ec;
    if (!fs::is_directory(*req.dataDir, ec)) {
      std::cerr << "quorbel-convert: data folder " << *req.dataDir << " does not exist\n";
      return kExitUsage;
    }
    qb::SetDataDirOverride(fs::absolute(*req.dataDir));
  }
  TConversionContext ctx;
  ctx.dataDir = qb::DataDir();
  // A folder of this run's own: runs started at the same time (a build running several, or
  // containers sharing the data folder) would otherwise read each other's work files.
  const TRunWorkFolder work(ctx.dataDir);
  ctx.workDir = work.path();
  ctx.options = req.options;
  ctx.run = TRunKind::Batch;
  // The HTML files are final when the command returns: HTML Tidy gets a second a megabyte more.
  ctx.formatterWaitPerMB = std::chrono::seconds(1);
  if (req.documentDate)
    ctx.documentDate = req.documentDate;
  if (req.formats.empty()) {
    TFormat f = DefaultExportFormat(ctx.dataDir);
    if (!HasConverter(f)) {
      std::cerr << "quorbel-convert: the default export format '" << FormatInfo(f).cliName
                << "' has no converter in this build; choose one with --to (formats: " << KnownFormats()
                << ")\n";
      return kExitUsage;
    }
    req.formats = {f};
  }

  // -o: an output folder (existing, or named with a trailing "/"), or the file of a single output.
  std::optional<fs::path> outDir;
  if (req.output) {
    std::error_code ec;
    const std::string o = req.output->string();
    if (fs::is_directory(*req.output, ec) || (!o.empty() && o.back() == '/')) {
      outDir = *req.output;
      fs::create_directories(*outDir, ec);
      if (ec) {
        std::cerr << "quorbel-convert: cannot create the output folder " << *outDir << ": " << ec.message()
                  << "\n";
        return kExitFailed;
      }
    } else if (inputs.size() != 1 || req.formats.size() > 1) {
      std::cerr << "quorbel-convert: -o names the output of a single input in a single format; give a "
                   "folder (ending in /) for several\n";
      return kExitUsage;
    }
  }

  const int jobs = req.jobs > 0 ? req.jobs : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> entries;
  std::vector<fs::path> inputPaths;
  std::map<fs::path, fs::path> relativeOf;
  for (const TInput& in : inputs) {
    entries.push_back(in.entry);
    inputPaths.emplace_back(in.entry);
    relativeOf[fs::path(in.entry)] = in.relative;
  }
  // One claim on every output name for the whole run, over all its formats.
  TOutputClaims claims;
  claims.AddInputs(inputPaths);

  TInterruptGuard interrupt;
  TProgress progress(req.quiet, static_cast<int>(entries.size() * req.formats.size()));
  std::mutex warnLock;
  ctx.warn = [&](const std::string& m) {
    std::lock_guard g(warnLock);
    progress.Clear();
    std::cerr << "quorbel-convert: warning: " << m << "\n";
  };
  TTally tally;
  bool stopped = false;
  int doneBefore = 0;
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
    if (outDir) {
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
    options.fileDone = [&](const TFileResult& r, int done) {
      std::lock_guard g(warnLock);
      switch (r.outcome) {
      case TOutcome::Converted:
        ++tally.converted;
        if (req.verbose) {
          for (const auto& out : r.outputs)
            std::cout << r.input.string() << " -> " << out.string() << "\n";
          std::cout.flush(); // a reader of the list sees each file as it is done
        }
        break;
      case TOutcome::Skipped:
        ++tally.skipped;
        progress.Clear();
        if (!req.quiet)
          std::cerr << "quorbel-convert: skipped " << Describe(r) << "\n";
        break;
      case TOutcome::Failed:
        ++tally.failed;
        progress.Clear();
        std::cerr << "quorbel-convert: " << Describe(r) << "\n";
        break;
      }
      progress.Update(doneBefore + done, info, r.input);
    };
    TBatchResult res = RunParallelBatch(
        format, entries, jobs, [format] { return CreateConverter(format); }, ctx, options);
    progress.Clear();
    for (const auto& n : res.notices)
      std::cerr << "quorbel-convert: " << n << "\n";
    doneBefore += static_cast<int>(entries.size());
    if (res.stopped || gStop.load()) {
      stopped = true;
      break;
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
