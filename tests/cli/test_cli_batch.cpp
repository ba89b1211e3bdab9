// quorbel-convert over folders and many files: masks, output folders, jobs, Ctrl+C, failures.
#include "CliFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace qtest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

using Cli = CliFixture;

// Every file under a folder with its bytes, by relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Paths are relative to the root and sorted, so trees written to different folders can be
  // compared entry by entry.
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      t[e.path().lexically_relative(root).string()] = readFile(e.path());
  return t;
}

std::string Source(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "int value" + std::to_string(i) + " = " + std::to_string(i * 7) + "; // line " + std::to_string(i) +
         "\n";
  return s;
}

} // namespace

TEST(CliBatch, FoldersTakeTheMatchingFilesAndOutputsKeepTheirNames) {
  Cli cli;
  cli.File("in/a.txt", "a\n");
  // The mask ignores case, and the output keeps the name's own capitals: B.TXT becomes B.rtf.
  cli.File("in/B.TXT", "b\n");
  // The last extension alone is replaced, and the ".txt" in the middle of the name stays.
  cli.File("in/my.txt.notes.txt", "notes\n");
  cli.File("in/code.c", "int x;\n");
  cli.File("in/sub/deep.ini", "[s]\n");
  // With no mask given, the .txt files directly in the folder are taken.
  RunResult r = cli.Convert({"--to", "rtf", (cli.dir / "in").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (std::string out : {"in/a.rtf", "in/B.rtf", "in/my.txt.notes.rtf"})
    EXPECT_TRUE(fs::exists(cli.dir / out)) << out;
  EXPECT_FALSE(fs::exists(cli.dir / "in/code.rtf")) << "not in the mask";
  EXPECT_FALSE(fs::exists(cli.dir / "in/sub/deep.rtf")) << "no -r";
  EXPECT_TRUE(Contains(r.err, "3 converted, 0 skipped, 0 failed")) << r.err;

  // The mask given here replaces the default one, so a.txt is left out. The subfolder is repeated
  // under the output folder.
  r = cli.Convert({"--to", "html,pdf", "-r", "--mask", "*.c;*.ini", "-o", (cli.dir / "out/").string(),
                   (cli.dir / "in").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (std::string out : {"out/code.html", "out/code.pdf", "out/sub/deep.html", "out/sub/deep.pdf"})
    EXPECT_TRUE(fs::exists(cli.dir / out)) << out;
  EXPECT_FALSE(fs::exists(cli.dir / "out/a.html"));
}

TEST(CliBatch, ParallelRunsWriteTheSameFilesAsASerialRun) {
  Cli cli;
  for (int i = 1; i <= 6; ++i)
    cli.File("in/f" + std::to_string(i) + ".txt", Source(i * 25));
  cli.File("in/empty.txt", "");
  const std::string in = (cli.dir / "in").string();
  // The date is fixed in both runs, by option here and by environment below, as documents that
  // carry the time of their making would otherwise differ. 86400 seconds is one day after the
  // start of 1970.
  RunResult serial =
      cli.Convert({"--to", "all", "-j", "1", "--fixed-date", "86400", "-o", (cli.dir / "s/").string(), in});
  RunResult parallel = cli.Convert({"--to", "all", "-j", "4", "-o", (cli.dir / "p/").string(), in},
                                   {"SOURCE_DATE_EPOCH=86400"});
  ASSERT_EQ(serial.exitCode, 0) << serial.err;
  ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
  auto s = Tree(cli.dir / "s"), p = Tree(cli.dir / "p");
  // A lower bound, so that two empty trees cannot pass as equal.
  EXPECT_GE(s.size(), 6u * 11);
  ASSERT_EQ(s.size(), p.size());
  // The trees have the same size, so finding each name of one in the other proves that the names
  // agree. count is asked first because p[name] would add a missing entry.
  for (const auto& [name, bytes] : s)
    EXPECT_TRUE(p.count(name) && p[name] == bytes) << name << " differs between -j 1 and -j 4";
  // The date stands in the PDF as hexadecimal character codes: 44 is D, 3A is the colon and
  // 31393730 is 1970.
  EXPECT_TRUE(Contains(s["f1.pdf"], "443A3139373030313032")) << "the fixed document date D:19700102";
  EXPECT_FALSE(fs::exists(cli.data / "Printer" / "print.rtf"));
  EXPECT_FALSE(fs::exists(cli.data / "Printer" / "job-1"));
}

TEST(CliBatch, JobsFollowTheCoresTheProgramMayRunOn) {
  QTEST_REQUIRE_TOOL("taskset", "util-linux");
  Cli cli;
  // A formatter that notes each of its runs: the batch formats its HTML in as many runs as jobs.
  const fs::path runs = cli.dir / "runs.log";
  // The fixture copies symbolic links as links. Writing without removing first could go through a
  // link and change the file it points to.
  fs::remove(cli.data / "tidy");
  // Adds one line to the log at each start, then creates the file named after -f empty, so the
  // caller finds the message file it asked for. Appending keeps the lines of runs that overlap.
  writeFile(cli.data / "tidy", "#!/bin/sh\necho run >> '" + runs.string() +
                                   "'\nwhile [ $# -gt 0 ]; do [ \"$1\" = -f ] && : > \"$2\"; shift; done\n");
  fs::permissions(cli.data / "tidy", fs::perms::owner_all);
  for (int i = 1; i <= 4; ++i)
    cli.File("in/f" + std::to_string(i) + ".txt", Source(i * 10));
  // The test may itself be limited to some cores, so the list is built from those it has and does
  // not assume that core 0 is among them.
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed))
      cpus.push_back(c);
  std::string list;
  // Tries one core and then two. On a single core the second round is left out.
  for (std::size_t n = 1; n <= std::min<std::size_t>(cpus.size(), 2); ++n) {
    list += (n > 1 ? "," : "") + std::to_string(cpus[n - 1]);
    // A log left from the round before would be added to this round's count.
    fs::remove(runs);
    fs::remove_all(cli.dir / "out");
    // No -j is passed, so the number of jobs is the program's own choice.
    RunResult r = run({"taskset", "-c", list, cliPath(), "--data", cli.data.string(), "-q", "--to", "html",
                       "-o", (cli.dir / "out/").string(), (cli.dir / "in").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = readFile(runs);
    // There are four inputs in each round, yet the number of formatter runs must equal the cores:
    // one run per job, not per file.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(n)) << "cores " << list;
  }
}

TEST(CliBatch, AnOutputThatCannotBeWrittenFailsThatFileOnly) {
  Cli cli;
  fs::path a = cli.File("a.txt", "a\n"), b = cli.File("b.txt", "b\n"), c = cli.File("c.txt", "c\n");
  fs::create_directories(cli.dir / "b.pdf"); // the output's name is taken by a folder
  // Three files in two formats make six outputs. One is blocked by the folder, which leaves five
  // converted and one failed.
  RunResult r = cli.Convert({"--to", "pdf,rtf", a.string(), b.string(), c.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, (cli.dir / "b.pdf").string())) << r.err;
  EXPECT_TRUE(fs::exists(cli.dir / "a.pdf") && fs::exists(cli.dir / "c.pdf"));
  EXPECT_TRUE(fs::exists(cli.dir / "b.rtf"));
  EXPECT_TRUE(Contains(r.err, "5 converted, 0 skipped, 1 failed")) << r.err;

  if (geteuid() != 0) { // permissions do not hold for root
    fs::create_directories(cli.dir / "ro");
    fs::path d = cli.File("ro/d.txt", "d\n");
    // The file inside can still be read, but no new file can be created next to it.
    fs::permissions(cli.dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    r = cli.Convert({"--to", "rtf", d.string(), a.string()});
    // Given back before the checks, so that the folder's content can be deleted afterwards.
    fs::permissions(cli.dir / "ro", fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "Cannot create file")) << r.err;
  }
}

TEST(CliBatch, CtrlCStopsAfterTheFilesInProgressAndLeavesNoPartialOutput) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  Cli cli;
  const int count = 60;
  for (int i = 0; i < count; ++i)
    cli.File("in/f" + std::to_string(i) + ".txt", Source(1500));
  std::vector<std::string> args = {cliPath(), "--data", cli.data.string(),        "--to", "pdf",
                                   "-j",      "2",      (cli.dir / "in").string()};
  const std::string errFile = (cli.dir / "err.txt").string();
  // Starts the program without waiting for it, since the test needs its process id while it is
  // running.
  const pid_t pid = start(args, -1, errFile);
  // Must stop the test here: kill with 0 or -1 would signal a whole group of processes, the test's
  // own included.
  ASSERT_GT(pid, 0);
  // Interrupt once the first outputs are there.
  auto pdfs = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(cli.dir / "in"))
      n += e.path().extension() == ".pdf";
    return n;
  };
  // Waits at least 10 seconds, 2000 times 5 ms, before giving up, so a run that writes nothing
  // cannot hang the test here.
  for (int i = 0; i < 2000 && pdfs() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGINT);
  int status = 0;
  // Once the program has ended, its messages and outputs are final and can be read.
  waitpid(pid, &status, 0);
  // The program has to end by itself and not be killed by the signal. The exit status below has a
  // meaning only in that case.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = readFile(errFile);
  EXPECT_TRUE(Contains(err, "stopping after the files in progress")) << err;
  EXPECT_TRUE(Contains(err, "stopped: ")) << err;
  const int written = pdfs();
  EXPECT_GE(written, 2);
  EXPECT_LT(written, count) << "the run went on after Ctrl+C";
  for (const auto& e : fs::directory_iterator(cli.dir / "in"))
    if (e.path().extension() == ".pdf") {
      // A PDF that was cut off while being written fails this check.
      RunResult q = run({"qpdf", "--check", e.path().string()});
      EXPECT_EQ(q.exitCode, 0) << e.path() << " is incomplete: " << q.err;
    }
  EXPECT_TRUE(fs::is_empty(cli.data / "Printer")) << "work files and job folders are gone";
}

TEST(CliBatch, QuietSilencesProgressAndSummaryButNotFailures) {
  Cli cli;
  fs::path a = cli.File("a.txt", "a\n");
  RunResult r = cli.Convert({"--to", "rtf", "-q", a.string(), (cli.dir / "gone.txt").string()});
  EXPECT_EQ(r.exitCode, 1);
  // Compares the whole text, so an extra progress or summary line would fail the test.
  EXPECT_EQ(r.err, "quorbel-convert: " + (cli.dir / "gone.txt").string() + ": No such file or directory\n");
  r = cli.Convert({"--to", "rtf", "-v", a.string()});
  // The list of outputs goes to standard output and progress to standard error, so the two can be
  // separated.
  EXPECT_EQ(r.out, a.string() + " -> " + (cli.dir / "a.rtf").string() + "\n");
  EXPECT_TRUE(Contains(r.err, "[1/1] rtf " + a.string())) << "plain progress lines off a terminal";
}

TEST(CliBatch, TheManualPageDescribesEveryOptionOfTheHelp) {
  const std::string man = readFile(sourceDir() / "src/cli/quorbel-convert.1");
  RunResult help = run({cliPath(), "--help"});
  ASSERT_EQ(help.exitCode, 0);
  std::size_t pos = 0;
  int seen = 0;
  while ((pos = help.out.find("--", pos)) != std::string::npos) {
    // When the help ends with an option, end is npos: substr then takes the rest, and the next
    // find from npos ends the loop.
    std::size_t end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", pos + 2);
    std::string option = help.out.substr(pos, end - pos);
    pos = end;
    // Passes over a bare "--" and anything with a single letter after it.
    if (option.size() <= 3)
      continue;
    ++seen;
    std::string escaped;
    // The manual page writes a hyphen as \- and options in bold, so --to is looked up as
    // \fB\-\-to\fR.
    for (char ch : option)
      escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
    EXPECT_TRUE(Contains(man, "\\fB" + escaped + "\\fR")) << option << " is missing from the manual page";
  }
  // Guards against a loop that found hardly any option and so checked nothing.
  EXPECT_GT(seen, 30);
}

TEST(CliBatch, RunsAtTheSameTimeOnOneDataFolderKeepTheirDocumentsApart) {
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  Cli cli;
  constexpr int kRuns = 4;
  std::vector<fs::path> inputs;
  // The inputs have 3000, 3500, 4000 and 4500 lines, and each names its run in the first line.
  for (int k = 0; k < kRuns; ++k)
    inputs.push_back(cli.File("in/run" + std::to_string(k) + ".c",
                              "/* document of run " + std::to_string(k) + " */\n" + Source(3000 + 500 * k)));
  // Sized before the threads start. Each thread writes its own element, so no lock is needed.
  std::vector<RunResult> results(kRuns);
  {
    // A jthread joins when it is destroyed, so leaving this block waits for all the runs before
    // their results are read.
    std::vector<std::jthread> runs;
    for (int k = 0; k < kRuns; ++k)
      runs.emplace_back([&, k] { results[k] = cli.Convert({"-q", "--to", "pdf", inputs[k].string()}); });
  }
  for (int k = 0; k < kRuns; ++k) {
    EXPECT_EQ(results[k].exitCode, 0) << results[k].err;
    RunResult text = run({"pdftotext", fs::path(inputs[k]).replace_extension(".pdf").string(), "-"});
    EXPECT_TRUE(Contains(text.out, "document of run " + std::to_string(k))) << "run " << k;
    // Lines count from 0, so this is the last one: 2999 for run 0 and 4499 for run 3. Finding it
    // shows that the document reaches its end.
    EXPECT_TRUE(Contains(text.out, "line " + std::to_string(2999 + 500 * k))) << "run " << k << ": text lost";
  }
  EXPECT_TRUE(fs::is_empty(cli.data / "Printer")) << "every run's work folder goes with it";
}
