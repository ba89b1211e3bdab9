#include "convert/Batch.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>
#include <thread>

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

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool wildcardMatch(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

std::string lowerCopy(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

} // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  while (!mask.empty()) {
    const std::size_t semi = mask.find(';');
    const std::string_view pattern = mask.substr(0, semi);
    if (!pattern.empty() && wildcardMatch(name, pattern))
      return true;
    if (semi == std::string_view::npos)
      break;
    mask.remove_prefix(semi + 1);
  }
  return false;
}

int AddFiles(std::vector<std::string>& list, const std::vector<std::string>& names, std::string_view mask) {
  std::vector<std::string> known;
  known.reserve(list.size());
  for (const std::string& e : list)
    known.push_back(lowerCopy(e));
  int added = 0;
  for (const std::string& raw : names) {
    std::string name = TrimEntry(raw);
    if (name.empty() || !MatchesFileMask(name, mask))
      continue;
    std::string key = lowerCopy(name);
    if (std::find(known.begin(), known.end(), key) != known.end())
      continue;
    known.push_back(std::move(key));
    list.push_back(std::move(name));
    ++added;
  }
  return added;
}

namespace {

struct TJob {
  TFormatConverter* converter;
  TConversionContext ctx;
};

// The state the jobs share; every field is guarded by `lock` except the atomics.
struct TShared {
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> halt{false}; // an error ended the run
  std::vector<std::optional<TFileResult>> results;
  int counter = 0; // the number shown: the highest entry number dealt with
  int done = 0;
  bool stopped = false;
  std::optional<std::pair<std::size_t, std::string>> error; // entry index and message
  std::exception_ptr fault;
};

void RunJob(TJob& job, const std::vector<fs::path>& inputs, TShared& sh, const TBatchOptions& options,
            const std::function<fs::path(const fs::path&)>& outputName) {
  auto stopRequested = [&] { return options.stop && options.stop->load(); };
  while (!sh.halt.load()) {
    const std::size_t i = sh.next.fetch_add(1);
    if (i >= inputs.size())
      return;
    const fs::path& input = inputs[i];
    const int number = static_cast<int>(i) + 1;
    std::error_code ec;
    if (input.empty() || !fs::exists(input, ec)) {
      std::lock_guard g(sh.lock);
      ++sh.done;
      if (options.missingFails) {
        sh.results[i] = TFileResult{input, {}, TOutcome::Failed, "No such file or directory"};
        if (options.fileDone)
          options.fileDone(*sh.results[i], sh.done);
      }
      continue;
    }
    if (stopRequested()) {
      std::lock_guard g(sh.lock);
      sh.stopped = true;
      return;
    }
    if (options.progress) {
      std::lock_guard g(sh.lock);
      options.progress(input, sh.counter);
    }
    TFileResult r;
    try {
      r = job.converter->Convert(input, outputName(input), job.ctx);
    } catch (const std::exception& e) {
      r = {input, {}, TOutcome::Failed, e.what()};
    }
    r.input = input;
    std::lock_guard g(sh.lock);
    ++sh.done;
    const bool ends = r.outcome == TOutcome::Failed && options.stopOnError;
    sh.results[i] = std::move(r);
    if (ends) {
      if (!sh.error || sh.error->first > i)
        sh.error = {{i, sh.results[i]->message}};
      sh.halt.store(true);
      if (options.fileDone)
        options.fileDone(*sh.results[i], sh.done);
      return;
    }
    sh.counter = std::max(sh.counter, number);
    if (options.progress)
      options.progress(input, sh.counter);
    if (options.fileDone)
      options.fileDone(*sh.results[i], sh.done);
    if (stopRequested()) {
      sh.stopped = true;
      return;
    }
  }
}

void RemoveWorkFiles(const std::vector<TJob>& jobs, const TConversionContext& ctx) {
  std::error_code ec;
  for (const TJob& j : jobs) {
    fs::remove(WorkFolder(j.ctx) / "print.rtf", ec);
    if (WorkFolder(j.ctx) != WorkFolder(ctx))
      fs::remove(WorkFolder(j.ctx), ec); // only when empty
  }
  fs::remove(WorkFolder(ctx) / "print.rtf", ec);
}

TBatchResult Run(TFormat format, const std::vector<std::string>& entries, std::vector<TJob>& jobs,
                 const TConversionContext& ctx, const TBatchOptions& options) {
  auto outputName = [&](const fs::path& input) {
    return options.outputName ? options.outputName(input) : OutputNameFor(input, format);
  };
  std::vector<fs::path> inputs;
  inputs.reserve(entries.size());
  for (const std::string& e : entries)
    inputs.emplace_back(TrimEntry(e));

  struct TCleanup {
    std::vector<TJob>& jobs;
    const TConversionContext& ctx;
    ~TCleanup() { RemoveWorkFiles(jobs, ctx); }
  } cleanup{jobs, ctx};

  for (TJob& j : jobs)
    j.converter->Prepare(j.ctx);

  TShared sh;
  sh.results.resize(inputs.size());
  auto body = [&](TJob& job) {
    try {
      RunJob(job, inputs, sh, options, outputName);
    } catch (...) {
      std::lock_guard g(sh.lock);
      if (!sh.fault)
        sh.fault = std::current_exception();
      sh.halt.store(true);
    }
  };
  if (jobs.size() == 1) {
    body(jobs.front());
  } else {
    std::vector<std::jthread> threads;
    for (TJob& j : jobs)
      threads.emplace_back([&body, &j] { body(j); });
  }
  if (sh.fault)
    std::rethrow_exception(sh.fault);

  TBatchResult res;
  for (auto& r : sh.results)
    if (r)
      res.files.push_back(std::move(*r));
  res.count = sh.counter;
  res.stopped = sh.stopped;
  if (sh.error) {
    res.error = sh.error->second;
    return res;
  }

  // Every listed file's output that exists, also those of files not converted in this run.
  std::vector<fs::path> outputs;
  for (const fs::path& input : inputs) {
    if (input.empty())
      continue;
    const fs::path out = outputName(input);
    std::error_code ec;
    if (fs::exists(out, ec) && std::find(outputs.begin(), outputs.end(), out) == outputs.end())
      outputs.push_back(out);
  }
  if (!outputs.empty()) {
    try {
      res.notices = jobs.front().converter->AfterBatch(outputs, ctx);
    } catch (const std::exception& e) {
      res.notices.push_back(e.what());
    }
  }
  return res;
}

} // namespace

TBatchResult RunBatch(TFormat format, const std::vector<std::string>& entries, TFormatConverter& converter,
                      const TConversionContext& ctx, const TBatchOptions& options) {
  std::vector<TJob> jobs{{&converter, ctx}};
  return Run(format, entries, jobs, ctx, options);
}

TBatchResult RunParallelBatch(TFormat format, const std::vector<std::string>& entries, int jobs,
                              const TConverterFactory& factory, const TConversionContext& ctx,
                              const TBatchOptions& options) {
  // More jobs than files would only create engines nobody uses.
  const int n = std::max(1, std::min<int>(jobs, static_cast<int>(std::max<std::size_t>(entries.size(), 1))));
  std::vector<std::unique_ptr<TFormatConverter>> owned;
  std::vector<TJob> list;
  for (int k = 0; k < n; ++k) {
    owned.push_back(factory());
    TConversionContext jc = ctx;
    if (n > 1)
      jc.workDir = WorkFolder(ctx) / ("job-" + std::to_string(k + 1));
    list.push_back({owned.back().get(), std::move(jc)});
  }
  return Run(format, entries, list, ctx, options);
}

} // namespace qconv
