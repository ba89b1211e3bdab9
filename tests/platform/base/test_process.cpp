/*
 * Starts child programs from a list of arguments, with no shell in between, and collects their
 * output and their end. Standard output arrives through a pipe by default, standard error only on
 * request. The tests read a pipe to its end before calling Wait, because a child blocked on a full
 * pipe would never finish. A program that cannot be started gives an object whose Started is
 * false.
 */
#include "platform/base/Process.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qb;

namespace {

// The loop ends when the last writer closes the pipe, so the call blocks until then; a read error
// ends it in the same way.
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

} // namespace

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  TSpawnOptions opt;
  opt.searchPath = true;
  // Shell syntax in an argument must stay plain text.
  TChildProcess p = TChildProcess::Spawn({"printf", "%s|", "a b", "$(echo no)", ";x"}, opt);
  ASSERT_TRUE(p.Started());
  // printf repeats its format for each further argument, so the bars show where one argument ended
  // and the next began.
  EXPECT_EQ(ReadAll(p.StdoutFd()), "a b|$(echo no)|;x|");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(Process, ExitCodesAndStderrPipe) {
  TSpawnOptions opt;
  opt.err = TChildOutput::Pipe;
  TChildProcess p = TChildProcess::Spawn({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, opt);
  ASSERT_TRUE(p.Started());
  EXPECT_EQ(ReadAll(p.StdoutFd()), "out\n");
  // Reading the pipes one after the other works only because the output is tiny: a child filling
  // the stderr pipe would block while stdout is still being read.
  EXPECT_EQ(ReadAll(p.StderrFd()), "err\n");
  EXPECT_EQ(p.Wait(), 3);
  EXPECT_EQ(p.ExitCode(), 3);

  TChildProcess killed = TChildProcess::Spawn({"/bin/sh", "-c", "kill -TERM $$"}, opt);
  // Death by a signal is reported as shells do it: 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(killed.Wait(), 128 + SIGTERM);
}

TEST(Process, MissingProgramIsNotStarted) {
  int err = 0;
  TChildProcess p = TChildProcess::Spawn({"/nonexistent/program"}, {}, &err);
  EXPECT_FALSE(p.Started());
  // A failed start hands its errno to the caller and does not look like a child that ran and
  // exited.
  EXPECT_EQ(err, ENOENT);
  EXPECT_FALSE(TChildProcess::Spawn({}, {}).Started());
}

TEST(Process, WaitForTimesOutThenSeesTheEnd) {
  TChildProcess p = TChildProcess::Spawn({"/bin/sleep", "0.3"}, {});
  ASSERT_TRUE(p.Started());
  // 50 ms falls well inside the child's 300 ms sleep; the 2000 ms below leave room for a slow
  // machine.
  EXPECT_FALSE(p.WaitFor(50));
  EXPECT_TRUE(p.WaitFor(2000));
  EXPECT_EQ(p.ExitCode(), 0);
}

TEST(Process, DroppedRunningChildIsReapedNotLeftAZombie) {
  pid_t pid;
  {
    TChildProcess p = TChildProcess::Spawn({"/bin/sleep", "0.2"}, {});
    ASSERT_TRUE(p.Started());
    // The number is copied out because p is destroyed at the end of this block, while the child
    // still sleeps.
    pid = p.Pid();
  }
  // Once the reaper has collected it, the pid no longer names a child of ours.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Signal 0 only probes the pid. A zombie still answers, so ESRCH appears only once the child
    // has been reaped; the loop allows about two seconds.
    gone = ::kill(pid, 0) != 0 && errno == ESRCH;
  }
  EXPECT_TRUE(gone);
}

TEST(Process, ShellOpenPassesThePathAsOneArgument) {
  // A fake xdg-open first on PATH records its arguments.
  qtest::TempDir dir;
  auto script = dir / "xdg-open";
  // The script writes the argument count and then each argument on its own line, so a leading 1
  // proves that the path was not split.
  qtest::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
  bool started = ShellOpen("/tmp/a file; rm -rf x.pdf");
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(started);
  for (int i = 0; i < 100 && !std::filesystem::exists(dir / "args"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shell creates the file before printf fills it, so its existence alone does not mean the
  // text is there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(qtest::readFile(dir / "args"), "1\n/tmp/a file; rm -rf x.pdf\n");
}
