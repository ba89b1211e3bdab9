#pragma once
// The conversion command's command line, read by one table: options anywhere among the files,
// short ones bundled ("-qr") with a value attached ("-j4", "-tpdf") or in the next argument, long
// ones with "=VALUE" or the next argument, "--" ending the options. Values the command itself
// reads are checked here; the formats' own options are checked by their converters (CheckOptions).
#include "convert/Converter.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace qcli {

namespace fs = std::filesystem;

struct TUsageError {
  std::string message;
};

struct TRequest {
  bool help = false;
  bool version = false;
  std::vector<qconv::TFormat> formats;
  std::optional<fs::path> output;
  std::optional<fs::path> dataDir;
  std::string mask;
  bool recursive = false;
  int jobs = 0; // 0: one per core
  bool quiet = false;
  bool verbose = false;
  bool listLanguages = false;
  std::optional<std::time_t> documentDate;
  qconv::TOptionValues options;
  std::vector<std::string> args; // files and folders as given ("-": standard input)
};

// Throws TUsageError. Without input the request is refused unless it asks for help or the version.
TRequest ParseArgs(const std::vector<std::string>& args);

// The format -o NAME.EXT stands for (by its extension), when it names one.
std::optional<qconv::TFormat> FormatOfOutputName(const fs::path& output);

// The options given that none of the chosen formats reads, as typed ("--encrypt").
std::vector<std::string> InapplicableOptions(const TRequest& req);

// "html, rtf, ..." of this build.
std::string KnownFormats();

// The usage lines of the conversion command.
extern const char* const kConvertUsage;

} // namespace qcli
