#pragma once
// A batch run: every listed file converted by one format's converter into a file beside it, in list
// order, with a stop flag seen between files and one after-batch step over the outputs. Several
// jobs may share the list, each with converters (engines) and a work folder of its own.
#include "convert/Converter.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qconv {

// The batch list's file mask: a name is accepted when it matches one of the patterns.
inline constexpr std::string_view kFileMask = "*.txt;*.ini;";

// The files one run writes and reads: no path is written twice in a run and no input is written
// over. An output name is taken by the first input that asks for it; a later one is refused with a
// message naming both files. Shared by the jobs of a run (and by the formats of one command line).
class TOutputClaims {
public:
  void AddInputs(const std::vector<fs::path>& inputs);
  // Empty when input may write the outputs (they are then its own), else why not.
  std::string Claim(const fs::path& input, const std::vector<fs::path>& outputs);

private:
  std::string key(const fs::path& p); // the folder (links resolved) and the name; lock_ held
  std::mutex lock_;
  // Each folder as given, resolved once: a run's files mostly share a few folders, and resolving
  // them per file was most of a batch's own time. The working folder stays the same during a run.
  std::unordered_map<std::string, fs::path> folders_;
  std::unordered_map<std::string, fs::path> inputs_;  // by folder and name, the input as given
  std::unordered_map<std::string, fs::path> written_; // by folder and name, the input it is for
};

struct TBatchOptions {
  // The desktop batch: an error ends the run (files converted before it stay), except a file whose
  // output names were refused, which fails alone. The command line goes on with the next file.
  bool stopOnError = true;
  // The desktop batch skips listed files that no longer exist without a word; the command line
  // reports them as failed.
  bool missingFails = false;
  // Output name for an input; OutputNameFor by default.
  std::function<fs::path(const fs::path& input)> outputName;
  // Set from outside (the Stop button, Ctrl+C); looked at between files.
  const std::atomic<bool>* stop = nullptr;
  // Set from outside when the program is being ended (SIGTERM): worker processes are ended at once,
  // their unfinished files going with them, and the after-batch step is left out.
  const std::atomic<bool>* abort = nullptr;
  // The file about to be converted and the number shown in the counter (entries numbered from 1,
  // missing ones included), and again with the new number once it is done. Calls never overlap.
  std::function<void(const fs::path& current, int count)> progress;
  // Each entry once it has been dealt with (missing ones too when they fail), with how many of the
  // entries are done. Calls never overlap.
  std::function<void(const TFileResult& result, int done)> fileDone;
  // Parallel jobs run in worker processes instead of threads: they share no library state, so they
  // scale with the cores, and a job that crashes fails its file only. For programs that may fork
  // (the command line), not for the desktop program.
  bool processes = false;
  // The desktop batch list's entries are trimmed; the command line passes names as given.
  bool trimEntries = true;
  // The run's claims on output names; nullptr: the batch keeps its own, over its entries.
  TOutputClaims* claims = nullptr;
  // Before the after-batch step, with how many outputs it goes over (the formatter's long run).
  std::function<void(std::size_t outputs)> afterBatchStarts;
};

struct TBatchResult {
  std::vector<TFileResult> files; // one per listed entry that was looked at, in list order
  int count = 0;                  // the counter at the end
  bool stopped = false;
  std::optional<std::string> error; // the error that ended the run
  std::vector<std::string> notices; // from the after-batch step
};

// Entries are trimmed (see TBatchOptions); an entry naming no existing file, or a folder, is
// skipped (or failed, see above); an entry whose output name is taken (TOutputClaims) fails. The
// work file "print.rtf" of WorkFolder(ctx) is deleted at the end.
TBatchResult RunBatch(TFormat format, const std::vector<std::string>& entries, TFormatConverter& converter,
                      const TConversionContext& ctx, const TBatchOptions& options = {});

// The same over `jobs` threads (or processes, see TBatchOptions), each with its own converter from the
// factory and its own work folder WorkFolder(ctx)/"job-N" (removed at the end). Entries are taken in list
// order; the result lists them in list order, and the after-batch step runs once after every job has ended.
TBatchResult RunParallelBatch(TFormat format, const std::vector<std::string>& entries, int jobs,
                              const TConverterFactory& factory, const TConversionContext& ctx,
                              const TBatchOptions& options = {});

// Leading and trailing spaces and control characters removed, as list entries are trimmed.
std::string TrimEntry(std::string_view entry);

// Wildcard matching of a name (its last path component) against a mask of ";"-separated
// patterns with "*" and "?", without regard to case.
bool MatchesFileMask(std::string_view name, std::string_view mask = kFileMask);

// Appends every name that, trimmed, is not empty, matches the mask and is not yet in the list
// (compared without regard to case), in the order given. Returns how many were added.
int AddFiles(std::vector<std::string>& list, const std::vector<std::string>& names,
             std::string_view mask = kFileMask);

} // namespace qconv
