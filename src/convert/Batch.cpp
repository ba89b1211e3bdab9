#include "convert/Batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qconv {

std::string TrimEntry(std::string_view entry) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!entry.empty() && blank(entry.front()))
    entry.remove_prefix(1);
  while (!entry.empty() && blank(entry.back()))
    entry.remove_suffix(1);
  return std::string(entry);
}

namespace {

// The work file of the document formats goes with the run, whatever ends it.
struct TWorkFileGuard {
  fs::path file;
  ~TWorkFileGuard() {
    std::error_code ec;
    if (!file.empty())
      fs::remove(file, ec);
  }
};

// Why the output folder takes no file, as the system says it; empty when nothing is wrong with it.
// Writers report a failed create or write in their own words, often without the cause.
std::string OutputFolderProblem(const fs::path& output) {
  const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return std::strerror(errno);
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) == 0 && st.f_bavail == 0)
    return std::strerror(ENOSPC);
  return {};
}

std::string WithOutputCause(std::string message, const fs::path& output) {
  const std::string cause = OutputFolderProblem(output);
  if (cause.empty() || message.find(cause) != std::string::npos)
    return message;
  if (message.find(output.parent_path().string()) == std::string::npos)
    message = output.string() + ": " + message;
  return message + (message.find('\n') != std::string::npos ? "\r\n\r\n" + cause : " (" + cause + ")");
}

} // namespace

TBatchResult RunBatch(TFormat format, const std::vector<std::string>& entries, TFormatConverter& converter,
                      const TConversionContext& ctx, const TBatchOptions& options) {
  TBatchResult res;
  auto outputName = [&](const fs::path& input) {
    return options.outputName ? options.outputName(input) : OutputNameFor(input, format);
  };
  auto stopRequested = [&] { return options.stop && options.stop->load(); };
  TWorkFileGuard work{(ctx.workDir.empty() ? ctx.dataDir / "Printer" : ctx.workDir) / "print.rtf"};

  int number = 0;
  for (const std::string& entry : entries) {
    ++number;
    const fs::path input = TrimEntry(entry);
    std::error_code ec;
    if (input.empty() || !fs::exists(input, ec)) {
      if (options.missingFails)
        res.files.push_back({input, {}, TOutcome::Failed, "No such file or directory"});
      continue;
    }
    if (stopRequested()) {
      res.stopped = true;
      break;
    }
    if (options.progress)
      options.progress(input, res.count);
    TFileResult r;
    try {
      r = converter.Convert(input, outputName(input), ctx);
    } catch (const std::exception& e) {
      r = {input, {}, TOutcome::Failed, e.what()};
    }
    r.input = input;
    if (r.outcome == TOutcome::Failed)
      r.message = WithOutputCause(std::move(r.message), outputName(input));
    res.files.push_back(r);
    if (r.outcome == TOutcome::Failed && options.stopOnError) {
      res.error = r.message;
      return res;
    }
    res.count = number;
    if (options.progress)
      options.progress(input, number);
    if (stopRequested()) {
      res.stopped = true;
      break;
    }
  }

  // Every listed file's output that exists, also those of files not converted in this run.
  std::vector<fs::path> outputs;
  for (const std::string& entry : entries) {
    const fs::path input = TrimEntry(entry);
    if (input.empty())
      continue;
    const fs::path out = outputName(input);
    std::error_code ec;
    if (fs::exists(out, ec) && std::find(outputs.begin(), outputs.end(), out) == outputs.end())
      outputs.push_back(out);
  }
  if (!outputs.empty()) {
    try {
      res.notices = converter.AfterBatch(outputs, ctx);
    } catch (const std::exception& e) {
      res.notices.push_back(e.what());
    }
  }
  return res;
}

} // namespace qconv
