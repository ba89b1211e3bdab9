// Outputs that appear whole or not at all.
#include "platform/base/AtomicOutput.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qb;
using qtest::readFile;
using qtest::TempDir;
using qtest::writeFile;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dir))
    n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

void Write(TAtomicOutput& out, const std::string& text) {
  auto s = out.OpenStream();
  *s << text;
}

} // namespace

TEST(AtomicOutput, TheTargetChangesOnlyOnCommit) {
  TempDir dir;
  const fs::path target = dir / "out.pdf";
  writeFile(target, "earlier");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  {
    TAtomicOutput out(target);
    EXPECT_EQ(out.Path().parent_path(), dir.path());
    EXPECT_TRUE(IsPendingOutputName(out.Path().filename().string(), "out.pdf")) << out.Path();
    Write(out, "new");
    EXPECT_EQ(readFile(target), "earlier");
  }
  EXPECT_EQ(readFile(target), "earlier") << "not committed: discarded";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.pdf"});
  {
    TAtomicOutput out(target);
    Write(out, "new");
    out.Commit();
  }
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write)
      << "a replaced file keeps its permissions";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.pdf"});
}

TEST(AtomicOutput, ALinkIsReplacedADeviceWrittenAndAMissingFolderNamed) {
  TempDir dir;
  writeFile(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "link.pdf");
  {
    TAtomicOutput out(dir / "link.pdf");
    Write(out, "new");
    out.Commit();
  }
  EXPECT_FALSE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_EQ(readFile(dir / "link.pdf"), "new");
  EXPECT_EQ(readFile(dir / "victim"), "precious");

  {
    TAtomicOutput out("/dev/null");
    EXPECT_EQ(out.Path(), fs::path("/dev/null"));
    Write(out, "gone");
    out.Commit();
  }
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);

  try {
    TAtomicOutput out(dir / "no" / "such" / "x.pdf");
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "no" / "such" / "x.pdf").string()), std::string::npos)
        << e.what();
  }
}

// Permissions bind root only through capabilities: the check runs as an ordinary user.
TEST(AtomicOutput, AReadOnlyFileIsNotReplaced) {
  TempDir dir;
  writeFile(dir / "kept.pdf", "protected");
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / "kept.pdf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto r = qtest::runUnprivileged([&](std::string& out) {
    try {
      TAtomicOutput replaced(dir / "kept.pdf");
    } catch (const std::system_error& e) {
      out = e.what();
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(r.exitCode, 0) << "replaced a file that cannot be written";
  EXPECT_NE(r.out.find("kept.pdf"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(dir / "kept.pdf"), "protected");
}

// A batch job forked while the parent has formatter copies pending: the job's signal clean-up
// removes its own unfinished files, never the parent's.
TEST(AtomicOutput, AForkedChildLeavesTheParentsPendingFiles) {
  TempDir dir;
  TAtomicOutput mine(dir / "parent.html");
  Write(mine, "parent's");
  const pid_t pid = ::fork();
  if (pid == 0) {
    RemovePendingOutputsOnSignal();
    TAtomicOutput own(dir / "child.html");
    ::raise(SIGTERM);
    ::_exit(3);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{mine.Path().filename().string()});
  EXPECT_EQ(readFile(mine.Path()), "parent's");
}

// A target whose name is as long as the file system allows still gets a temporary name beside it,
// one that says whose it is, and replaces an earlier file.
TEST(AtomicOutput, TheLongestNamesHaveTemporariesToo) {
  for (const std::size_t length : {246u, 247u, 255u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string name(length, 'x');
    writeFile(dir / name, "earlier");
    TAtomicOutput out(dir / name);
    EXPECT_TRUE(IsPendingOutputName(out.Path().filename().string(), name)) << out.Path();
    EXPECT_FALSE(IsPendingOutputName(out.Path().filename().string(), std::string(length, 'y')));
    Write(out, "new");
    out.Commit();
    EXPECT_EQ(readFile(dir / name), "new");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name});
  }
}

// An ending signal while a document's outputs take their names waits for the last of them; outside
// that, it takes the unfinished files with it at once.
TEST(AtomicOutput, AnEndingSignalNeverLeavesPartOfADocument) {
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "committed together" : "committed one by one");
    TempDir dir;
    const pid_t pid = ::fork();
    if (pid == 0) {
      RemovePendingOutputsOnSignal();
      std::vector<std::unique_ptr<TAtomicOutput>> pages;
      for (const char* name : {"a1.png", "a2.png", "a3.png"}) {
        pages.push_back(std::make_unique<TAtomicOutput>(dir / name));
        Write(*pages.back(), name);
      }
      std::optional<TCommitTogether> scope;
      if (together)
        scope.emplace();
      pages[0]->Commit();
      ::raise(SIGTERM);
      pages[1]->Commit();
      pages[2]->Commit();
      scope.reset();
      ::_exit(3);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::vector<std::string> expected = together
                                                  ? std::vector<std::string>{"a1.png", "a2.png", "a3.png"}
                                                  : std::vector<std::string>{"a1.png"};
    EXPECT_EQ(Names(dir.path()), expected);
  }
}

// An unnamed output is nowhere in the folder until it is committed, then takes a new name in one
// step or replaces an earlier file keeping its permissions; one discarded leaves nothing.
TEST(AtomicOutput, AnUnnamedOutputAppearsOnlyOnCommit) {
  TempDir dir;
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "replacing a file" : "a new file");
    const fs::path target = dir / "out.html";
    fs::remove(target);
    if (earlier) {
      writeFile(target, "earlier");
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::vector<std::string> before = Names(dir.path());
    {
      TAtomicOutput out(target, TTemporary::Unnamed);
      Write(out, "discarded");
    }
    EXPECT_EQ(Names(dir.path()), before);
    {
      TAtomicOutput out(target, TTemporary::Unnamed);
      Write(out, "new");
      EXPECT_EQ(Names(dir.path()), before) << "nothing named before the commit";
      out.Commit();
      EXPECT_TRUE(out.Committed());
    }
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.html"});
    if (earlier)
      EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}
