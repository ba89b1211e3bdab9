/*
 * Turns the command line into a TRequest and answers questions about formats and options.
 * ParseArgs takes each argument as a file, a long option or a bundle of short ones; long names are
 * looked up in kOptions first and then among the converters' options, whose values are collected
 * by name in the request. Wrong input is reported by throwing TUsageError. FormatOfOutputName and
 * InapplicableOptions are separate steps that work on an output name and on a request whose
 * formats are known.
 */
#include "ConvertOptions.h"

#include "convert/Batch.h"
#include "convert/TextConversion.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <charconv>

namespace qcli {

using namespace qconv;

const char* const kConvertUsage =
    "  quorbel-convert [--to FORMAT[,FORMAT...]|--to all] [-o OUTPUT] [options] FILE|DIR|-...\n"
    "      converts each FILE, and the files of each DIR that match the mask, into a file beside it\n"
    "      with the format's extension; - reads standard input (document title \"stdin\") and, without\n"
    "      -o, writes to standard output. Options may come anywhere; -- ends them.\n"
    "    -t, --to FORMATS     formats separated by commas, or all; without it the format of -o's\n"
    "                         extension, else the \"Default Export Format\" of Options.ini\n"
    "    -o, --output OUTPUT  the output file of a single FILE in a single format, - for standard\n"
    "                         output, or, when OUTPUT is a folder or ends in /, the folder every\n"
    "                         output goes to\n"
    "    --mask MASK          file mask of the folders' files, patterns separated by ; or ,\n"
    "                         (default \"*.txt;*.ini;\")\n"
    "    -r, --recursive      also the files of the folders' subfolders\n"
    "    -j, --jobs N         convert N files at once, in worker processes (default: one per core)\n"
    "    --data DIR           the data folder (settings, scheme, formatter; default $QUORBEL_DATA,\n"
    "                         else beside the program, else ~/.local/share/quorbel)\n"
    "    --fixed-date SECONDS document date written into PDF files, in seconds since 1970\n"
    "                         (default $SOURCE_DATE_EPOCH, else the current time)\n"
    "    --encoding ENC       utf-8: the text is Unicode, kept whole where the format holds it;\n"
    "                         ansi: the ANSI code page (default: Options.ini \"Unicode\", else ansi)\n"
    "    -q, --quiet          no progress, no warnings, no summary; errors are still shown\n"
    "    -v, --verbose        list every output file on standard output\n"
    "    -h, --help           show this help;  -V, --version  show the version\n"
    "      Ctrl+C stops after the files in progress (a second one at once). Exit status: 0 all\n"
    "      converted, 1 a file failed or the run was stopped, 2 usage error.\n"
    "  quorbel-convert --to FORMAT --help   list the formats and their options\n"
    "  quorbel-convert --list-languages [--data DIR]   list the languages of --language\n";

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Gives the formats in the order named, each once: "a,b,a" yields a and b. The word all counts
// only when it is the whole list; between commas it is looked up as a format name.
std::vector<TFormat> ParseFormats(const std::string& list) {
  std::vector<TFormat> formats;
  if (TrimEntry(list) == "all") {
    for (const auto& f : FormatTable())
      if (HasConverter(f.format))
        formats.push_back(f.format);
    return formats;
  }
  size_t pos = 0;
  // The test is <= so that a trailing comma or an empty list still produces an empty name, which
  // is looked up like the others instead of being passed over.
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

// Accepts the value only when all of it is a number no lower than lo: "4x" stops before the end,
// an empty text or "+4" does not parse, and a number too large for T gives an error code.
template <class T>
T ParseNumber(const std::string& as, const std::string& value, T lo, const char* expected) {
  T v{};
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || v < lo)
    throw TUsageError{as + " " + value + ": expected " + expected};
  return v;
}

// One option of the command itself. Options added to the command get a row here.
struct TCliOption {
  const char* longName; // without "--"
  char shortName;       // 0: none
  bool takesValue;
  // as is the option as the user gave it, such as "-o" or "--output", for the error texts; value
  // is empty when the option takes none.
  void (*apply)(TRequest& req, const std::string& as, const std::string& value);
};

// The lambdas capture nothing, which lets them convert to plain function pointers; whatever they
// need arrives as arguments.
const TCliOption kOptions[] = {
    {"to", 't', true,
     [](TRequest& r, const std::string&, const std::string& v) { r.formats = ParseFormats(v); }},
    {"output", 'o', true,
     [](TRequest& r, const std::string& as, const std::string& v) {
       if (v.empty())
         throw TUsageError{as + " needs a file or folder name"};
       r.output = v;
     }},
    {"data", 0, true, [](TRequest& r, const std::string&, const std::string& v) { r.dataDir = v; }},
    // "," is taken as ";" is: both are the habit of some shell user.
    {"mask", 0, true,
     [](TRequest& r, const std::string&, const std::string& v) {
       r.mask = v;
       std::replace(r.mask.begin(), r.mask.end(), ',', ';');
     }},
    {"recursive", 'r', false,
     [](TRequest& r, const std::string&, const std::string&) { r.recursive = true; }},
    {"jobs", 'j', true,
     [](TRequest& r, const std::string& as, const std::string& v) {
       r.jobs = ParseNumber<int>(as, v, 1, "a whole number of jobs above 0");
     }},
    {"quiet", 'q', false, [](TRequest& r, const std::string&, const std::string&) { r.quiet = true; }},
    {"verbose", 'v', false, [](TRequest& r, const std::string&, const std::string&) { r.verbose = true; }},
    {"fixed-date", 0, true,
     [](TRequest& r, const std::string& as, const std::string& v) {
       r.documentDate = ParseNumber<long long>(as, v, 0, "seconds since 1970-01-01 UTC");
     }},
    {"list-languages", 0, false,
     [](TRequest& r, const std::string&, const std::string&) { r.listLanguages = true; }},
    {"encoding", 0, true,
     [](TRequest& r, const std::string& as, const std::string& v) {
       if (!qconv::IsUtf8EncodingName(v) && !qb::SameText(v, "ansi"))
         throw TUsageError{as + " " + v + ": expected utf-8 or ansi"};
       // Stored among the converters' options although it belongs to the command, which is why
       // ReadByEveryFormat names it separately.
       r.options[qconv::kEncodingOption] = v;
     }},
    {"help", 'h', false, [](TRequest& r, const std::string&, const std::string&) { r.help = true; }},
    {"version", 'V', false, [](TRequest& r, const std::string&, const std::string&) { r.version = true; }},
};

const TCliOption* ByLong(const std::string& name) {
  for (const auto& o : kOptions)
    if (name == o.longName)
      return &o;
  return nullptr;
}

const TCliOption* ByShort(char c) {
  for (const auto& o : kOptions)
    if (o.shortName == c)
      return &o;
  return nullptr;
}

// Every registered converter's option of that name.
const TOptionSpec* FindFormatOption(const std::string& name) {
  // The first match decides whether an option takes a value, also for other formats that have an
  // option of the same name; common options come before those of a single format.
  for (const auto& option : CommonOptions())
    if (option.name == name)
      return &option;
  for (const auto& f : FormatTable())
    for (const auto& option : ConverterOptions(f.format))
      if (option.name == name)
        return &option;
  return nullptr;
}

// Options every format reads (the highlighting choice) and the text mode apply to any run.
bool ReadByEveryFormat(const std::string& name) {
  if (name == qconv::kEncodingOption)
    return true;
  const auto& common = CommonOptions();
  return std::any_of(common.begin(), common.end(), [&](const TOptionSpec& o) { return o.name == name; });
}

bool ReadsOption(TFormat format, const std::string& name) {
  if (ReadByEveryFormat(name))
    return true;
  const auto& options = ConverterOptions(format);
  return std::any_of(options.begin(), options.end(), [&](const TOptionSpec& o) { return o.name == name; });
}

} // namespace

std::string KnownFormats() {
  std::string s;
  for (const auto& f : FormatTable())
    if (HasConverter(f.format))
      s += (s.empty() ? "" : ", ") + std::string(f.cliName);
  return s;
}

TRequest ParseArgs(const std::vector<std::string>& args) {
  TRequest req;
  // The default, replaced when --mask is given.
  req.mask = std::string(kFileMask);
  // Help and the version win over anything else given with them, bad values too.
  for (const std::string& a : args) {
    if (a == "--")
      break;
    if (a == "--help" || a == "-h")
      req.help = true;
    else if (a == "--version" || a == "-V")
      req.version = true;
  }
  // Returned before the options are parsed, so the request holds only these flags and the default
  // mask. The scan above does not know which arguments are values, so "-o --help" shows the help
  // as well.
  if (req.help || req.version)
    return req;
  bool filesOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is shorter than two characters and so counts as an input, as an empty argument
    // does.
    if (filesOnly || a.size() < 2 || a[0] != '-') {
      req.args.push_back(a);
      continue;
    }
    if (a == "--") {
      filesOnly = true;
      continue;
    }
    // Takes the following argument as it stands, even with a leading dash, and moves i on so that
    // the loop does not read it again: "-o -" gives the output "-".
    auto next = [&](const std::string& as) -> std::string {
      if (i + 1 >= args.size())
        throw TUsageError{as + " needs a value"};
      return args[++i];
    };
    if (a.rfind("--", 0) == 0) {
      const auto eq = a.find('=');
      // For "--jobs=4" eq is 6, so the name is the 4 characters from position 2, "jobs".
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::string as = "--" + name;
      const bool inlineValue = eq != std::string::npos;
      bool takesValue = false;
      std::function<void(const std::string&)> apply;
      if (const TCliOption* o = ByLong(name)) {
        takesValue = o->takesValue;
        // o is captured by value because its scope ends with the if statement, before apply is
        // called; the objects captured by reference live until the end of this pass.
        apply = [&, o](const std::string& v) { o->apply(req, as, v); };
      } else if (const TOptionSpec* formatOption = FindFormatOption(name)) {
        takesValue = !formatOption->valueName.empty();
        apply = [&, formatOption](const std::string& v) {
          // A switch without a value is stored as "1"; an option given twice keeps its last value.
          req.options[formatOption->name] = takesValue ? v : "1";
        };
      } else {
        throw TUsageError{"unknown option '" + a.substr(0, eq) + "' (see --help)"};
      }
      if (!takesValue && inlineValue)
        throw TUsageError{as + " takes no value"};
      // "--jobs=4" uses the text after the sign and "--jobs 4" the next argument. "--data=" passes
      // an empty value and does not take the next argument.
      apply(takesValue ? (inlineValue ? a.substr(eq + 1) : next(as)) : std::string());
      continue;
    }
    // A bundle of short options: a value takes the rest of the bundle, or the next argument.
    for (size_t c = 1; c < a.size(); ++c) {
      // "-rj4" sets recursive, then j takes the remaining "4" as its value and the bundle ends;
      // "-rj 4" gives the same result.
      const TCliOption* o = ByShort(a[c]);
      const std::string as = std::string("-") + a[c];
      if (!o)
        throw TUsageError{"unknown option '" + as + "'" + (c > 1 ? " in '" + a + "'" : "") + " (see --help)"};
      if (!o->takesValue) {
        o->apply(req, as, {});
        continue;
      }
      o->apply(req, as, c + 1 < a.size() ? a.substr(c + 1) : next(as));
      break;
    }
  }
  // Listing the languages is the one run that gets past this check without an input.
  if (req.args.empty() && !req.listLanguages)
    throw TUsageError{"no input file given (see --help)"};
  if (std::count(req.args.begin(), req.args.end(), "-") > 1)
    throw TUsageError{"standard input (-) can be read only once"};
  return req;
}

// Tries the table's extensions first, then the extension as a command-line format name, and last
// the short spelling .htm. Case does not matter, and no result means the name tells nothing about
// the format.
std::optional<TFormat> FormatOfOutputName(const fs::path& output) {
  const std::string ext = Lower(output.extension().string());
  // Covers a name without an extension and one ending in a dot, whose extension is just ".".
  if (ext.size() < 2)
    return std::nullopt;
  for (const auto& f : FormatTable())
    if (ext == f.extension && HasConverter(f.format))
      return f.format;
  // The dot is dropped because the names used with --to have none.
  if (auto f = FormatByCliName(ext.substr(1)); f && HasConverter(*f))
    return f;
  if (ext == ".htm")
    return TFormat::HTML;
  return std::nullopt;
}

// Lists the options that none of the requested formats reads; with several formats, one reader is
// enough to keep an option off the list. The formats have to be filled in beforehand, since with
// an empty list none_of is true and every option would be reported.
std::vector<std::string> InapplicableOptions(const TRequest& req) {
  std::vector<std::string> unread;
  for (const auto& [name, value] : req.options)
    if (std::none_of(req.formats.begin(), req.formats.end(), [&](TFormat f) { return ReadsOption(f, name); }))
      unread.push_back("--" + name);
  return unread;
}

} // namespace qcli
