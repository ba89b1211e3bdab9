#pragma once
// The conversion service's contract: one converter per output format, registered by the unit that
// implements it, created on first use and reused for every later file of the session.
#include "convert/FormatTable.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qb {
class TgtCustomDocumentEngine;
class TgtDialogProvider;
} // namespace qb

namespace qconv {

namespace fs = std::filesystem;

// What the user chose for one run (command-line options, later the setup dialogs), by option name
// without the leading dashes; a flag holds "1".
using TOptionValues = std::map<std::string, std::string>;

struct TOptionSpec {
  std::string name;      // "page-width"
  std::string valueName; // "N"; empty for a flag
  std::string help;
};

enum class TOutcome { Converted, Skipped, Failed };

struct TFileResult {
  fs::path input;
  std::vector<fs::path> outputs; // every file written (page formats write several)
  TOutcome outcome = TOutcome::Failed;
  std::string message;  // why skipped or failed; warnings for a converted file
  bool stopped = false; // ended by the context's stop flag: skipped, nothing written
  bool refused = false; // failed because its output names were refused (TOutputClaims): nothing written
};

// An editor's text, converted as the file it came from would be.
struct TTextInput {
  std::string text;  // in the ANSI code page
  std::string title; // the document title: the editor's file name as given, or the editor's name
};

// Who asked for the conversion: the engine preferences follow the command that created the engine.
enum class TRunKind {
  SingleFile, // Single File tab: new engines get setup dialog and open-after off; PDF reads both
              // from Options.ini on every conversion
  Batch       // batch run: new engines get "Show Setup Dialog" of Options.ini and open-after off
};

// Where one conversion runs. Each parallel job has its own work folder, so the work file of one
// never meets another's.
struct TConversionContext {
  fs::path dataDir; // settings files, scheme, formatter
  fs::path workDir; // holds the work file "print.rtf"; dataDir/"Printer" by default
  TOptionValues options;
  std::function<void(const std::string&)> warn; // non-fatal notices (unmappable characters, fonts)
  TRunKind run = TRunKind::Batch;
  // Date written into documents that carry one (PDF), for repeatable output; the current time when
  // unset. DefaultDocumentDate() reads SOURCE_DATE_EPOCH.
  std::optional<std::time_t> documentDate = DefaultDocumentDate();
  // More time for the formatter per megabyte of HTML it formats, on top of the usual wait: a
  // program whose files must be final when it returns (the command line) lets a big batch finish,
  // while a hung formatter is still given up on. Zero: the usual wait only.
  std::chrono::milliseconds formatterWaitPerMB{0};
  // Formatter processes a batch's HTML files are shared between (1: one run over them all).
  int formatterProcesses = 1;
  // Asked before a conversion's files take their names (page formats: once its pages are made):
  // empty when the input may write them, else why not, naming both files. Unset: no check (a
  // single file to a name the user chose).
  std::function<std::string(const fs::path& input, const std::vector<fs::path>& outputs)> claim;

  // The desktop program's setup dialogs, asked before a document when the engine's "Show Setup
  // Dialog" preference is on. None: the document goes ahead with the run's options.
  qb::TgtDialogProvider* dialogs = nullptr;
  // The engines' error boxes; unset: the dialog provider's, else warn.
  std::function<void(const std::string&)> error;
  // Keeps a window responsive during long work: called each round of the formatter and after each
  // page of a document.
  std::function<void()> pump;
  // After each page of a document: how many pages are finished.
  std::function<void(int pages)> pageDone;
  // Looked at after each page: once set, the document ends and every file it wrote is removed.
  const std::atomic<bool>* stop = nullptr;
  // Set when the program is being ended (a second Ctrl+C): a formatter at work is killed, and its
  // files stay as they were written.
  const std::atomic<bool>* end = nullptr;
  // Document titles of inputs that stand for something else (standard input read into a work
  // file), by the input's path; other inputs are titled with their file name.
  std::map<fs::path, std::string> titles;
  // Threads a document's pages are encoded on; 0: one per core. A batch shares the cores between
  // its jobs.
  int pageThreads = 0;

  static std::optional<std::time_t> DefaultDocumentDate();
};

// The folder of the work file "print.rtf" of a context.
fs::path WorkFolder(const TConversionContext& ctx);
// The formatter's report: "err.txt" in the run's own work folder when it has one, else in the data
// folder.
fs::path FormatterReport(const TConversionContext& ctx);
// Asks ctx.claim, if set; throws std::runtime_error with its answer when refused.
void ClaimOutputs(const TConversionContext& ctx, const fs::path& input, const std::vector<fs::path>& outputs);

// Follows a batch entry by entry in place of the after-batch step, so that its work on the
// earlier outputs overlaps the conversion of the later ones (HTML's formatter runs). Calls never
// overlap.
class TBatchFollower {
public:
  virtual ~TBatchFollower() = default; // waits for the work it started
  // Entry `entry` (its index in the list) has been dealt with: its result, or nullptr when it
  // wrote nothing (a missing entry).
  virtual void EntryDone(std::size_t entry, const TFileResult* result) = 0;
  // After the run (also after a stop); entries never dealt with wrote nothing. Waits for the work
  // still going on and returns the notices for the user.
  virtual std::vector<std::string> Finish() = 0;
};

class TFormatConverter {
public:
  virtual ~TFormatConverter() = default;
  // Converts one input. For page formats `output` is the name the page numbers are added to.
  virtual TFileResult Convert(const fs::path& input, const fs::path& output,
                              const TConversionContext& ctx) = 0;
  // The same from an editor's text; the result's input is the title. The formats of the desktop
  // program's commands implement it; the others fail.
  virtual TFileResult ConvertText(const TTextInput& input, const fs::path& output,
                                  const TConversionContext& ctx);
  // The format's document engine once Prepare created it; nullptr before and for text formats.
  virtual qb::TgtCustomDocumentEngine* DocumentEngine() { return nullptr; }
  // Creates what the converter keeps for the session (the format's engine) if it does not exist
  // yet, with the preferences of ctx.run. Convert calls it too; a batch calls it before its loop.
  virtual void Prepare(const TConversionContext& ctx) {}
  // Reads the run's options as a conversion would and throws the message of the first bad value,
  // so that a run can refuse them once, before any file is read or written. Reads no input.
  virtual void CheckOptions(const TConversionContext& ctx) {}
  // Runs once after a batch over the outputs the batch wrote, in list order, also after a stop
  // (HTML's single formatter run). Returns notices for the user; the default does nothing.
  virtual std::vector<std::string> AfterBatch(const std::vector<fs::path>& writtenOutputs,
                                              const TConversionContext& ctx) {
    return {};
  }
  // A follower for a batch over these inputs (in list order), used in place of AfterBatch;
  // nullptr (the default): AfterBatch runs once all files are done.
  virtual std::unique_ptr<TBatchFollower> FollowBatch(const std::vector<fs::path>& inputs,
                                                      const TConversionContext& ctx) {
    return nullptr;
  }
};

using TConverterFactory = std::function<std::unique_ptr<TFormatConverter>()>;

// A unit that implements a format registers it with a static object of this type.
struct TConverterRegistration {
  TConverterRegistration(TFormat format, std::vector<TOptionSpec> options, TConverterFactory factory);
};

// Options that every format takes (the choice of highlighting), registered by the unit that reads them.
struct TCommonOptionsRegistration {
  explicit TCommonOptionsRegistration(std::vector<TOptionSpec> options);
};
const std::vector<TOptionSpec>& CommonOptions();

bool HasConverter(TFormat format);
std::unique_ptr<TFormatConverter> CreateConverter(TFormat format); // nullptr when none is registered
const std::vector<TOptionSpec>& ConverterOptions(TFormat format);

// The file a conversion to `chosen` (the name given in a save dialog, used as given) writes as its
// page `page`: the engines put their own extension in place of the one given (the spreadsheets keep
// one that is given) and page formats add the page number ("name1.png"); the text formats write
// `chosen` itself.
fs::path OutputFileName(TFormat format, const fs::path& chosen, int page = 1);

// Output name beside the input: only the final extension replaced (compared without regard to
// case), the format's extension in lower case.
fs::path OutputNameFor(const fs::path& input, TFormat format);

} // namespace qconv
