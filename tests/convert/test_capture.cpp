/*
 * Runs small shell programs through CaptureDOS and checks the result it returns: whether the
 * program started and exited, its exit code, its output and the rounds waited. A pump callback
 * that bumps a local counter makes the rounds visible from outside, and wall-clock bounds show
 * that the call neither returns early nor hangs. The tidy test starts no program and compares the
 * built argument lists word by word.
 */
#include "convert/CaptureDOS.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

using namespace qconv;
using Clock = std::chrono::steady_clock;

TEST(CaptureDOS, QuickProgramTakesOneRoundAndPumpsEachRound) {
  int pumps = 0;
  TCaptureOptions opt;
  opt.pump = [&] { ++pumps; };
  TCaptureResult r = CaptureDOS({"/bin/sh", "-c", "echo hello; exit 4"}, opt);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.output, "hello\n");
  EXPECT_EQ(r.rounds, 1);
  EXPECT_EQ(pumps, 1);
}

TEST(CaptureDOS, MissingProgramReturnsQuietly) {
  TCaptureResult r;
  EXPECT_NO_THROW(r = CaptureDOS({"/nonexistent/tidy", "-im", "x.html"}));
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.rounds, 0);
  EXPECT_FALSE(CaptureDOS({}).started);
}

TEST(CaptureDOS, OutputBeyondOneMebibyteIsCutWithoutStallingTheProgram) {
  // 3 MiB of output: the program must still end normally, not block on a full pipe.
  auto start = Clock::now();
  // The shell reports the status of tr, the last command of the pipeline, so an exit code of 0
  // means the output past the first 1048576 bytes was still drained.
  TCaptureResult r = CaptureDOS({"/bin/sh", "-c", "head -c 3145728 /dev/zero | tr '\\0' x"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.size(), 1048576u);
  EXPECT_EQ(r.output.find_first_not_of('x'), std::string::npos);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(CaptureDOS, RoundsFollowTheIntervalAndTheLimit) {
  TCaptureOptions opt;
  opt.interval = std::chrono::milliseconds(20);
  opt.maxRounds = 5;
  int pumps = 0;
  opt.pump = [&] { ++pumps; };
  auto start = Clock::now();
  // With exec, sleep takes the shell's place, so one process holds the output open for 5 s, far
  // beyond five rounds of 20 ms.
  TCaptureResult r = CaptureDOS({"/bin/sh", "-c", "echo early; exec sleep 5"}, opt);
  auto took = Clock::now() - start;
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.rounds, 5);
  EXPECT_EQ(pumps, 5);
  EXPECT_EQ(r.output, "early\n");
  // Five rounds need only four full intervals to pass here, 4 x 20 = 80 ms.
  EXPECT_GE(took, std::chrono::milliseconds(80));
  EXPECT_LT(took, std::chrono::seconds(2));
}

// Runs the full 151 rounds of 100 ms (about 15 s); CTest runs it beside the others.
TEST(CaptureDOSSlow, ProgramRunningPastTheLimitIsLeftRunning) {
  qtest::TempDir dir;
  auto marker = dir / "still-running";
  auto start = Clock::now();
  // The marker path arrives as $0, so the script needs no quoting of its own for it.
  TCaptureResult r = CaptureDOS({"/bin/sh", "-c", "sleep 16.5; echo done > \"$0\"", marker.string()});
  auto took = Clock::now() - start;
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.rounds, 151);
  EXPECT_GE(took, std::chrono::milliseconds(15000));
  EXPECT_LT(took, std::chrono::milliseconds(16500));
  // After about 15.1 s of rounds some 1.4 s of the sleep remain, so the marker can't exist yet;
  // the loop below waits up to 60 x 50 ms = 3 s.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // It was not stopped: it finishes its work after the routine returned.
  for (int i = 0; i < 60 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(CaptureDOS, TidyCommandLines) {
  EXPECT_EQ(TidyEncoding(1252), "win1252");
  EXPECT_EQ(TidyEncoding(1251), "raw");
  std::filesystem::path d = "/opt/q/data/";
  EXPECT_EQ(TidyCommandLine(d),
            (std::vector<std::string>{"/opt/q/data/tidy", "-config", "/opt/q/data/tdy_config.txt", "-f",
                                      "/opt/q/data/err.txt", "--input-encoding", "win1252",
                                      "--output-encoding", "win1252", "-im", "/opt/q/data/tdy.html"}));
  // Each file gets its own -im, and a path with a blank stays one argument.
  EXPECT_EQ(
      TidyBatchCommandLine(d, {"/w/a b.html", "/w/c.html", "/x/d.html"}),
      (std::vector<std::string>{"/opt/q/data/tidy", "-config", "/opt/q/data/tdy_config.txt", "-f",
                                "/opt/q/data/err.txt", "--input-encoding", "win1252", "--output-encoding",
                                "win1252", "-im", "/w/a b.html", "-im", "/w/c.html", "-im", "/x/d.html"}));
}
