#pragma once
// The formatter runner: starts a console program hidden, collects its standard output for a bounded
// time, and returns; and the command lines the HTML conversions give HTML Tidy.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qconv {

namespace fs = std::filesystem;

struct TCaptureOptions {
  std::chrono::milliseconds interval{100}; // one wait per round
  int maxRounds = 151;                     // about 15 seconds
  std::size_t capacity = 1048576;          // output beyond this is read and dropped
  std::function<void()> pump;              // called once per round (keeps a window responsive)
};

struct TCaptureResult {
  bool started = false; // false: empty command or program that cannot be started
  bool exited = false;  // false: still running after the last round (left running)
  int exitCode = -1;    // when exited; 128 + signal for a program ended by a signal
  std::string output;   // standard output, cut at the capacity
  int rounds = 0;
};

// Never throws for a program that cannot be started; a program still running after the last round
// is neither waited for nor stopped (it is reaped in the background when it ends).
TCaptureResult CaptureDOS(const std::vector<std::string>& argv, const TCaptureOptions& options = {});

// Tidy's name for the encoding of a code page's text.
std::string TidyEncoding(int codePage);
// dataDir/"tidy" -config dataDir/"tdy_config.txt" -f dataDir/"err.txt" --input-encoding E
// --output-encoding E -im dataDir/"tdy.html", E the ANSI code page's TidyEncoding

std::vector<std::string> TidyCommandLine(const fs::path& dataDir);
// The same with one "-im" pair per output, in the given order; report replaces dataDir/"err.txt"
// when given.
std::vector<std::string> TidyBatchCommandLine(const fs::path& dataDir, const std::vector<fs::path>& outputs,
                                              const fs::path& report = {});

} // namespace qconv
