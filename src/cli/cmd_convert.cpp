// The default command: converts files into one or more formats, each output beside its input.
#include "Command.h"

#include "convert/Batch.h"
#include "convert/Settings.h"
#include "platform/base/public_unit.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>

namespace qcli {

namespace {

namespace fs = std::filesystem;
using namespace qconv;

std::atomic<bool> gStop{false};

extern "C" void OnInterrupt(int) {
  gStop.store(true);
}

// Ctrl+C asks the batch to stop between files, so the formatter still sees every output written.
class TInterruptGuard {
public:
  TInterruptGuard() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &FOld);
  }
  ~TInterruptGuard() { sigaction(SIGINT, &FOld, nullptr); }

private:
  struct sigaction FOld {};
};

struct TUsageError {
  std::string message;
};

struct TRequest {
  std::vector<TFormat> formats;
  std::optional<fs::path> output;
  std::optional<fs::path> dataDir;
  TOptionValues options;
  std::vector<std::string> files;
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
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string name =
        TrimEntry(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    auto f = FormatByCliName(name);
    if (!f)
      throw TUsageError{"unknown format '" + name + "' (formats: " + KnownFormats() + ")"};
    if (!HasConverter(*f))
      throw TUsageError{"no converter for format '" + name + "' in this build (formats: " + KnownFormats() +
                        ")"};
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

TRequest ParseArgs(const std::vector<std::string>& args) {
  TRequest req;
  bool filesOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
      req.files.push_back(a);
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
    if (name == "--to" || name == "-t") {
      req.formats = ParseFormats(takeValue());
    } else if (name == "-o" || name == "--output") {
      req.output = takeValue();
    } else if (name == "--data") {
      req.dataDir = takeValue();
    } else if (const TOptionSpec* option = name.rfind("--", 0) == 0 ? FindOption(name.substr(2)) : nullptr) {
      if (option->valueName.empty()) {
        if (inlineValue)
          throw TUsageError{name + " takes no value"};
        req.options[option->name] = "1";
      } else {
        req.options[option->name] = takeValue();
      }
    } else {
      throw TUsageError{"unknown option '" + a + "' (see --help)"};
    }
  }
  if (req.files.empty())
    throw TUsageError{"no input file given (see --help)"};
  if (req.output && (req.files.size() != 1 || req.formats.size() > 1))
    throw TUsageError{"-o names the output of a single input in a single format"};
  return req;
}

// Messages that already name the file are not prefixed with it again.
std::string Describe(const TFileResult& r) {
  if (r.message.find(r.input.string()) != std::string::npos)
    return r.message;
  return r.input.string() + ": " + r.message;
}

void PrintFormatsAndOptions() {
  std::cout << "Formats: " << KnownFormats() << "\nOptions of the formats:\n";
  for (const auto& f : FormatTable())
    for (const auto& option : ConverterOptions(f.format))
      std::cout << "  --" << option.name << (option.valueName.empty() ? "" : " " + option.valueName) << "  ("
                << f.cliName << ") " << option.help << "\n";
}

int Run(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    PrintFormatsAndOptions();
    return kExitOk;
  }
  TRequest req;
  try {
    req = ParseArgs(args);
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
  ctx.workDir = ctx.dataDir / "Printer";
  ctx.options = req.options;
  ctx.warn = [](const std::string& m) { std::cerr << "quorbel-convert: warning: " << m << "\n"; };
  if (req.formats.empty()) {
    TFormat f = FormatByDefaultExportCode(LoadOptions(ctx.dataDir).DefaultExportFormat);
    if (!HasConverter(f)) {
      std::cerr << "quorbel-convert: the default export format '" << FormatInfo(f).cliName
                << "' has no converter in this build; choose one with --to (formats: " << KnownFormats()
                << ")\n";
      return kExitUsage;
    }
    req.formats = {f};
  }

  TInterruptGuard interrupt;
  bool failed = false;
  for (TFormat format : req.formats) {
    std::unique_ptr<TFormatConverter> converter = CreateConverter(format);
    TBatchOptions options;
    options.stopOnError = false;
    options.missingFails = true;
    options.stop = &gStop;
    if (req.output)
      options.outputName = [out = *req.output](const fs::path&) { return out; };
    TBatchResult res = RunBatch(format, req.files, *converter, ctx, options);
    for (const TFileResult& r : res.files) {
      switch (r.outcome) {
      case TOutcome::Converted:
        for (const auto& out : r.outputs)
          std::cout << r.input.string() << " -> " << out.string() << "\n";
        break;
      case TOutcome::Skipped:
        std::cerr << "quorbel-convert: skipped " << Describe(r) << "\n";
        break;
      case TOutcome::Failed:
        std::cerr << "quorbel-convert: " << Describe(r) << "\n";
        failed = true;
        break;
      }
    }
    for (const auto& n : res.notices)
      std::cerr << "quorbel-convert: " << n << "\n";
    if (res.stopped) {
      std::cerr << "quorbel-convert: stopped before every file was converted\n";
      failed = true;
      break;
    }
  }
  std::cout.flush();
  return failed ? kExitFailed : kExitOk;
}

const CommandRegistration kConvert{
    {"",
     "  quorbel-convert [--to FORMAT[,FORMAT...]] [-o OUTPUT] [--data DIR] [options] FILE...\n"
     "      converts each FILE into a file beside it with the format's extension; without --to, the\n"
     "      \"Default Export Format\" of Options.ini in the data folder. -o names the output of a\n"
     "      single FILE. Exit status: 0 all converted, 1 a file failed, 2 usage error.\n"
     "  quorbel-convert --to FORMAT --help   list the formats and their options\n",
     Run}};

} // namespace

} // namespace qcli
