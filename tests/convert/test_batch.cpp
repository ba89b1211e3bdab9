// The batch run over any converter: order, skipping, counting, stopping, errors, the after-batch step.
#include "convert/Batch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qconv;
using qtest::TempDir;
using qtest::writeFile;

namespace {

// Writes "converted" to the output; fails for one chosen input; can ask to stop during a file.
class TFakeConverter : public TFormatConverter {
public:
  std::vector<std::string> converted;       // input file names, in call order
  std::vector<std::vector<fs::path>> after; // each AfterBatch call's outputs
  std::string failOn;
  std::string stopOn;
  std::atomic<bool>* stop = nullptr;

  TFileResult Convert(const fs::path& in, const fs::path& out, const TConversionContext&) override {
    converted.push_back(in.filename().string());
    if (in.filename() == failOn)
      return {in, {}, TOutcome::Failed, "cannot convert " + in.filename().string()};
    writeFile(out, "converted");
    if (stop && in.filename() == stopOn)
      stop->store(true);
    return {in, {out}, TOutcome::Converted, ""};
  }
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
  std::string File(const std::string& name) {
    writeFile(dir / name, "text");
    return (dir / name).string();
  }
};

} // namespace

TEST(Batch, ListOrderTrimmedEntriesAndMissingFilesCounted) {
  Fixture f;
  std::vector<std::string> entries = {(f.dir / "gone.txt").string(), "  " + f.File("b.txt") + " \t",
                                      f.File("a.TXT"), ""};
  writeFile(f.ctx.workDir / "print.rtf", "left over");
  TFakeConverter conv;
  std::vector<std::pair<std::string, int>> progress;
  TBatchOptions opt;
  opt.progress = [&](const fs::path& p, int n) { progress.emplace_back(p.filename().string(), n); };
  TBatchResult r = RunBatch(TFormat::HTML, entries, conv, f.ctx, opt);

  EXPECT_EQ(conv.converted, (std::vector<std::string>{"b.txt", "a.TXT"}));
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
  EXPECT_EQ(OutputNameFor("/x/my.txt.notes.txt", TFormat::RTF), fs::path("/x/my.txt.notes.rtf"));
  EXPECT_EQ(OutputNameFor("/x/UP.TXT", TFormat::Excel), fs::path("/x/UP.xls"));
}

TEST(Batch, StopIsSeenBetweenFilesAndEveryExistingOutputIsStillFormatted) {
  Fixture f;
  std::vector<std::string> entries = {f.File("1.txt"), f.File("2.txt"), f.File("3.txt")};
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
  ASSERT_EQ(conv.after.size(), 1u);
  EXPECT_EQ(conv.after[0], (std::vector<fs::path>{f.dir / "1.html", f.dir / "3.html"}));
}

TEST(Batch, AnErrorEndsTheRunAndKeepsEarlierOutputs) {
  Fixture f;
  std::vector<std::string> entries = {f.File("1.txt"), f.File("2.txt"), f.File("3.txt")};
  TFakeConverter conv;
  conv.failOn = "2.txt";
  TBatchResult r = RunBatch(TFormat::RTF, entries, conv, f.ctx);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "cannot convert 2.txt");
  EXPECT_EQ(conv.converted, (std::vector<std::string>{"1.txt", "2.txt"}));
  EXPECT_TRUE(fs::exists(f.dir / "1.rtf"));
  EXPECT_TRUE(conv.after.empty());
  EXPECT_EQ(r.count, 1);
}

TEST(Batch, GoingOnAfterErrorsForTheCommandLine) {
  Fixture f;
  std::vector<std::string> entries = {f.File("1.txt"), (f.dir / "gone.txt").string(), f.File("3.txt")};
  TFakeConverter conv;
  conv.failOn = "1.txt";
  TBatchOptions opt;
  opt.stopOnError = false;
  opt.missingFails = true;
  TBatchResult r = RunBatch(TFormat::RTF, entries, conv, f.ctx, opt);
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
  r = RunBatch(TFormat::HTML, {(f.dir / "gone.txt").string()}, conv, f.ctx);
  EXPECT_TRUE(conv.after.empty());
}
