// What a run writes: never one path twice, never over an input, every file whole or not at all
// (also when the run is ended by a signal or fails), and runs beside each other kept apart.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qtest;
namespace fs = std::filesystem;

// Runs the converter on real files and checks what is on disk afterwards: which outputs exist,
// whether earlier ones kept their content, and whether temporary files or work folders remain. Cli
// gives a test its own folder with a private copy of the data folder, writes inputs there and
// starts the program with that copy. Temporaries and WorkFoldersGone then search for remains,
// polled through WaitUntil where cleaning up may outlast the run. Tests of simultaneous runs start
// them in threads and read the results after the threads are joined.
extern char** environ;

namespace {

struct Cli {
  TempDir dir{"outputs"};
  fs::path data;
  // data is built from dir, so dir has to stay declared first: members are set up in the order of
  // their declaration.
  Cli() : data(dir / "data") {
    fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", data,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Work folders copied along from the build's data folder would make WorkFoldersGone fail for
    // runs that left nothing.
    fs::remove_all(data / "Printer");
  }
  // Makes missing parent folders. Calling it again with the same name replaces the content, which
  // is how tests change an input between two conversions.
  fs::path File(const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    writeFile(dir / name, text);
    return dir / name;
  }
  // prefix stands before the program's path, so a wrapper such as unshare can start the converter.
  RunResult Convert(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
    std::vector<std::string> argv = std::move(prefix);
    argv.insert(argv.end(), {cliPath(), "--data", data.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  // The run's work folders: none once it has ended.
  bool WorkFoldersGone() const {
    // The error code keeps these calls from throwing if the folder disappears between the two
    // checks while a run is still cleaning up. A failed is_empty gives false, and a polling caller
    // asks again.
    std::error_code ec;
    return !fs::exists(data / "Printer", ec) || fs::is_empty(data / "Printer", ec);
  }
};

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

std::string Lines(int n, const std::string& tag) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += tag + " line " + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  return s;
}

// Files left under their temporary names ("." + name + ".XXXXXX~").
std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // A dot, the name and the eight characters of ".XXXXXX~" make at least 10 for a name of one
    // letter, so shorter names cannot be temporaries.
    if (name.size() > 8 && name[0] == '.' && name.back() == '~')
      t.push_back(e.path().string());
  }
  return t;
}

// Asks about every 10 ms and once more after the last pause, so a condition met during that pause
// still counts. The time done() itself takes is not included in ms.
template <class F> bool WaitUntil(F done, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

} // namespace

// One input in each row must be refused with exit code 1, and the message has to name both it and
// what its output collides with.
TEST(CliOutputs, ANameTakenInTheRunOrByAnInputFailsThatFileWithBothNamed) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> args; // "@" stands for the test folder
    std::string failed, taken;     // the file refused, and what its output collides with
    std::vector<std::string> kept; // files that must keep their content
  };
  // In the first row, page 11 of f1 and page 1 of f11 both want f111.png. In the rows with two
  // inputs the later one is refused even with four jobs, so the outcome must not depend on which
  // job finishes first.
  const Case cases[] = {
      {"pages of two inputs",
       {{"f1.txt", Lines(800, "one")}, {"f11.txt", "eleven\n"}},
       {"--to", "png", "-j", "4", "@/f1.txt", "@/f11.txt"},
       "@/f11.txt",
       "@/f111.png is already the output of @/f1.txt",
       {}},
      {"same name in two folders",
       {{"a/x.txt", "a\n"}, {"b/x.txt", "b\n"}},
       {"--to", "pdf", "-j", "4", "-o", "@/out/", "@/a/x.txt", "@/b/x.txt"},
       "@/b/x.txt",
       "@/out/x.pdf is already the output of @/a/x.txt",
       {}},
      {"the manual's mask",
       {{"src/foo.c", "int c;\n"}, {"src/foo.h", "int h;\n"}},
       {"--to", "html", "-j", "4", "--mask", "*.c;*.h", "@/src"},
       "@/src/foo.h",
       "@/src/foo.html is already the output of @/src/foo.c",
       {}},
      {"text and settings file",
       {{"cfg/x.ini", "[s]\n"}, {"cfg/x.txt", "x\n"}},
       {"--to", "rtf", "-j", "4", "@/cfg"},
       "@/cfg/x.txt",
       "@/cfg/x.rtf is already the output of @/cfg/x.ini",
       {}},
      {"HTML input to HTML",
       {{"page.html", "<p>mine</p>\n"}},
       {"--to", "html", "@/page.html"},
       "@/page.html",
       "@/page.html is the input @/page.html",
       {"page.html"}},
      {"RTF input to RTF",
       {{"notes.rtf", "{\\rtf1 mine}\n"}},
       {"--to", "rtf", "@/notes.rtf"},
       "@/notes.rtf",
       "@/notes.rtf is the input @/notes.rtf",
       {"notes.rtf"}},
      {"output named as the input",
       {{"a.txt", "mine\n"}},
       {"--to", "rtf", "-o", "@/a.txt", "@/a.txt"},
       "@/a.txt",
       "@/a.txt is the input @/a.txt",
       {"a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cli cli;
    const std::string root = cli.dir.path().string();
    // Replaces until no "@" is left, so the test folder's own path must not contain one, or the
    // loop would not end.
    auto at = [&](std::string s) {
      for (std::size_t p; (p = s.find('@')) != std::string::npos;)
        s.replace(p, 1, root);
      return s;
    };
    for (const auto& [name, text] : c.files)
      cli.File(name, text);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(at(a));
    RunResult r = cli.Convert(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(
        Contains(r.err, "quorbel-convert: " + at(c.failed) + ": not converted: its output " + at(c.taken)))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "1 failed")) << r.err;
    // Compares with the text the row started from, since here the output path is the input itself.
    for (const std::string& k : c.kept)
      EXPECT_EQ(readFile(cli.dir / k), c.files.at(k)) << k << " was written over";
    EXPECT_TRUE(Temporaries(cli.dir.path()).empty());
  }
}

TEST(CliOutputs, NamesOnTheCommandLineAreTakenAsGiven) {
  Cli cli;
  cli.File("b.txt", "b\n");
  // The first name ends in a space and no such file exists. If the space were trimmed, b.txt would
  // be taken for both names.
  RunResult r = cli.Convert({"--to", "rtf", (cli.dir / "b.txt ").string(), (cli.dir / "b.txt").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, (cli.dir / "b.txt ").string() + ": No such file or directory")) << r.err;
  EXPECT_TRUE(Contains(r.err, "1 converted, 0 skipped, 1 failed")) << "b.txt once, not twice\n" << r.err;
}

TEST(CliOutputs, AFailedReconversionKeepsTheEarlierFileByteForByte) {
  Cli cli;
  const fs::path in = cli.File("sheet.txt", "short\n");
  ASSERT_EQ(cli.Convert({"-q", "--to", "wk1", in.string()}).exitCode, 0);
  // Kept in memory as the measure for the file after the failed run.
  const std::string before = readFile(cli.dir / "sheet.wk1");
  // Past the worksheet's last row.
  cli.File("sheet.txt", Lines(9000, "row"));
  // A WK1 sheet has 8192 rows, so 9000 lines cannot fit and the conversion fails after the first
  // file was already in place.
  RunResult r = cli.Convert({"-q", "--to", "wk1", in.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "row")) << r.err;
  // Compared inside EXPECT_TRUE, so that a failure does not print two binary files.
  EXPECT_TRUE(readFile(cli.dir / "sheet.wk1") == before) << "the earlier file was replaced";
  EXPECT_TRUE(Temporaries(cli.dir.path()).empty());
  EXPECT_TRUE(cli.WorkFoldersGone());
}

TEST(CliOutputs, ALinkAtTheOutputIsReplacedAndItsTargetUntouched) {
  Cli cli;
  const fs::path in = cli.File("in.txt", "text\n");
  const fs::path victim = cli.File("victim", "precious\n");
  fs::create_directories(cli.dir / "out");
  // The link sits exactly where the output goes. Opening that path for writing would follow it and
  // overwrite victim, so the new file has to take the link's place.
  fs::create_symlink(victim, cli.dir / "out" / "in.pdf");
  RunResult r = cli.Convert({"-q", "--to", "pdf", "-o", (cli.dir / "out/").string(), in.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(cli.dir / "out" / "in.pdf"));
  EXPECT_TRUE(Contains(readFile(cli.dir / "out" / "in.pdf"), "%PDF-1.4"));
}

TEST(CliOutputs, DevicesAreRefusedAndPipesReadToTheirEnd) {
  Cli cli;
  // /dev/zero has no end, so it must be refused for its kind before any attempt to read it whole.
  RunResult r = cli.Convert({"-q", "--to", "rtf", "-o", (cli.dir / "zero.rtf").string(), "/dev/zero"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "/dev/zero") && Contains(r.err, "not a regular file or a pipe")) << r.err;
  EXPECT_FALSE(fs::exists(cli.dir / "zero.rtf"));

  const fs::path fifo = cli.dir / "fifo.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a named pipe for writing blocks until a reader opens it, so the writer needs its own
  // thread while the converter runs. The text is about 72,000 bytes, more than the 65,536 a Linux
  // pipe holds by default, so it cannot arrive in one piece.
  std::jthread writer([&] { writeFile(fifo, Lines(3000, "piped")); });
  r = cli.Convert({"-q", "--to", "rtf", "-o", (cli.dir / "fifo.rtf").string(), fifo.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(readFile(cli.dir / "fifo.rtf"), "piped line 2999"));
}

TEST(CliOutputs, ShorterReconversionWarnsOfTheEarlierPagesAndKeepsThem) {
  Cli cli;
  const fs::path in = cli.File("doc.txt", Lines(500, "long"));
  ASSERT_EQ(cli.Convert({"-q", "--to", "png", in.string()}).exitCode, 0);
  int pages = 0;
  // Counts upwards from page 1 and stops at the first missing number.
  while (fs::exists(cli.dir / ("doc" + std::to_string(pages + 1) + ".png")))
    ++pages;
  // The shorter text makes 2 pages, so the leftovers begin at doc3. More than 3 pages are needed
  // for the warning to name a range with two different ends.
  ASSERT_GT(pages, 3);
  cli.File("doc.txt", Lines(60, "short"));
  RunResult r = cli.Convert({"-q", "--to", "png", in.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "warning: " + in.string() + ": doc3.png ... doc" + std::to_string(pages) +
                                  ".png of an earlier conversion are still in " + cli.dir.path().string() +
                                  "; this document has 2 pages"))
      << r.err;
  EXPECT_TRUE(fs::exists(cli.dir / ("doc" + std::to_string(pages) + ".png")));
}

// SIGTERM and SIGKILL of the run, and SIGPIPE from a reader of its output that went away, each in
// the middle of a long document: the earlier file stays, nothing temporary and no work folder
// stays.
TEST(CliOutputs, ARunEndedMidwayKeepsTheEarlierFileAndLeavesNothingBehind) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  // SIGKILL cannot be caught, so for that round cleaning up cannot depend on a handler in the
  // killed process.
  for (int sig : {SIGTERM, SIGKILL, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    Cli cli;
    const fs::path small = cli.File("in/a.txt", "first version\n");
    ASSERT_EQ(cli.Convert({"-q", "--to", "pdf", small.string()}).exitCode, 0);
    const std::string before = readFile(cli.dir / "in" / "a.pdf");
    // 150,000 lines keep the second conversion busy long enough for the signal to arrive in the
    // middle.
    cli.File("in/a.txt", Lines(150000, "second"));
    // Stays at -1 for the two signals sent by the test; only the SIGPIPE round makes a pipe to
    // hand to start.
    int pipeFds[2] = {-1, -1};
    std::vector<std::string> args = {cliPath(), "--data", cli.data.string(), "--to", "pdf", "-j", "1"};
    if (sig == SIGPIPE) {
      // Verbose lines go to a pipe nobody reads: the first one written after a small file ends the run.
      ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
      args.push_back("-v");
      // Comes before the long input, and with one job it is converted first.
      args.push_back(cli.File("in/0.txt", "zero\n").string());
    }
    args.push_back(small.string());
    const pid_t pid = start(args, pipeFds[1]);
    ASSERT_GT(pid, 0);
    if (sig == SIGPIPE) {
      // With this end closed no reader is left, and a write to the pipe raises SIGPIPE. O_CLOEXEC
      // keeps the child from holding a copy of the reading end open.
      close(pipeFds[0]);
      close(pipeFds[1]);
    } else {
      // A temporary file shows that an output is being written. Without this wait the signal could
      // come before the work has begun and prove nothing.
      ASSERT_TRUE(WaitUntil([&] { return !Temporaries(cli.dir / "in").empty(); }, 20000)) << "never started";
      kill(pid, sig);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "ends by the signal: " << status;
    EXPECT_TRUE(readFile(cli.dir / "in" / "a.pdf") == before) << "the earlier file was replaced";
    // Allows up to 5 seconds, since the remains may be removed shortly after the process itself
    // has been reaped.
    EXPECT_TRUE(WaitUntil([&] { return Temporaries(cli.dir / "in").empty() && cli.WorkFoldersGone(); }, 5000))
        << "left: "
        << (Temporaries(cli.dir / "in").empty() ? "a work folder" : Temporaries(cli.dir / "in")[0]);
  }
}

TEST(CliOutputs, RunsIntoOneFolderAtOnceGiveWholeCorrectDocuments) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  Cli cli;
  std::vector<std::string> inputs;
  // Lengths run from 400 to 950 lines and each text opens with its own number, so a mixed-up or
  // cut document can be told from a right one.
  for (int i = 0; i < 12; ++i)
    inputs.push_back(cli.File("in/f" + std::to_string(i) + ".txt",
                              "document " + std::to_string(i) + "\n" + Lines(400 + 50 * i, "f"))
                         .string());
  // Sized before the threads start: each writes its own element, so no lock is needed and the
  // vector does not move.
  std::vector<RunResult> results(2);
  {
    // The inner block ends the jthreads' lives, which joins them, before results is read.
    std::vector<std::jthread> runs;
    for (int k = 0; k < 2; ++k)
      runs.emplace_back([&, k] {
        // Both runs get the same inputs and the same output folder, so they compete for each of
        // the twelve names.
        std::vector<std::string> args = {"-q", "--to", "pdf", "-j", "2", "-o", (cli.dir / "out/").string()};
        args.insert(args.end(), inputs.begin(), inputs.end());
        results[k] = cli.Convert(args);
      });
  }
  for (const RunResult& r : results)
    EXPECT_EQ(r.exitCode, 0) << r.err;
  for (int i = 0; i < 12; ++i) {
    const fs::path pdf = cli.dir / "out" / ("f" + std::to_string(i) + ".pdf");
    // qpdf checks the structure of the file, and pdftotext then shows that the content belongs to
    // this name.
    EXPECT_EQ(run({"qpdf", "--check", pdf.string()}).exitCode, 0) << pdf;
    EXPECT_TRUE(Contains(run({"pdftotext", pdf.string(), "-"}).out, "document " + std::to_string(i))) << pdf;
  }
  EXPECT_TRUE(Temporaries(cli.dir.path()).empty());
  EXPECT_TRUE(cli.WorkFoldersGone());
}

// Two runs that both see themselves as the same process number (each the first of its own PID
// namespace) on one data folder.
TEST(CliOutputs, RunsInTwoPidNamespacesKeepTheirWorkApart) {
  QTEST_REQUIRE_TOOL("unshare", "util-linux");
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  Cli cli;
  // Tries the same options as the real runs, so a system that forbids them skips the test instead
  // of failing it.
  if (run({"unshare", "-rpf", "--mount-proc", "true"}).exitCode != 0)
    GTEST_SKIP() << "no PID namespaces here";
  std::vector<RunResult> results(2);
  std::vector<fs::path> inputs;
  for (int k = 0; k < 2; ++k)
    inputs.push_back(cli.File("in" + std::to_string(k) + "/doc.txt",
                              "namespace run " + std::to_string(k) + "\n" + Lines(4000 + 1000 * k, "ns")));
  {
    std::vector<std::jthread> runs;
    for (int k = 0; k < 2; ++k)
      runs.emplace_back([&, k] {
        // With -p and -f the converter is the first process of a new namespace, so both runs have
        // process number 1. A work folder named by that number alone would be shared.
        results[k] = cli.Convert({"-q", "--to", "pdf", "-j", "1", inputs[k].string()},
                                 {"unshare", "-rpf", "--mount-proc"});
      });
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(results[k].exitCode, 0) << results[k].err;
    const std::string text = run({"pdftotext", (inputs[k].parent_path() / "doc.pdf").string(), "-"}).out;
    EXPECT_TRUE(Contains(text, "namespace run " + std::to_string(k))) << k;
    // The inputs have 4000 and 5000 lines, so the last lines sought are 3999 and 4999.
    EXPECT_TRUE(Contains(text, "ns line " + std::to_string(3999 + 1000 * k))) << k << ": text lost";
  }
  EXPECT_TRUE(cli.WorkFoldersGone());
}
