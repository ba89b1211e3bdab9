// The batch run over any converter: order, skipping, counting, stopping, errors, the after-batch step.
#include "convert/Batch.h"
#include "convert/RunFolder.h"
#include "platform/base/AtomicOutput.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unistd.h>

using namespace qconv;
using qtest::TempDir;
using qtest::writeFile;

namespace {

// Writes "converted" to the output; fails for one chosen input; can ask to stop during a file.
class TFakeConverter : public TFormatConverter {
public:
  // The name goes in before the outcome is decided, so an input that fails is listed here too.
  std::vector<std::string> converted;       // input file names, in call order
  std::vector<std::vector<fs::path>> after; // each AfterBatch call's outputs
  std::string failOn;
  std::string stopOn;
  // Null unless a test sets it, and then stopOn has no effect. A test that sets it gives RunBatch
  // the same flag through TBatchOptions, so the converter raises what the batch reads.
  std::atomic<bool>* stop = nullptr;

  // A failure returns no outputs and writes nothing. A stop is raised only after the output is
  // written, and the file still reports Converted, so the tests can tell "stopped after this file"
  // from "this file was cut off".
  TFileResult Convert(const fs::path& in, const fs::path& out, const TConversionContext&) override {
    converted.push_back(in.filename().string());
    if (in.filename() == failOn)
      return {in, {}, TOutcome::Failed, "cannot convert " + in.filename().string()};
    writeFile(out, "converted");
    if (stop && in.filename() == stopOn)
      stop->store(true);
    return {in, {out}, TOutcome::Converted, ""};
  }
  // Each call adds one element to after, so its size is the number of calls. The returned line
  // carries the number of outputs, which lets a test find it again in the result's notices.
  std::vector<std::string> AfterBatch(const std::vector<fs::path>& outputs,
                                      const TConversionContext&) override {
    after.push_back(outputs);
    return {"formatted " + std::to_string(outputs.size())};
  }
};

struct Fixture {
  TempDir dir;
  TConversionContext ctx;
  Fixture() {
    ctx.dataDir = dir / "data";
    ctx.workDir = dir / "data" / "Printer";
    fs::create_directories(ctx.workDir);
  }
  // Creates the input and returns its path as text, so a test can build its entry list in place.
  // An entry meant to be missing is spelled out from dir instead.
  std::string File(const std::string& name) {
    writeFile(dir / name, "text");
    return (dir / name).string();
  }
};

} // namespace

// Four entries give a count of 3: gone.txt takes number 1, b.txt 2 and a.TXT 3, while the empty
// entry takes none.
TEST(Batch, ListOrderTrimmedEntriesAndMissingFilesCounted) {
  Fixture f;
  std::vector<std::string> entries = {(f.dir / "gone.txt").string(), "  " + f.File("b.txt") + " \t",
                                      f.File("a.TXT"), ""};
  // Planted before the run, so the last check shows that the run itself removes it; the fake
  // converter never touches the work folder.
  writeFile(f.ctx.workDir / "print.rtf", "left over");
  TFakeConverter conv;
  std::vector<std::pair<std::string, int>> progress;
  TBatchOptions opt;
  opt.progress = [&](const fs::path& p, int n) { progress.emplace_back(p.filename().string(), n); };
  TBatchResult r = RunBatch(TFormat::HTML, entries, conv, f.ctx, opt);

  EXPECT_EQ(conv.converted, (std::vector<std::string>{"b.txt", "a.TXT"}));
  // Progress comes twice for each converted file: before it with the count reached so far, after
  // it with its own number. b.txt starts at 0 although gone.txt came first, and ends at 2 because
  // the missing entry's number is included by then.
  EXPECT_EQ(progress, (std::vector<std::pair<std::string, int>>{
                          {"b.txt", 0}, {"b.txt", 2}, {"a.TXT", 2}, {"a.TXT", 3}}));
  EXPECT_EQ(r.count, 3) << "the missing entry keeps its number";
  EXPECT_EQ(r.files.size(), 2u) << "a missing file is skipped without a word";
  EXPECT_TRUE(fs::exists(f.dir / "a.html")) << "extension replaced by the lower-case one";
  ASSERT_EQ(conv.after.size(), 1u);
  EXPECT_EQ(conv.after[0], (std::vector<fs::path>{f.dir / "b.html", f.dir / "a.html"}));
  EXPECT_EQ(r.notices, std::vector<std::string>{"formatted 2"});
  EXPECT_FALSE(fs::exists(f.ctx.workDir / "print.rtf")) << "the work file goes with the run";
}

TEST(Batch, OnlyTheFinalExtensionIsReplaced) {
  // The inner ".txt" stays because it belongs to the name; only what follows the last dot is
  // exchanged.
  EXPECT_EQ(OutputNameFor("/x/my.txt.notes.txt", TFormat::RTF), fs::path("/x/my.txt.notes.rtf"));
  EXPECT_EQ(OutputNameFor("/x/UP.TXT", TFormat::Excel), fs::path("/x/UP.xls"));
}

TEST(Batch, StopIsSeenBetweenFilesAndTheOutputsWrittenAreStillFormatted) {
  Fixture f;
  std::vector<std::string> entries = {f.File("1.txt"), f.File("2.txt"), f.File("3.txt")};
  // An output that exists on disk but not from this run. It would show up in the AfterBatch list
  // if that list were made by looking for files instead of recording what was written.
  writeFile(f.dir / "3.html", "from an earlier run");
  std::atomic<bool> stop{false};
  TFakeConverter conv;
  conv.stop = &stop;
  conv.stopOn = "1.txt";
  TBatchOptions opt;
  opt.stop = &stop;
  TBatchResult r = RunBatch(TFormat::HTML, entries, conv, f.ctx, opt);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(conv.converted, std::vector<std::string>{"1.txt"});
  EXPECT_EQ(r.count, 1);
  // A stop still leads to the AfterBatch step, unlike an error, which skips it.
  ASSERT_EQ(conv.after.size(), 1u);
  EXPECT_EQ(conv.after[0], (std::vector<fs::path>{f.dir / "1.html"})) << "never a file the run did not write";
  EXPECT_EQ(qtest::readFile(f.dir / "3.html"), "from an earlier run");
}

TEST(Batch, AnErrorEndsTheRunAndKeepsEarlierOutputs) {
  Fixture f;
  std::vector<std::string> entries = {f.File("1.txt"), f.File("2.txt"), f.File("3.txt")};
  TFakeConverter conv;
  conv.failOn = "2.txt";
  // No options are passed, so this also fixes the default: the first failure ends the run, and
  // 3.txt is never tried.
  TBatchResult r = RunBatch(TFormat::RTF, entries, conv, f.ctx);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "cannot convert 2.txt");
  EXPECT_EQ(conv.converted, (std::vector<std::string>{"1.txt", "2.txt"}));
  EXPECT_TRUE(fs::exists(f.dir / "1.rtf"));
  EXPECT_TRUE(conv.after.empty());
  // Only 1.txt is counted; the file whose failure ends the run does not add its number.
  EXPECT_EQ(r.count, 1);
}

TEST(Batch, GoingOnAfterErrorsForTheCommandLine) {
  Fixture f;
  std::vector<std::string> entries = {f.File("1.txt"), (f.dir / "gone.txt").string(), f.File("3.txt")};
  TFakeConverter conv;
  conv.failOn = "1.txt";
  TBatchOptions opt;
  opt.stopOnError = false;
  // Turns the missing entry into a Failed result of its own. Without it gone.txt would leave no
  // result, and the indexes below would shift by one.
  opt.missingFails = true;
  TBatchResult r = RunBatch(TFormat::RTF, entries, conv, f.ctx, opt);
  // When the run goes on after errors, failures are found only in the per-file results; the
  // run-wide error stays unset.
  EXPECT_FALSE(r.error.has_value());
  ASSERT_EQ(r.files.size(), 3u);
  EXPECT_EQ(r.files[0].outcome, TOutcome::Failed);
  EXPECT_EQ(r.files[1].outcome, TOutcome::Failed);
  EXPECT_EQ(r.files[1].input, f.dir / "gone.txt");
  EXPECT_EQ(r.files[2].outcome, TOutcome::Converted);
  ASSERT_EQ(conv.after.size(), 1u);
  EXPECT_EQ(conv.after[0], std::vector<fs::path>{f.dir / "3.rtf"});
}

TEST(Batch, NothingListedMeansNoAfterBatchStep) {
  Fixture f;
  TFakeConverter conv;
  TBatchResult r = RunBatch(TFormat::HTML, {}, conv, f.ctx);
  EXPECT_TRUE(conv.after.empty());
  EXPECT_EQ(r.count, 0);
  // A list with entries but no existing file ends like an empty one: with no output there is
  // nothing to hand to AfterBatch.
  r = RunBatch(TFormat::HTML, {(f.dir / "gone.txt").string()}, conv, f.ctx);
  EXPECT_TRUE(conv.after.empty());
}

namespace {

// Records which job converted what and in which work folder; several of them run at once.
struct TJobLog {
  // Guards the three fields below while jobs run. The tests read them without it, after
  // RunParallelBatch has returned.
  std::mutex lock;
  std::vector<std::pair<std::string, fs::path>> converted; // input name, work folder
  int afterBatchCalls = 0;
  std::vector<fs::path> afterOutputs;
};

// The factory makes a separate converter for each job, but they all refer to one log, which must
// outlive the run.
class TJobConverter : public TFormatConverter {
public:
  explicit TJobConverter(TJobLog& log) : log_(log) {}
  // The files are read and written outside the lock so that jobs really overlap; only the entry in
  // the log is serialised.
  TFileResult Convert(const fs::path& in, const fs::path& out, const TConversionContext& ctx) override {
    fs::create_directories(ctx.workDir);
    writeFile(ctx.workDir / "print.rtf", "work"); // as the document formats leave it between files
    writeFile(out, qtest::readFile(in) + " converted");
    std::lock_guard g(log_.lock);
    log_.converted.emplace_back(in.filename().string(), ctx.workDir);
    return {in, {out}, TOutcome::Converted, ""};
  }
  std::vector<std::string> AfterBatch(const std::vector<fs::path>& outputs,
                                      const TConversionContext&) override {
    std::lock_guard g(log_.lock);
    ++log_.afterBatchCalls;
    // Assignment keeps the last call's list only, so the checks on afterOutputs describe the whole
    // run only together with afterBatchCalls being 1.
    log_.afterOutputs = outputs;
    return {};
  }

private:
  TJobLog& log_;
};

} // namespace

// Of 40 entries number 7 is missing, which leaves 39 results and 39 fileDone calls, while the
// count still reaches 40.
TEST(ParallelBatch, JobsShareTheListAndTheAfterBatchStepRunsOnceOverEveryOutput) {
  Fixture f;
  std::vector<std::string> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back(i == 7 ? (f.dir / "gone.txt").string() : f.File("f" + std::to_string(i) + ".txt"));
  TJobLog log;
  int created = 0;
  std::vector<int> done;
  TBatchOptions opt;
  // The vector has no lock, so this relies on fileDone never being called by two jobs at once.
  opt.fileDone = [&](const TFileResult&, int n) { done.push_back(n); };
  TBatchResult r = RunParallelBatch(
      TFormat::HTML, entries, 4,
      [&] {
        ++created;
        return std::make_unique<TJobConverter>(log);
      },
      f.ctx, opt);

  EXPECT_EQ(created, 4);
  ASSERT_EQ(r.files.size(), 39u);
  // The results skip the missing entry: result 6 is entry 6, but result 7 is entry 8. Files finish
  // in any order, so this holds only if the results are put back in list order.
  for (std::size_t i = 0; i < r.files.size(); ++i)
    EXPECT_EQ(r.files[i].input, fs::path(entries[i < 7 ? i : i + 1])) << "results in list order";
  EXPECT_EQ(r.count, 40);
  EXPECT_EQ(done.size(), 39u);
  // Equal neighbours would pass too; the check is only that a later call never reports a smaller
  // number.
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << "done counts never go back";
  std::set<fs::path> folders;
  for (const auto& [name, work] : log.converted)
    folders.insert(work);
  // An upper bound, not an exact number: a job that gets no file before the list runs out leaves
  // no folder in the log.
  EXPECT_LE(folders.size(), 4u);
  for (const fs::path& w : folders) {
    EXPECT_EQ(w.parent_path(), f.ctx.workDir) << "each job works in a folder of its own";
    EXPECT_FALSE(fs::exists(w)) << "job folders go with the run";
  }
  // Only the job folders below it are removed; the folder given in the context belongs to the
  // caller and stays.
  EXPECT_TRUE(fs::exists(f.ctx.workDir));
  EXPECT_EQ(log.afterBatchCalls, 1);
  EXPECT_EQ(log.afterOutputs.size(), 39u);
  EXPECT_EQ(log.afterOutputs.front(), f.dir / "f0.html");
}

TEST(ParallelBatch, StopEndsEveryJobBeforeItsNextFile) {
  Fixture f;
  std::vector<std::string> entries;
  // Far more files than the stop lets through, so the run cannot reach the end of the list by
  // itself before the flag is seen.
  for (int i = 0; i < 200; ++i)
    entries.push_back(f.File("f" + std::to_string(i) + ".txt"));
  TJobLog log;
  std::atomic<bool> stop{false};
  TBatchOptions opt;
  opt.stop = &stop;
  opt.fileDone = [&](const TFileResult&, int n) {
    if (n == 10)
      stop.store(true);
  };
  TBatchResult r = RunParallelBatch(
      TFormat::HTML, entries, 3, [&] { return std::make_unique<TJobConverter>(log); }, f.ctx, opt);
  EXPECT_TRUE(r.stopped);
  EXPECT_GE(r.files.size(), 10u);
  // With 3 jobs, the flag is set while the tenth file is reported, when at most 2 others are in
  // progress: 10 + 2 = 12.
  EXPECT_LE(r.files.size(), 12u) << "at most the files in progress finish after the stop";
  EXPECT_EQ(log.afterBatchCalls, 1) << "the outputs written are still formatted";
}

namespace {

// For worker processes: what it does depends on the input's name, and it leaves its trace in the
// files only (a worker's memory is its own).
class TWorkerConverter : public TFormatConverter {
public:
  bool failPrepare = false;
  // The exception is raised on the worker's side, yet the caller of RunParallelBatch must receive
  // it with its text intact.
  void Prepare(const TConversionContext&) override {
    if (failPrepare)
      throw std::runtime_error("Options.ini: Permission denied");
  }
  TFileResult Convert(const fs::path& in, const fs::path& out, const TConversionContext& ctx) override {
    const std::string name = in.stem().string();
    if (name == "bad")
      return {in, {}, TOutcome::Failed, "cannot convert bad.txt"};
    // As the writers do: beside the output until complete.
    qb::TAtomicOutput file(out);
    // Incomplete content goes to the pending path, so a process that dies at this point leaves a
    // partial temporary file and nothing under the output's name.
    writeFile(file.Path(), "half");
    // SIGKILL cannot be caught, so no destructor runs in the worker and file cannot remove its
    // temporary. Whatever cleans up has to do so from outside the dead process.
    if (name == "crash")
      std::raise(SIGKILL);
    if (name == "warn")
      ctx.warn("unmappable characters in warn.txt");
    // The process id is the evidence of where the conversion ran, since nothing stored in the
    // converter's memory would reach the test.
    writeFile(file.Path(), qtest::readFile(in) + " converted in " + std::to_string(::getpid()));
    file.Commit();
    return {in, {out}, TOutcome::Converted, "note"};
  }
};

// The options are taken by value, so switching on processes leaves the caller's copy alone.
// failPrepare is captured by value as well and set on each converter as it is made.
TBatchResult RunInWorkers(Fixture& f, const std::vector<std::string>& entries, TBatchOptions opt,
                          bool failPrepare = false) {
  opt.processes = true;
  return RunParallelBatch(
      TFormat::HTML, entries, 3,
      [failPrepare] {
        auto c = std::make_unique<TWorkerConverter>();
        c->failPrepare = failPrepare;
        return c;
      },
      f.ctx, opt);
}

} // namespace

TEST(ParallelBatch, WorkerProcessesGiveTheResultsOfASerialRunAndACrashFailsOnlyItsFile) {
  Fixture f;
  std::vector<std::string> entries;
  for (int i = 0; i < 30; ++i) {
    // Three entries have a special part: 4 kills its worker, 9 gives a warning and 12 is never
    // created. The other 27 convert normally.
    const std::string name = i == 4 ? "crash" : i == 9 ? "warn" : i == 12 ? "gone" : "f" + std::to_string(i);
    entries.push_back(i == 12 ? (f.dir / "gone.txt").string() : f.File(name + ".txt"));
  }
  std::vector<std::string> warnings;
  // The callback fills a vector in the test's own process. It would stay empty if it ran only in
  // the worker, so a warning must be passed back to the parent.
  f.ctx.warn = [&](const std::string& m) { warnings.push_back(m); };
  std::vector<int> done;
  TBatchOptions opt;
  // Both settings are needed for 30 results: going on keeps the crash from ending the run, and
  // missingFails gives gone.txt a result.
  opt.stopOnError = false;
  opt.missingFails = true;
  opt.fileDone = [&](const TFileResult&, int n) { done.push_back(n); };
  TBatchResult r = RunInWorkers(f, entries, opt);

  ASSERT_EQ(r.files.size(), 30u);
  std::set<std::string> workers;
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    const TFileResult& file = r.files[i];
    EXPECT_EQ(file.input, fs::path(entries[i])) << "results in list order";
    const fs::path out = fs::path(entries[i]).replace_extension(".html");
    if (i == 4) {
      EXPECT_EQ(file.outcome, TOutcome::Failed);
      EXPECT_NE(file.message.find("killed by signal 9"), std::string::npos) << file.message;
      EXPECT_FALSE(fs::exists(out)) << "a crashed job's output never took its name";
      // The pending file is made beside the output, so the folder of the inputs is the place to
      // search for what the killed worker left.
      for (const auto& e : fs::directory_iterator(f.dir.path()))
        EXPECT_FALSE(qb::IsPendingOutputName(e.path().filename().string(), "crash.html"))
            << "its temporary file goes: " << e.path();
    } else if (i == 12) {
      EXPECT_EQ(file.outcome, TOutcome::Failed);
    } else {
      ASSERT_EQ(file.outcome, TOutcome::Converted) << file.message;
      EXPECT_EQ(file.outputs, std::vector<fs::path>{out});
      EXPECT_EQ(file.message, "note");
      const std::string text = qtest::readFile(out);
      EXPECT_EQ(text.rfind("text converted in ", 0), 0u) << text;
      // "text converted in " is 18 characters long, so the rest of the text is the worker's
      // process id.
      workers.insert(text.substr(18));
    }
  }
  // Not an exact 3, because how the files are divided depends on timing.
  EXPECT_GT(workers.size(), 1u) << "the files were shared between processes";
  EXPECT_EQ(workers.count(std::to_string(::getpid())), 0u) << "nothing converted in the caller";
  EXPECT_EQ(warnings, std::vector<std::string>{"unmappable characters in warn.txt"});
  // Failed and missing entries are reported too, not just converted ones.
  EXPECT_EQ(done.size(), 30u);
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(r.count, 30);
  EXPECT_FALSE(fs::exists(f.ctx.workDir / "job-1"));
}

TEST(ParallelBatch, WorkerProcessesEndTheRunOnAnErrorOrAFailedPreparation) {
  Fixture f;
  std::vector<std::string> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back(f.File(i == 5 ? "bad.txt" : "f" + std::to_string(i) + ".txt"));
  TBatchResult r = RunInWorkers(f, entries, {});
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "cannot convert bad.txt");
  EXPECT_LT(r.files.size(), 40u) << "no file is started after the error";
  // Entries 0 to 4 come before bad.txt in the list, so some may still be in progress when it
  // fails. They must be finished, not abandoned.
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(fs::exists(fs::path(entries[i]).replace_extension(".html"))) << "files before it stay";

  Fixture g;
  // EXPECT_THROW checks only the type of the exception. The inner handler compares the message
  // first and then throws it again so that the outer check still sees it.
  EXPECT_THROW(
      {
        try {
          RunInWorkers(g, {g.File("a.txt"), g.File("b.txt"), g.File("c.txt")}, {}, true);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Options.ini: Permission denied");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_FALSE(fs::exists(g.dir / "a.html"));
}

TEST(Batch, FileMaskAndAddingFilesKeepTheListInvariant) {
  // Without a mask, .txt and .ini match in either case, judged by the last extension:
  // "my.txt.notes" fails, and "txt" fails because it has no dot.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/a/b.txt", true},         {"B.TXT", true},   {"x.ini", true},
      {"x.doc", false},           {"folder", false}, {"my.txt.notes", false},
      {"my.txt.notes.txt", true}, {"txt", false}};
  for (const auto& [name, match] : cases)
    EXPECT_EQ(MatchesFileMask(name), match) << name;
  EXPECT_TRUE(MatchesFileMask("main.c", "*.c;*.h"));
  EXPECT_TRUE(MatchesFileMask("a1.c", "a?.c"));
  EXPECT_FALSE(MatchesFileMask("a12.c", "a?.c"));

  std::vector<std::string> list = {"/x/One.txt"};
  // Two of seven are added. "/x/two.TXT" is trimmed and keeps its case, and "/x/c.ini" is new.
  // "/x/one.TXT" repeats One.txt when case is ignored, "/x/two.txt" repeats an entry added in this
  // same call, and "/x/pic.doc", "/x" and the empty entry do not fit the mask.
  EXPECT_EQ(AddFiles(list, {"  /x/two.TXT ", "/x/one.TXT", "/x/pic.doc", "/x", "", "/x/two.txt", "/x/c.ini"}),
            2);
  EXPECT_EQ(list, (std::vector<std::string>{"/x/One.txt", "/x/two.TXT", "/x/c.ini"}));
}

TEST(FormatTable, CodesExtensionsAndFiltersAgree) {
  std::set<int> batch, defaults;
  for (const auto& f : FormatTable()) {
    // Formats with a negative batch code are left out of the code checks, but their filter is
    // still checked below.
    if (f.batchCode >= 0) {
      batch.insert(f.batchCode);
      defaults.insert(f.defaultExportCode);
      EXPECT_EQ(FormatByBatchCode(f.batchCode), f.format);
      EXPECT_EQ(FormatByDefaultExportCode(f.defaultExportCode), f.format);
    }
    std::string mask;
    // Builds a mask such as "*.doc;*.rtf;" from the filter, so the extension the format writes
    // must be among those its filter shows. The trailing semicolon must not disturb the matching.
    for (const auto& e : FilterExtensions(f.filter))
      mask += "*." + e + ";";
    EXPECT_TRUE(MatchesFileMask("out" + std::string(f.extension), mask)) << f.filter;
  }
  EXPECT_EQ(batch.size(), 10u);
  // The two numberings use the same ten codes, but the sets do not show that a format has the same
  // code in both.
  EXPECT_EQ(defaults, batch);
  EXPECT_EQ(FormatByDefaultExportCode(1), TFormat::PDF);
  EXPECT_EQ(FormatByDefaultExportCode(2), TFormat::RTF);
  // A negative code belongs to no batch format, and HTML is the answer for it.
  EXPECT_EQ(FormatByDefaultExportCode(-3), TFormat::HTML);
  EXPECT_EQ(FilterExtensions(FormatInfo(TFormat::RTF).filter), (std::vector<std::string>{"doc", "rtf"}));
  EXPECT_EQ(FilterExtensions(FormatInfo(TFormat::JPG).filter), (std::vector<std::string>{"jpg", "jpeg"}));
}

// The desktop batch: a folder in the list is a missing entry, an output name taken earlier in the
// run or an input's own name fails that file, and the run goes on only as far as its error rule
// lets it.
TEST(Batch, FoldersAreMissingEntriesAndTakenNamesFail) {
  Fixture f;
  // A folder whose name fits the file mask, so only a look at the disk can tell that it is no
  // input.
  fs::create_directories(f.dir / "notes.txt");
  fs::create_directories(f.dir / "b");
  writeFile(f.dir / "b" / "a.txt", "other");
  std::vector<std::string> entries = {(f.dir / "notes.txt").string(), f.File("a.txt"),
                                      (f.dir / "b/a.txt").string(), f.File("c.txt")};
  TFakeConverter conv;
  TBatchOptions opt;
  opt.stopOnError = false;
  // Drops the input's folder, so a.txt and b/a.txt both ask for out/a.html.
  opt.outputName = [&](const fs::path& in) {
    return f.dir / "out" / in.filename().replace_extension(".html");
  };
  fs::create_directories(f.dir / "out");
  TBatchResult r = RunBatch(TFormat::HTML, entries, conv, f.ctx, opt);
  EXPECT_EQ(conv.converted, (std::vector<std::string>{"a.txt", "c.txt"}));
  ASSERT_EQ(r.files.size(), 3u) << "the folder is skipped without a word";
  EXPECT_EQ(r.files[1].outcome, TOutcome::Failed);
  EXPECT_EQ(r.files[1].message, (f.dir / "b/a.txt").string() + ": not converted: its output " +
                                    (f.dir / "out/a.html").string() + " is already the output of " +
                                    (f.dir / "a.txt").string() + " in this run");
  // All four entries are counted: the skipped folder and the refused file keep their numbers.
  EXPECT_EQ(r.count, 4);
}

// The desktop batch ends on an error, but a file refused its output name fails alone: the files
// after it are still converted, and a real error after them still ends the run.
TEST(Batch, ARefusedNameFailsOnlyItsFileInTheDesktopBatch) {
  Fixture f;
  // The first three differ only in extension or its case, so all of them want a.html. e.txt is
  // there to show that the run ends at d.txt: six entries, five results.
  std::vector<std::string> entries = {f.File("a.txt"), f.File("a.TXT"), f.File("a.ini"),
                                      f.File("c.txt"), f.File("d.txt"), f.File("e.txt")};
  TFakeConverter conv;
  conv.failOn = "d.txt";
  TBatchResult r = RunBatch(TFormat::HTML, entries, conv, f.ctx);
  EXPECT_EQ(conv.converted, (std::vector<std::string>{"a.txt", "c.txt", "d.txt"}));
  ASSERT_EQ(r.files.size(), 5u);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(r.files[i].outcome, TOutcome::Failed);
    EXPECT_TRUE(r.files[i].refused);
    EXPECT_NE(r.files[i].message.find("is already the output of " + entries[0]), std::string::npos)
        << r.files[i].message;
  }
  EXPECT_FALSE(r.files[0].refused);
  EXPECT_FALSE(r.files[4].refused) << "an ordinary failure is no refusal";
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "cannot convert d.txt");
  // The two refused files count along with a.txt and c.txt; d.txt, which ends the run, does not.
  EXPECT_EQ(r.count, 4);
}

// In worker processes the names are claimed in the parent before each file is handed out: of the
// inputs wanting one name the first in the list gets it, and the others fail alone unconverted.
TEST(ParallelBatch, WorkerProcessesRefuseATakenNameToTheLaterEntries) {
  Fixture f;
  std::vector<std::string> entries = {f.File("a.txt"), f.File("a.TXT"), f.File("a.ini"), f.File("c.txt")};
  TBatchResult r = RunInWorkers(f, entries, {});
  ASSERT_EQ(r.files.size(), 4u);
  EXPECT_FALSE(r.error.has_value()) << *r.error;
  for (std::size_t i : {0u, 3u})
    EXPECT_EQ(r.files[i].outcome, TOutcome::Converted) << r.files[i].message;
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(r.files[i].outcome, TOutcome::Failed);
    EXPECT_TRUE(r.files[i].refused);
    // The message can name entries[0] whichever worker finishes first, because the claims are made
    // in list order.
    EXPECT_EQ(r.files[i].message, entries[i] + ": not converted: its output " + (f.dir / "a.html").string() +
                                      " is already the output of " + entries[0] + " in this run");
  }
  EXPECT_EQ(qtest::readFile(f.dir / "a.html").rfind("text converted in ", 0), 0u) << "the first entry's";
}

// Names are compared by their folder with its links resolved and their own name as given.
TEST(OutputClaims, FoldersAreComparedWithTheirLinksResolved) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  writeFile(dir / "real" / "x.txt", "x");
  // A link to a file, unlike the folder link above. alias.txt remains a name of its own and is not
  // taken for x.txt.
  fs::create_symlink(dir / "real" / "x.txt", dir / "real" / "alias.txt");
  const std::string kNever = ", which is never written over";
  TOutputClaims claims;
  claims.AddInputs({dir / "link" / "x.txt", dir / "real" / "alias.txt"});
  struct Case {
    fs::path input, output;
    std::string refusal; // the part after "its output ...", empty when granted
  };
  // The cases share one claims object and depend on their order. The second is granted x.rtf in
  // real, so the third is refused the same file reached through the link, while the fourth gets it
  // again for the same input. The last would name x.txt if links to files were followed.
  const Case cases[] = {
      {dir / "real/x.txt", dir / "real/x.txt", " is the input " + (dir / "link/x.txt").string() + kNever},
      {dir / "real/x.txt", dir / "real/./x.rtf", ""},
      {dir / "real/alias.txt", dir / "link/../link/x.rtf",
       " is already the output of " + (dir / "real/x.txt").string() + " in this run"},
      {dir / "real/x.txt", dir / "link/x.rtf", ""}, // the same input asking again
      {dir / "link/x.txt", dir / "real/alias.rtf", ""},
      {dir / "a.txt", dir / "real/alias.txt", " is the input " + (dir / "real/alias.txt").string() + kNever},
  };
  for (const Case& c : cases) {
    // Claim returns an empty text when it grants the names, otherwise the full message.
    const std::string refused = claims.Claim(c.input, {c.output});
    const std::string expected =
        c.refusal.empty() ? ""
                          : c.input.string() + ": not converted: its output " + c.output.string() + c.refusal;
    EXPECT_EQ(refused, expected) << c.output;
  }
}

TEST(RunWorkFolder, PrivateUniqueAndGoneWithTheRun) {
  TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data / "Printer" / "run-left");
  writeFile(data / "Printer" / "run-left" / "print.rtf", "left by a killed run");
  fs::path first;
  {
    // Both are alive at once, so making b must clear run-left without removing the folder a still
    // holds; the permission check on a.path() would fail if it had.
    TRunWorkFolder a(data), b(data);
    first = a.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), data / "Printer");
    EXPECT_EQ(fs::status(a.path()).permissions(), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(data / "Printer" / "run-left")) << "a folder nobody holds goes";
    // Content one level down, so the folder can go only if it is removed with everything in it.
    fs::create_directories(a.path() / "job-1");
    writeFile(a.path() / "job-1" / "print.rtf", "work");
  }
  EXPECT_FALSE(fs::exists(first));
  // b's folder is gone as well, while Printer itself stays.
  EXPECT_TRUE(fs::is_empty(data / "Printer"));
}
