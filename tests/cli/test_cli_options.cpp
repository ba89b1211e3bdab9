// quorbel-convert's command line as a shell user types it: options anywhere and bundled, values
// checked once, streams, one message style, PDF protection read back by qpdf.
#include "CliFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

// Runs the converter as a child process and judges it from outside, by its exit code, its two
// output streams and the files it leaves. A test writes inputs into a throwaway folder, starts the
// program directly or through sh, then looks at the result. Exit code 2 stands for a usage error,
// 1 for a file that could not be converted, and 0 also covers runs that merely warned. Cases that
// differ in little but their arguments are rows of a table. Where a test must control how the HTML
// formatter ends, it puts a script in place of tidy in the data folder before the run.
struct Cli : CliFixture {
  // A pipeline through sh: the command line is the converter's, quoted, with its --data.
  RunResult Shell(const std::string& before, const std::vector<std::string>& args, const std::string& after) {
    // Single quotes keep spaces and dollar signs literal, but a single quote inside a path or
    // argument would end the quoting, so callers must pass none.
    std::string line = before + " '" + cliPath() + "' --data '" + data.string() + "'";
    for (const auto& a : args)
      line += " '" + a + "'";
    // With a pipe in after, the exit code is that of the last command, for instance pdftotext;
    // with after empty it is the converter's own.
    return run({"sh", "-c", line + after});
  }
};

// Counts matches that do not overlap, since pos jumps past the whole match: "aa" in "aaaa" gives
// 2. The part must not be empty, or pos would stand still and the loop would not end.
int Count(const std::string& s, const std::string& part) {
  int n = 0;
  for (size_t pos = 0; (pos = s.find(part, pos)) != std::string::npos; pos += part.size())
    ++n;
  return n;
}

} // namespace

// Runs each row in a fresh folder and compares the exit code exactly, the texts as substrings. An
// empty err, out or written switches its check off.
TEST(CliOptions, ParserTable) {
  struct Case {
    std::vector<std::string> args; // "A" and "B" stand for two inputs, "D" for a folder of them
    int exit;
    std::string err;     // part of standard error ("" for none expected)
    std::string out;     // part of standard output
    std::string written; // a file that must exist afterwards, in the test folder
    // The default of -1 skips the count. The rows that set 1 show that a mistake in an option is
    // reported once for the run: the bad JPEG quality is given with two inputs and still yields
    // one message.
    int errCount = -1;   // how often err appears, when it matters
  };
  // In a bundle, a letter that takes a value uses up the rest: -qtpdf is -q and then -t with
  // "pdf", while -qz reports both the letter and the bundle it stood in. --version is answered
  // even after a bad format name, and "--" turns -dash.txt from options into a file name. A mask
  // that matches nothing is a message, not a failure.
  const Case cases[] = {
      {{"-qr", "--to", "rtf", "A"}, 0, "", "", "a.rtf"},
      {{"A", "-tpdf", "-j1", "-q"}, 0, "", "", "a.pdf"},
      {{"-qtpdf", "A"}, 0, "", "", "a.pdf"},
      {{"A", "--to=rtf", "-j", "2"}, 0, "", "", "a.rtf"},
      {{"A", "-V"}, 0, "", "quorbel-convert ", ""},
      {{"A", "--to", "nope", "--version"}, 0, "", "quorbel-convert ", ""},
      {{"A", "-q", "--help"}, 0, "", "Usage:", ""},
      {{"--to", "jpg", "--jpeg-quality", "150", "A", "B"}, 2, "--jpeg-quality 150: expected", "", "", 1},
      {{"--to", "pdf", "--encrypt", "56", "A"}, 2, "--encrypt 56: expected 40 or 128", "", ""},
      {{"--to", "rtf", "--encrypt", "128", "A"},
       0,
       "warning: --encrypt applies to none of the formats chosen (rtf)",
       "",
       "a.rtf",
       1},
      {{"-q", "--to", "rtf", "--encrypt", "128", "A"}, 0, "", "", "a.rtf"},
      {{"-o", "named.pdf", "A"}, 0, "", "", "named.pdf"},
      {{"-qz", "A"}, 2, "unknown option '-z' in '-qz'", "", ""},
      {{"A", "-j"}, 2, "-j needs a value", "", ""},
      {{"A", "-j0"}, 2, "-j 0: expected a whole number of jobs above 0", "", ""},
      {{"--quiet=1", "A"}, 2, "--quiet takes no value", "", ""},
      {{"--to", "rtf", "--mask", "*.c,*.h", "D"}, 0, "", "", "sub/m.rtf"},
      {{"--to", "rtf", "--mask", "*.java", "D"}, 0, "no file matches the mask \"*.java\"", "", ""},
      {{"--to", "rtf", "--", "-dash.txt"}, 0, "", "", "-dash.rtf"},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so a file written by one row cannot satisfy the written check of the
    // next or trip its check that nothing was written.
    Cli cli;
    cli.File("a.txt", "alpha\n");
    cli.File("b.txt", "beta\n");
    cli.File("-dash.txt", "dash\n");
    fs::create_directories(cli.dir / "sub");
    cli.File("sub/m.c", "int m;\n");
    cli.File("sub/n.h", "int n;\n");
    std::vector<std::string> args;
    // Replaces whole arguments, so an "A" inside a longer word stays as it is. "D" becomes sub,
    // whose two files have different stems and so do not compete for one output name.
    for (const std::string& a : c.args)
      args.push_back(a == "A" ? "a.txt" : a == "B" ? "b.txt" : a == "D" ? "sub" : a);
    std::string line;
    for (const auto& a : c.args)
      line += a + " ";
    // Relative names: the test folder is the working folder.
    std::vector<std::string> full = {"sh",      "-c",     "cd \"$0\" && exec \"$@\"", cli.dir.path().string(),
                                     cliPath(), "--data", cli.data.string()};
    // sh takes the word after the script as $0, here the folder to enter, and the rest as "$@", so
    // these arguments reach the converter without being parsed again. Because of exec the
    // converter takes the shell's place.
    full.insert(full.end(), args.begin(), args.end());
    RunResult r = run(full);
    EXPECT_EQ(r.exitCode, c.exit) << line << "\n" << r.err;
    if (!c.err.empty()) {
      EXPECT_TRUE(Contains(r.err, c.err)) << line << "\n" << r.err;
      if (c.errCount >= 0) {
        EXPECT_EQ(Count(r.err, c.err), c.errCount) << line << "\n" << r.err;
      }
    }
    // Page images carry a page number after the stem, so a1.jpg is looked for as well as a.jpg.
    if (c.exit == 2) {
      EXPECT_FALSE(fs::exists(cli.dir / "a.jpg") || fs::exists(cli.dir / "a1.jpg") ||
                   fs::exists(cli.dir / "a.pdf"))
          << line << ": nothing is written on a usage error";
    }
    if (!c.out.empty()) {
      EXPECT_TRUE(Contains(r.out, c.out)) << line << "\n" << r.out;
    }
    if (!c.written.empty()) {
      EXPECT_TRUE(fs::exists(cli.dir / c.written)) << line << ": " << c.written;
    }
    // This row gives no --to. The name alone would not prove the format, so the first five bytes
    // are compared.
    if (c.written == "named.pdf") {
      EXPECT_EQ(readFile(cli.dir / "named.pdf").substr(0, 5), "%PDF-") << "the format follows -o's extension";
    }
  }
}

TEST(CliOptions, StandardInputAndOutputAreStreams) {
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Cli cli;
  // The first "-" is the value of -o, the second is the input. The exit code checked next is that
  // of pdftotext, which fails if what it is sent is not a PDF.
  RunResult pdf = cli.Shell("printf 'x\\n' |", {"--to", "pdf", "-o", "-", "-"}, " | pdftotext - -");
  EXPECT_EQ(pdf.exitCode, 0) << pdf.err;
  // Compares just the first two characters, because pdftotext ends a page with a form feed.
  EXPECT_EQ(pdf.out.substr(0, 2), "x\n") << pdf.out;

  // Alone, standard input goes to standard output; HTML is formatted before it is written.
  RunResult html = cli.Shell("printf 'hello\\n' |", {"-q", "--to", "html", "-"}, "");
  EXPECT_EQ(html.exitCode, 0) << html.err;
  // Standard input has no file name to make a title of, so "stdin" takes its place.
  EXPECT_TRUE(Contains(html.out, "<title>stdin</title>")) << html.out;
  EXPECT_TRUE(Contains(html.out, "\n  <title>")) << "indented by HTML Tidy:\n" << html.out;
  EXPECT_TRUE(html.err.empty()) << html.err;

  // A device as -o: the output is made whole, formatted, and written to it; nothing else is left.
  std::string a = cli.File("a.txt", "alpha\n");
  // The pipe into cat makes /dev/stdout a pipe, so the finished text has to be passed on through
  // it.
  RunResult dev = cli.Shell("", {"-q", "--to", "html", "-o", "/dev/stdout", a}, " | cat");
  EXPECT_EQ(dev.exitCode, 0) << dev.err;
  EXPECT_TRUE(Contains(dev.out, "\n  <title>")) << dev.out;
  EXPECT_TRUE(Contains(dev.out, "alpha")) << dev.out;
  // Counts the entries directly in the test folder. A temporary file left there by this run or by
  // the two before it would make the count 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(cli.dir.path()), fs::directory_iterator()), 2)
      << "a.txt and data";

  // Standard output can take one document: png makes a file per page and "html,rtf" makes two.
  // Standard input can be named once and not beside another input.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--to", "png", "-o", "-", a},
        std::vector<std::string>{"--to", "html,rtf", "-o", "-", a},
        std::vector<std::string>{"--to", "rtf", "-", "-"}, std::vector<std::string>{"--to", "rtf", "-", a}}) {
    RunResult r = cli.Shell("printf 'x\\n' |", bad, "");
    // bad[1] is the format list, which tells the rows apart in a failure message.
    EXPECT_EQ(r.exitCode, 2) << bad[1] << " " << r.err;
  }
}

// A password or permission that cannot be honoured must stop the run with exit code 2 and no PDF.
// What was written is judged by qpdf, not by the converter's own word.
TEST(CliOptions, PdfProtectionIsNeverWeakerThanAsked) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  Cli cli;
  std::string a = cli.File("a.txt", "alpha\n");
  // The line end is not part of the password: qpdf is later given "secret" without it.
  std::string pw = cli.File("pw", "secret\n");
  std::string empty = cli.File("empty", "");
  std::string blankLine = cli.File("blank", "\nsecond\n");
  // 33 bytes, one more than the 32 allowed, so this is the shortest password that is refused.
  std::string longPw = cli.File("long", std::string(33, 'p') + "\n");
  fs::create_directories(cli.dir / "folder");
  struct Case {
    std::vector<std::string> options;
    int exit;
    std::string err;        // part of standard error
    std::string encryption; // part of qpdf --show-encryption (with the password "secret")
  };
  // In qpdf's report, R = 3 goes with 128 bits and R = 2 with 40. Permissions with just a user
  // password still give a protected file, but with a warning. The file whose first line is blank
  // is refused although its second line has text, so later lines are not searched.
  const Case cases[] = {
      {{"--user-password-file", pw}, 0, "", "R = 3"}, // no --encrypt: 128 bits
      {{"--encrypt", "40", "--user-password-file", pw}, 0, "", "R = 2"},
      {{"--permissions", "print", "--user-password-file", pw},
       0,
       "warning: --permissions without --owner-password-file",
       "Supplied password is user password"},
      {{"--permissions", "print", "--owner-password-file", pw}, 0, "", "modify other: not allowed"},
      {{"--user-password-file", empty},
       2,
       "--user-password-file " + empty + ": the first line holds no password",
       ""},
      {{"--owner-password-file", blankLine}, 2, "holds no password", ""},
      {{"--user-password-file", (cli.dir / "folder").string()}, 2, "Is a directory", ""},
      {{"--user-password-file", (cli.dir / "missing").string()}, 2, "No such file or directory", ""},
      {{"--owner-password-file", longPw}, 2, "longer than 32 bytes", ""},
  };
  for (const Case& c : cases) {
    // The rows share one folder, so the PDF of the row before must go first. Otherwise a refused
    // row would seem to have written a file, and a successful one could be judged by old output.
    fs::remove(cli.dir / "a.pdf");
    std::vector<std::string> args = {"--to", "pdf"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(a);
    RunResult r = cli.Convert(args);
    const std::string line = c.options.front() + " " + c.options.back();
    EXPECT_EQ(r.exitCode, c.exit) << line << "\n" << r.err;
    if (!c.err.empty()) {
      EXPECT_TRUE(Contains(r.err, c.err)) << line << "\n" << r.err;
    }
    // Checked before the branch on the exit code, so refused rows are covered too.
    EXPECT_FALSE(Contains(r.err, "secret")) << "the password never appears";
    if (c.exit != 0) {
      EXPECT_FALSE(fs::exists(cli.dir / "a.pdf")) << line;
      continue;
    }
    // The same password serves whether the row set it as the user's or the owner's; qpdf opens the
    // file with either.
    RunResult q = run({"qpdf", "--show-encryption", "--password=secret", (cli.dir / "a.pdf").string()});
    EXPECT_TRUE(Contains(q.out, c.encryption)) << line << "\n" << q.out;
    EXPECT_FALSE(Contains(q.out, "File is not encrypted")) << line;
  }
  // Without the password the restricted document does not open.
  RunResult locked = run({"qpdf", "--show-encryption", (cli.dir / "a.pdf").string()});
  EXPECT_NE(locked.exitCode, 0) << locked.out;
}

TEST(CliOptions, MessagesNameTheFileAndTheSystemsCause) {
  Cli cli;
  std::string a = cli.File("a.txt", "alpha\n");
  RunResult missing = cli.Convert({"-q", "--to", "rtf", (cli.dir / "gone.txt").string()});
  EXPECT_EQ(missing.exitCode, 1);
  // Compares the whole stream, so under -q the error line must stand alone, with no summary after
  // it.
  EXPECT_EQ(missing.err,
            "quorbel-convert: " + (cli.dir / "gone.txt").string() + ": No such file or directory\n");

  // Control characters of a name cannot reach the terminal.
  std::string odd = cli.File("e\x1b[2Kvil\nname.txt", "x\n");
  // The folder nodir does not exist, so the conversion fails and the odd input name has to appear
  // in a message.
  RunResult escaped = cli.Convert({"--to", "rtf", "-o", (cli.dir / "nodir" / "x.rtf").string(), odd});
  EXPECT_EQ(escaped.exitCode, 1) << escaped.err;
  EXPECT_FALSE(Contains(escaped.err, "\x1b")) << escaped.err;
  // The escape byte comes out as the four characters \x1b and the line feed as \n, so the message
  // also stays on one line.
  EXPECT_TRUE(Contains(escaped.err, "e\\x1b[2Kvil\\nname.txt")) << escaped.err;

  // The code-page warning once per input, whatever the number of formats; none under -q.
  std::string u = cli.File("u.txt", "fine\n\xE2\x88\x80x\n");
  RunResult twice = cli.Convert({"--to", "rtf,pdf,xls", u});
  // One input goes to three formats, so a warning given per format would count 3.
  EXPECT_EQ(Count(twice.err, "not in code page"), 1) << twice.err;
  const std::string empty = cli.File("empty.txt", "");
  RunResult skipped = cli.Convert({"--to", "rtf,pdf,xls", empty});
  EXPECT_EQ(Count(skipped.err, "skipped " + empty), 1) << skipped.err;
  RunResult quiet = cli.Convert({"-q", "--to", "rtf,pdf", u});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_TRUE(quiet.err.empty()) << quiet.err;

  // A formatter killed by a signal is named so, not by an exit status.
  fs::remove(cli.data / "tidy");
  // The old entry is removed before this write because writing to a link would change the file it
  // points to. In the script, $$ is the shell's own process number, so it ends itself by the
  // signal.
  writeFile(cli.data / "tidy", "#!/bin/sh\nkill -SEGV $$\n");
  fs::permissions(cli.data / "tidy", fs::perms::owner_all);
  RunResult killed = cli.Convert({"--to", "html", a});
  EXPECT_TRUE(Contains(killed.err, "HTML Tidy was killed by signal 11")) << killed.err;
  EXPECT_FALSE(Contains(killed.err, "exit status")) << killed.err;

  // An unreadable input and a folder that cannot be written: the system's reason once, not the
  // engine's boilerplate about other applications.
  const fs::path locked = cli.File("locked.txt", "x\n");
  // Takes away the right to read, which holds only for an ordinary user: root passes over
  // permission bits. That is why the runs below go through runUnprivileged.
  fs::permissions(locked, fs::perms::owner_write);
  fs::create_directories(cli.dir / "ro");
  // The folder can be entered and listed but not written to.
  fs::permissions(cli.dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  // The unprivileged user may not own these folders. It needs to pass through the test folder to
  // reach the inputs, and to write in the data folder, where a run keeps its work.
  fs::permissions(cli.dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(cli.data, fs::perms::others_all, fs::perm_options::add);
  // Failures are counted inside and handed back as the exit code, while the messages of the runs
  // are joined in out; the expectations then look at both from outside.
  UnprivilegedResult denied = runUnprivileged([&](std::string& out) {
    int failures = 0;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--to", "rtf", "-o", (cli.dir / "ro" / "x.rtf").string(), locked.string()},
          std::vector<std::string>{"--to", "pdf", "-o", (cli.dir / "ro" / "x.pdf").string(), a},
          std::vector<std::string>{"--to", "png", "-o", (cli.dir / "ro/").string(), a}}) {
      std::vector<std::string> argv = {cliPath(), "--data", cli.data.string(), "-q"};
      argv.insert(argv.end(), args.begin(), args.end());
      RunResult r = run(argv);
      out += r.err;
      // Adds 1 for exit code 1 alone, so a total of 3 means that no run succeeded and none ended
      // as a usage error.
      failures += r.exitCode == 1;
    }
    return failures;
  });
  EXPECT_EQ(denied.exitCode, 3) << denied.out;
  EXPECT_TRUE(Contains(denied.out, "quorbel-convert: " + locked.string() + ": ")) << denied.out;
  // Three runs with one reason each. A message that repeated the system's text would raise the
  // count.
  EXPECT_EQ(Count(denied.out, "Permission denied"), 3) << denied.out;
  EXPECT_FALSE(Contains(denied.out, "in use by some other application")) << denied.out;
}

TEST(CliOptions, FullDiskIsNamedAsSuch) {
  // A private tmpfs of a few pages, in a mount namespace of the test's own.
  if (run({"unshare", "-rm", "true"}).exitCode != 0)
    GTEST_SKIP() << "no user and mount namespaces here";
  Cli cli;
  std::string big;
  // Makes 888,890 bytes of text, over fifty times the 16,384 bytes of the disk mounted below.
  for (int i = 0; i < 20000; ++i)
    big += "line " + std::to_string(i) + " of a text too big for a full disk\n";
  std::string a = cli.File("a.txt", big);
  // $0 is the mount point and "$@" the converter's command line. The mount is made inside the new
  // namespace and goes away with it, so nothing has to be unmounted.
  std::string script = "mount -t tmpfs -o size=16k tmpfs \"$0\" && exec \"$@\"";
  fs::create_directories(cli.dir / "full");
  for (const char* format : {"pdf", "rtf"}) {
    // -r makes the user root within the namespace, which the mount needs; -m keeps the mount out
    // of sight of the rest of the system.
    RunResult r = run({"unshare", "-rm", "sh", "-c", script, (cli.dir / "full").string(), cliPath(), "--data",
                       cli.data.string(), "--to", format, "-o", (cli.dir / "full/").string(), a});
    EXPECT_EQ(r.exitCode, 1) << format << " " << r.err;
    EXPECT_TRUE(Contains(r.err, "No space left on device")) << format << " " << r.err;
    EXPECT_FALSE(Contains(r.err, "in use by some other application")) << r.err;
  }
}

TEST(CliOptions, DataFolderNamedMustExistAnUnwritableHomeFallsBack) {
  Cli cli;
  std::string a = cli.File("a.txt", "alpha\n");
  // No --data here, so the variable decides. A folder asked for by name is not replaced by another
  // place: the run stops as a usage error.
  RunResult env = run({cliPath(), "--to", "rtf", a}, {"QUORBEL_DATA=" + (cli.dir / "nowhere").string()});
  EXPECT_EQ(env.exitCode, 2);
  EXPECT_TRUE(Contains(env.err, "nowhere: the data folder does not exist (QUORBEL_DATA)")) << env.err;
  EXPECT_FALSE(fs::exists(cli.dir / "a.rtf"));

  // A copy of the program with no data beside it and a home that cannot hold a folder.
  fs::create_directories(cli.dir / "bin");
  fs::copy_file(cliPath(), cli.dir / "bin" / "quorbel-convert");
  // /dev/null is not a folder, so nothing can be created below it, even by root. The program then
  // warns and still converts.
  RunResult home = run({(cli.dir / "bin" / "quorbel-convert").string(), "--to", "rtf", a},
                       {"QUORBEL_DATA=", "XDG_DATA_HOME=", "HOME=/dev/null/home"});
  EXPECT_EQ(home.exitCode, 0) << home.err;
  EXPECT_TRUE(
      Contains(home.err, "warning: /dev/null/home/.local/share/quorbel/: the data folder cannot be created"))
      << home.err;
  EXPECT_TRUE(Contains(readFile(cli.dir / "a.rtf"), "alpha"));
}

TEST(CliOptions, ASecondCtrlCEndsTheRunAtOnceFormatterIncluded) {
  Cli cli;
  const fs::path a = cli.File("a.txt", "alpha\n");
  const fs::path tidyPid = cli.dir / "tidy.pid";
  fs::remove(cli.data / "tidy");
  // exec keeps the process number, so the number written is that of the sleep itself. Its 120
  // seconds outlast the waits below, so it can be gone by then only if the run ended it.
  writeFile(cli.data / "tidy", "#!/bin/sh\necho $$ > '" + tidyPid.string() + "'\nexec sleep 120\n");
  fs::permissions(cli.data / "tidy", fs::perms::owner_all);
  const fs::path errFile = cli.dir / "err.log";
  const int pid =
      start({cliPath(), "--data", cli.data.string(), "--to", "html", a.string()}, -1, errFile.string());
  ASSERT_GT(pid, 0);
  // Waits up to 600 times 50 ms, 30 seconds, for both signs: the script has written its number and
  // the run has announced the formatting. A signal sent earlier would test another stage.
  for (int i = 0; i < 600 && !(fs::exists(tidyPid) && Contains(readFile(errFile), "formatting 1 HTML file"));
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(Contains(readFile(errFile), "formatting 1 HTML file")) << readFile(errFile);
  ::kill(pid, SIGINT);
  // A signal that is already pending is not queued a second time, so two sent back to back could
  // arrive as one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The run must die by the signal itself rather than exit with a code, so that a calling shell
  // sees it as interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const int formatter = std::stoi(readFile(tidyPid));
  // Signal 0 sends nothing and just asks whether the process exists.
  EXPECT_NE(::kill(formatter, 0), 0) << "the formatter is gone";
  for (const auto& e : fs::directory_iterator(cli.dir.path()))
    EXPECT_FALSE(Contains(e.path().filename().string(), "~")) << e.path();
  EXPECT_TRUE(Contains(readFile(cli.dir / "a.html"), "alpha")) << "the HTML stays as written";
}

TEST(CliOptions, HelpAndManualPageDescribeTheSameCommandLine) {
  RunResult help = run({cliPath(), "--help"});
  ASSERT_EQ(help.exitCode, 0);
  // Reads the page's source from the source tree, so the strings sought below are roff and not
  // rendered text.
  const std::string man = readFile(sourceDir() / "src/cli/quorbel-convert.1");
  struct Option {
    const char* shortName; // "" for none
    const char* longName;
  };
  // An option missing from this table is not compared, so a new one needs a row here.
  const Option options[] = {{"t", "to"},      {"o", "output"}, {"", "mask"},       {"r", "recursive"},
                            {"j", "jobs"},    {"", "data"},    {"", "fixed-date"}, {"q", "quiet"},
                            {"v", "verbose"}, {"h", "help"},   {"V", "version"}};
  // The page writes a hyphen as \-, so --fixed-date is sought as \-\-fixed\-date.
  auto roff = [](const std::string& s) {
    std::string r;
    for (char c : s)
      r += c == '-' ? std::string("\\-") : std::string(1, c);
    return r;
  };
  for (const Option& o : options) {
    const std::string longName = std::string("--") + o.longName;
    EXPECT_TRUE(Contains(help.out, longName)) << longName;
    EXPECT_TRUE(Contains(man, "\\fB" + roff(longName) + "\\fR")) << longName;
    // An empty short name starts with the terminating zero, which skips the check of the "-t,
    // --to" form.
    if (*o.shortName) {
      const std::string shortName = std::string("-") + o.shortName + ", " + longName;
      EXPECT_TRUE(Contains(help.out, shortName)) << shortName;
      EXPECT_TRUE(Contains(man, "\\fB\\-" + std::string(o.shortName) + "\\fR, \\fB" + roff(longName)))
          << shortName;
    }
  }
  // Both give the data folder's places in the order they are tried.
  EXPECT_TRUE(Contains(help.out, "default $QUORBEL_DATA,\n                         else beside the program"))
      << help.out;
  EXPECT_TRUE(Contains(man, "$QUORBEL_DATA, else the data folder beside the program"));
  for (const char* part :
       {".B quorbel-convert tokens\nshows", ".SH FILES", ".SH SEE ALSO", ".SH DIAGNOSTICS"})
    EXPECT_TRUE(Contains(man, part)) << part;
  EXPECT_TRUE(Contains(help.out, "quorbel-convert tokens"));
}
