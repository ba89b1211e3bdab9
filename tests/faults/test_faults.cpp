// The built converter under faults of its surroundings: folders it may not write, a full disk, a
// data folder that is missing or read-only, a formatter that is missing, fails or hangs, fonts that
// are not there, inputs that vanish, are huge or are binary. In every case: a message naming the
// file and the cause, no crash, nothing half-written left behind, the rest of the batch converted.
#include "convert/Batch.h"
#include "convert/Settings.h"
#include "convert/TextConversion.h"
#include "platform/base/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

std::vector<qconv::TFormatInfo> Formats() {
  std::vector<qconv::TFormatInfo> out;
  for (const auto& f : qconv::FormatTable())
    if (qconv::HasConverter(f.format))
      out.push_back(f);
  return out;
}

std::string AllFormats() {
  std::string s;
  for (const auto& f : Formats())
    s += (s.empty() ? "" : ",") + std::string(f.cliName);
  return s;
}

bool IsTextFormat(const qconv::TFormatInfo& f) {
  return f.format == qconv::TFormat::HTML || f.format == qconv::TFormat::RTF;
}

int PageFormatCount() {
  auto f = Formats();
  return static_cast<int>(std::count_if(f.begin(), f.end(), [](const auto& i) { return !IsTextFormat(i); }));
}

// The first output of a converted input (page formats number their files from 1).
fs::path FirstOutput(const fs::path& input, const qconv::TFormatInfo& f) {
  fs::path out = input;
  out.replace_extension();
  return out.string() + (f.pageFiles ? "1" : "") + std::string(f.extension);
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
    ++n;
  return n;
}

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void OpenToAll(const fs::path& dir) {
  fs::permissions(dir, fs::perms::all, fs::perm_options::add);
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_symlink())
      fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
}

// Permissions bind root only through capabilities; the child then runs as nobody instead.
std::vector<std::string> Unprivileged() {
  if (geteuid() != 0)
    return {};
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

struct Fault {
  TempDir dir{"fault"};
  fs::path data = dir / "data";
  Fault() {
    fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", data,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Runs from the build tree leave a work folder behind; each fault starts without one.
    fs::remove_all(data / "Printer");
  }
  fs::path Folder(const std::string& name) {
    fs::create_directories(dir / name);
    return dir / name;
  }
  fs::path File(const fs::path& folder, const std::string& name, const std::string& text) {
    writeFile(folder / name, text);
    return folder / name;
  }
  // prefix: a program the converter runs under (setpriv, unshare ...).
  RunResult Convert(std::vector<std::string> args, std::vector<std::string> prefix = {},
                    const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = std::move(prefix);
    argv.insert(argv.end(), {cliPath(), "--data", data.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env);
  }
  // Converts into the folder "full", a private tmpfs of `size` mounted for the run; the run's output
  // ends with "--listing" and the tmpfs's files. Exit status 99: no tmpfs could be mounted here.
  RunResult ConvertOntoSmallDisk(const std::string& size, std::vector<std::string> args) {
    const fs::path full = Folder("full");
    const std::string script = "mount -t tmpfs -o size=" + size + " tmpfs \"$1\" || exit 99\n" +
                               "d=$1; shift; \"$@\"; rc=$?; echo '--listing'; ls -A \"$d\"; exit $rc\n";
    args.insert(args.end() - 1, {"-o", full.string() + "/"});
    return Convert(args, {"unshare", "-rm", "sh", "-c", script, "sh", full.string()});
  }
  void ReplaceFormatter(const std::string& script) {
    fs::remove(data / "tidy"); // a link to the real Tidy: never write through it
    writeFile(data / "tidy", script);
    fs::permissions(data / "tidy", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
};

const char* kSource = "int main(void) {\n\treturn 0; /* done */\n}\n";

} // namespace

TEST(Faults, ReadOnlyOutputFolderFailsThatFileAndConvertsTheRest) {
  QTEST_REQUIRE_TOOL("setpriv", "util-linux");
  Fault f;
  const fs::path ro = f.Folder("ro"), ok = f.Folder("ok");
  const fs::path a = f.File(ro, "a.c", kSource), b = f.File(ok, "b.c", kSource);
  OpenToAll(f.dir.path());
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  RunResult r = f.Convert({"--to", AllFormats(), a.string(), b.string()}, Unprivileged());
  const int n = static_cast<int>(Formats().size());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Count(r.err, "quorbel-convert: " + a.string() + ": "), n) << r.err;
  EXPECT_EQ(Count(r.err, "Permission denied"), n) << "every failure names its cause\n" << r.err;
  EXPECT_EQ(Listing(ro), std::vector<std::string>{"a.c"});
  for (const auto& fmt : Formats())
    EXPECT_TRUE(fs::exists(FirstOutput(b, fmt))) << fmt.cliName << "\n" << r.err;
}

TEST(Faults, FullDiskLeavesNothingHalfWritten) {
  QTEST_REQUIRE_TOOL("unshare", "util-linux");
  Fault f;
  const fs::path full = f.Folder("full"), ok = f.Folder("ok");
  const fs::path src = f.File(f.dir.path(), "src.c", kSource), b = f.File(ok, "b.c", kSource);
  // A private 64 KB tmpfs, filled up after the input is in it; its listing is taken before the
  // namespace (and the mount) ends.
  // An earlier run's PDF is there too: a failed conversion keeps it.
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs \"$1\" && cp \"$2\" \"$1/a.c\" || exit 99\n"
      "echo 'earlier run' > \"$1/a.pdf\"\n"
      "head -c 1048576 /dev/zero > \"$1/filler\" 2>/dev/null\n"
      "d=$1; shift 2; \"$@\"; rc=$?; echo '--listing'; ls -A \"$d\"; cat \"$d/a.pdf\"; exit $rc\n";
  RunResult r = f.Convert({"--to", AllFormats(), (full / "a.c").string(), b.string()},
                          {"unshare", "-rm", "sh", "-c", script, "sh", full.string(), src.string()});
  ASSERT_NE(r.exitCode, 99) << "cannot mount a private tmpfs here: " << r.err;
  const int n = static_cast<int>(Formats().size());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Count(r.err, "quorbel-convert: " + (full / "a.c").string() + ": "), n) << r.err;
  EXPECT_EQ(Count(r.err, "No space left on device"), n) << "every failure names its cause\n" << r.err;
  EXPECT_TRUE(Contains(r.out, "--listing\na.c\na.pdf\nfiller\nearlier run\n")) << "no partial output:\n"
                                                                               << r.out;
  for (const auto& fmt : Formats())
    EXPECT_TRUE(fs::exists(FirstOutput(b, fmt))) << fmt.cliName;
}

// An input behind a folder that may not be searched is named with that cause, not as missing.
TEST(Faults, InputInAFolderThatMayNotBeSearchedIsNamedAsSuch) {
  QTEST_REQUIRE_TOOL("setpriv", "util-linux");
  Fault f;
  const fs::path closed = f.Folder("closed"), out = f.Folder("out");
  const fs::path a = f.File(closed, "a.c", kSource);
  OpenToAll(f.dir.path());
  fs::permissions(closed, fs::perms::owner_all);
  if (geteuid() != 0)
    fs::permissions(closed, fs::perms::none);
  RunResult r = f.Convert({"--to", "pdf", "-o", out.string() + "/", a.string()}, Unprivileged());
  fs::permissions(closed, fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "quorbel-convert: " + a.string() + ": Permission denied\n")) << r.err;
  EXPECT_TRUE(fs::is_empty(out));
}

// A disk that fills up while the outputs are written: the cause is named, not guessed, though the
// failed output's own blocks are free again when the message is made.
TEST(Faults, DiskFillingUpMidwayNamesTheCause) {
  QTEST_REQUIRE_TOOL("unshare", "util-linux");
  Fault f;
  std::string big;
  for (int i = 0; i < 5000; ++i)
    big +=
        "line " + std::to_string(i) + " of a text bigger than the disk, " + std::to_string(i * 7919) + "\n";
  const fs::path a = f.File(f.dir.path(), "a.txt", big);
  RunResult r = f.ConvertOntoSmallDisk("32k", {"--to", AllFormats(), a.string()});
  ASSERT_NE(r.exitCode, 99) << "cannot mount a private tmpfs here: " << r.err;
  const int n = static_cast<int>(Formats().size());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Count(r.err, "No space left on device"), n) << "every failure names its cause\n" << r.err;
  EXPECT_FALSE(Contains(r.err, "in use by some other application")) << r.err;
  EXPECT_FALSE(Contains(r.err, "~")) << "temporary names stay out of the messages\n" << r.err;
  EXPECT_TRUE(r.out.ends_with("--listing\n")) << "no partial output:\n" << r.out;
}

// Room for the HTML but not for the formatter's copy of it: the HTML stays as written, and the
// notice names the file and the cause, not the copy's temporary name.
TEST(Faults, NoRoomForTheFormattersCopyKeepsTheHtml) {
  QTEST_REQUIRE_TOOL("unshare", "util-linux");
  Fault f;
  const fs::path full = f.dir / "full";
  std::string text;
  for (int i = 0; i < 150; ++i)
    text += "line " + std::to_string(i) + "\n";
  const fs::path a = f.File(f.dir.path(), "a.txt", text);
  RunResult r = f.ConvertOntoSmallDisk("20k", {"--to", "html", a.string()});
  ASSERT_NE(r.exitCode, 99) << "cannot mount a private tmpfs here: " << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "HTML Tidy cannot format " + (full / "a.html").string() +
                                  ": No space left on device; it stays unformatted"))
      << r.err;
  EXPECT_TRUE(r.out.ends_with("--listing\na.html\n")) << r.out;
}

// An earlier output its owner made read-only stays as it is, and the message says why.
TEST(Faults, ReadOnlyEarlierOutputIsKeptAndNamedAsSuch) {
  QTEST_REQUIRE_TOOL("setpriv", "util-linux");
  Fault f;
  const fs::path dir = f.Folder("out");
  const fs::path a = f.File(dir, "a.c", kSource);
  for (const auto& fmt : Formats())
    f.File(dir, FirstOutput(a, fmt).filename().string(), "earlier run");
  OpenToAll(f.dir.path());
  for (const auto& fmt : Formats())
    fs::permissions(FirstOutput(a, fmt),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (geteuid() == 0) {
    for (const auto& name : Listing(dir))
      ASSERT_EQ(lchown((dir / name).c_str(), 65534, 65534), 0);
  }
  RunResult r = f.Convert({"--to", AllFormats(), a.string()}, Unprivileged());
  const int n = static_cast<int>(Formats().size());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Count(r.err, "Permission denied"), n) << "every failure names its cause\n" << r.err;
  EXPECT_FALSE(Contains(r.err, "in use by some other application")) << r.err;
  for (const auto& fmt : Formats())
    EXPECT_EQ(readFile(FirstOutput(a, fmt)), "earlier run") << fmt.cliName;
  EXPECT_EQ(Listing(dir).size(), static_cast<std::size_t>(n + 1)) << "nothing else is left";
}

// Fewer descriptors than the jobs asked for need: the run goes on with the jobs that could be
// started, and each of them still has what it needs for its files.
TEST(Faults, TooFewFileDescriptorsForEveryJobStillConvertsAll) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers test memory through a pipe, which a process out of descriptors cannot open";
#endif
  QTEST_REQUIRE_TOOL("timeout", "coreutils");
  Fault f;
  const fs::path in = f.Folder("in");
  for (int i = 0; i < 40; ++i)
    f.File(in, "f" + std::to_string(i) + ".c", kSource);
  RunResult r = f.Convert({"--to", "pdf,png", "-j", "16", "--mask", "*.c", in.string()},
                          {"timeout", "120", "sh", "-c", "ulimit -n 14 && exec \"$@\"", "sh"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "warning: cannot start a job: Too many open files; converting with ")) << r.err;
  EXPECT_EQ(Listing(in).size(), 3u * 40) << r.err;
}

// A read-only install: the settings are read, the work goes to a private folder under $TMPDIR.
TEST(Faults, ReadOnlyDataFolderStillConvertsEveryFormatAndKeepsTheSettings) {
  QTEST_REQUIRE_TOOL("setpriv", "util-linux");
  Fault f;
  const std::string options = "[General]\r\nStart Minimized=1\r\nPDF Page Width=500\r\n";
  const std::string hotKeys = "[HotKeys]\r\nConvertToPDF=Ctrl+P\r\n";
  f.File(f.data, "Options.ini", options);
  f.File(f.data, "HotKeys.ini", hotKeys);
  const fs::path in = f.Folder("in"), tmp = f.Folder("tmp");
  const fs::path a = f.File(in, "a.c", kSource);
  OpenToAll(f.dir.path());
  fs::permissions(f.data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  RunResult r = f.Convert({"--to", AllFormats(), a.string()}, Unprivileged(), {"TMPDIR=" + tmp.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const auto& fmt : Formats())
    EXPECT_TRUE(fs::exists(FirstOutput(a, fmt))) << fmt.cliName;
  EXPECT_EQ(readFile(f.data / "Options.ini"), options);
  EXPECT_EQ(readFile(f.data / "HotKeys.ini"), hotKeys);
  EXPECT_FALSE(fs::exists(f.data / "Printer"));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private work folder goes with the run";
}

TEST(Faults, MissingDataFolder) {
  Fault f;
  const fs::path a = f.File(f.Folder("in"), "a.c", kSource);
  const fs::path gone = f.dir / "gone" / "data";
  RunResult r = f.Convert({"--data", gone.string(), "--to", "rtf", a.string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Contains(r.err, gone.string()) && Contains(r.err, "does not exist")) << r.err;

  // Named by the environment it is refused the same way: the settings and the formatter would
  // quietly be missing.
  r = run({cliPath(), "--to", "pdf,html", a.string()}, {"QUORBEL_DATA=" + gone.string()});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, gone.string() + ": the data folder does not exist (QUORBEL_DATA)")) << r.err;
  EXPECT_FALSE(fs::exists(f.dir / "in" / "a.pdf"));
  EXPECT_FALSE(fs::exists(gone));
}

// A settings write that fails half-way (here: the file-size limit) leaves the old file as it was.
TEST(Faults, SettingsFileSurvivesAFailedWrite) {
  Fault f;
  const std::string before = "[General]\r\nDefault Config=java\r\n; kept\r\n";
  f.File(f.data, "Options.ini", before);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    try {
      qconv::SaveDefaultConfig(f.data, std::string(100000, 'x'));
      _exit(0);
    } catch (const qb::EIniFileError& e) {
      _exit(Contains(e.what(), "Options.ini") && Contains(e.what(), "File too large") ? 3 : 4);
    } catch (...) {
      _exit(5);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the write fails with an error naming the file and the cause";
  EXPECT_EQ(readFile(f.data / "Options.ini"), before);
  for (const auto& name : Listing(f.data))
    EXPECT_FALSE(name.rfind(".Options.ini", 0) == 0) << "temporary file left: " << name;
}

TEST(Faults, FormatterMissingOrFailingLeavesTheHtmlAsWritten) {
  struct Case {
    const char* name;
    const char* script; // nullptr: no formatter at all
    const char* notice;
  };
  const Case cases[] = {
      {"missing", nullptr, "HTML Tidy could not be started"},
      {"failing", "#!/bin/sh\necho 'line 1 column 1 - Error: <x> is not recognized!' > \"$4\"\nexit 2\n",
       "HTML Tidy failed (exit status 2); the HTML files stay unformatted\n  line 1 column 1 - Error"},
      {"killed", "#!/bin/sh\nkill -9 $$\n", "HTML Tidy was killed by signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fault f;
    if (c.script)
      f.ReplaceFormatter(c.script);
    else
      fs::remove(f.data / "tidy");
    const fs::path in = f.Folder("in");
    const fs::path a = f.File(in, "a.c", kSource), b = f.File(in, "b.c", kSource);
    RunResult r = f.Convert({"--to", "html", a.string(), b.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, c.notice)) << r.err;
    for (const char* out : {"a.html", "b.html"})
      EXPECT_TRUE(Contains(readFile(in / out), "return&nbsp;0;")) << out;
    EXPECT_FALSE(fs::exists(f.data / "err.txt"));
  }
}

TEST(Faults, HangingFormatterIsLeftAfterTheWait) {
  Fault f;
  f.ReplaceFormatter("#!/bin/sh\nexec sleep 3\n");
  const fs::path html = f.File(f.Folder("in"), "a.html", "<p>x</p>");
  qconv::TCaptureOptions quick;
  quick.interval = std::chrono::milliseconds(10);
  quick.maxRounds = 20;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> notices = qconv::RunFormatter(f.data, {html}, quick);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(Contains(notices[0], "HTML Tidy was still running when the wait ended")) << notices[0];
  EXPECT_EQ(readFile(html), "<p>x</p>");
}

TEST(Faults, BigOutputsGetMoreTimeForTheFormatterAndSmallOnesTheUsualWait) {
  Fault f;
  const fs::path in = f.Folder("in");
  const fs::path small = f.File(in, "small.html", "<p>x</p>");
  const fs::path big = f.File(in, "big.html", std::string(3 * 1048576 + 10, 'x'));
  const qconv::TCaptureOptions usual;
  EXPECT_EQ(qconv::FormatterWait({small, big}, std::chrono::milliseconds(0)).maxRounds, usual.maxRounds);
  EXPECT_EQ(qconv::FormatterWait({small}, std::chrono::seconds(1)).maxRounds, usual.maxRounds)
      << "a hung formatter on small files is given up on as before";
  EXPECT_EQ(qconv::FormatterWait({small, big, in / "gone.html"}, std::chrono::seconds(1)).maxRounds,
            usual.maxRounds + 30);
}

TEST(Faults, MissingFontsAreReplacedOrReported) {
  Fault f;
  const fs::path in = f.Folder("in");
  const fs::path a = f.File(in, "a.c", kSource);
  auto config = [&](const std::string& name, const std::string& dirs) {
    const fs::path p = f.dir / (name + ".conf");
    writeFile(p, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>" + dirs +
                     "<cachedir>" + (f.dir / (name + "-cache")).string() + "</cachedir></fontconfig>\n");
    return "FONTCONFIG_FILE=" + p.string();
  };
  // Only DejaVu: the faces asked for are not installed and another is used, with a word about it.
  RunResult r = f.Convert({"--to", AllFormats(), a.string()}, {},
                          {config("dejavu", "<dir>/usr/share/fonts/truetype/dejavu</dir>")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "font \"Courier New\" is not installed")) << r.err;
  for (const auto& fmt : Formats())
    EXPECT_TRUE(fs::exists(FirstOutput(a, fmt))) << fmt.cliName;
  for (const auto& name : Listing(in))
    if (name != "a.c")
      fs::remove(in / name);

  // No font at all: every format that lays out pages fails with the reason, the others convert.
  r = f.Convert({"--to", AllFormats(), a.string()}, {}, {config("none", "")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Count(r.err, a.string() + ": no font is installed"), PageFormatCount()) << r.err;
  EXPECT_EQ(Listing(in), (std::vector<std::string>{"a.c", "a.html", "a.rtf"}));
}

// An input listed but gone when its turn comes (deleted by another program) fails alone.
TEST(Faults, InputVanishingBeforeItIsReadFailsAlone) {
  Fault f;
  const fs::path in = f.Folder("in");
  const fs::path a = f.File(in, "a.c", kSource), b = f.File(in, "b.c", kSource);
  qconv::TConversionContext ctx;
  ctx.dataDir = f.data;
  ctx.workDir = f.data / "Printer";
  for (qconv::TFormat format : {qconv::TFormat::RTF, qconv::TFormat::PDF}) {
    SCOPED_TRACE(std::string(qconv::FormatInfo(format).cliName));
    if (!fs::exists(a))
      f.File(in, "a.c", kSource);
    auto converter = qconv::CreateConverter(format);
    ASSERT_TRUE(converter);
    qconv::TBatchOptions options;
    options.stopOnError = false;
    options.progress = [&](const fs::path& current, int) {
      if (current == a)
        fs::remove(a);
    };
    qconv::TBatchResult res = qconv::RunBatch(format, {a.string(), b.string()}, *converter, ctx, options);
    ASSERT_EQ(res.files.size(), 2u);
    EXPECT_EQ(res.files[0].outcome, qconv::TOutcome::Failed);
    EXPECT_TRUE(Contains(res.files[0].message, a.string()) && Contains(res.files[0].message, "No such file"))
        << res.files[0].message;
    EXPECT_EQ(res.files[1].outcome, qconv::TOutcome::Converted) << res.files[1].message;
    EXPECT_FALSE(fs::exists(qconv::OutputNameFor(a, format)));
  }
}

// Binary input: NUL and every other byte go through every format without a crash, and what is
// written is still read by the outside readers.
TEST(Faults, BinaryInputWithNulBytes) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  Fault f;
  std::string bytes;
  for (int i = 0; i < 4096; ++i)
    bytes += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  bytes += std::string("\0\0\0text after NULs\n", 19);
  const fs::path a = f.File(f.Folder("in"), "a.bin", bytes);
  RunResult r = f.Convert({"--to", AllFormats(), a.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const auto& fmt : Formats())
    EXPECT_TRUE(fs::exists(FirstOutput(a, fmt))) << fmt.cliName << "\n" << r.err;
  RunResult check = run({"qpdf", "--check", (f.dir / "in" / "a.pdf").string()});
  EXPECT_EQ(check.exitCode, 0) << check.out;
}

// A 50 MB input and one made of a single 20 MB line, through the formats that write one file.
TEST(Faults, HugeInputs) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  Fault f;
  const fs::path in = f.Folder("in");
  std::string big;
  big.reserve(50u << 20);
  const std::string line = "static int value = 42; /* a line of C that is about sixty bytes */\r\n";
  while (big.size() < (50u << 20))
    big += line;
  const fs::path a = f.File(in, "big.c", big);
  big.clear();
  big.shrink_to_fit();
  std::string word = "word ";
  std::string single;
  single.reserve(20u << 20);
  while (single.size() < (20u << 20))
    single += word;
  const fs::path b = f.File(in, "line.txt", single);
  RunResult r = f.Convert({"--to", "rtf", a.string(), b.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string rtf = readFile(in / "big.rtf");
  EXPECT_GT(rtf.size(), 50u << 20);
  EXPECT_TRUE(Contains(rtf.substr(rtf.size() - 4096), "a line of C")) << "the end of the input is there";
  EXPECT_GT(fs::file_size(in / "line.rtf"), 20u << 20);

  // The single line laid out into pages: it must wrap, not stall or run off the page.
  r = f.Convert({"--to", "pdf", b.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string pdf = readFile(in / "line.pdf");
  EXPECT_TRUE(Contains(pdf.substr(pdf.size() - 64), "%%EOF"));
  RunResult pages = run({"qpdf", "--show-npages", (in / "line.pdf").string()});
  EXPECT_GT(std::atoi(pages.out.c_str()), 1000) << pages.out << pages.err;
}

// A long run of empty lines once crashed the page layout in every page format.
TEST(Faults, LongRunsOfEmptyLinesConvertToEveryFormat) {
  Fault f;
  const fs::path a = f.File(f.Folder("in"), "e.txt", std::string(16500, '\n'));
  RunResult r = f.Convert({"-q", "--to", AllFormats(), a.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const auto& fmt : Formats())
    EXPECT_TRUE(fs::exists(FirstOutput(a, fmt))) << fmt.cliName;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The formatter's result replaces a file only when it is whole: one cut short (a full disk) or a
// report of any size leave the HTML as written, and only the first lines of the report are shown.
TEST(Faults, FormatterCutShortLeavesTheHtmlAsWritten) {
  Fault f;
  // Writes half of each file it is given and a long report; HTML Tidy's order of arguments (the
  // report fourth, then the two encoding options, then the files).
  f.ReplaceFormatter(
      "#!/bin/sh\nreport=$4; shift 8\n"
      "for n in $(seq 1 20000); do echo \"line $n column 1 - Warning: noise\"; done > \"$report\"\n"
      "while [ $# -gt 1 ]; do head -c 40 \"$2\" > \"$2.cut\"; mv \"$2.cut\" \"$2\"; shift 2; done\n"
      "exit 2\n");
  const fs::path in = f.Folder("in");
  const fs::path a = f.File(in, "-x.c", kSource);
  RunResult r = f.Convert({"--to", "html", "--", a.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "HTML Tidy failed (exit status 2); the HTML files stay unformatted\n"
                              "  line 1 column 1 - Warning: noise\n"))
      << r.err;
  EXPECT_FALSE(Contains(r.err, "line 6 column")) << "five lines of the report";
  EXPECT_TRUE(Contains(Lower(readFile(in / "-x.html")), "</html>"));

  f.ReplaceFormatter(
      "#!/bin/sh\nreport=$4; shift 8\necho > \"$report\"\n"
      "while [ $# -gt 1 ]; do head -c 40 \"$2\" > \"$2.cut\"; mv \"$2.cut\" \"$2\"; shift 2; done\n");
  r = f.Convert({"--to", "html", "--", a.string()});
  EXPECT_TRUE(Contains(r.err, "HTML Tidy did not write " + (in / "-x.html").string() + " completely"))
      << r.err;
  EXPECT_TRUE(Contains(Lower(readFile(in / "-x.html")), "</html>"));
  EXPECT_EQ(Listing(in), (std::vector<std::string>{"-x.c", "-x.html"}));
}
