#include "convert/CaptureDOS.h"

#include "platform/base/CodePage.h"
#include "platform/base/Process.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qconv {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what the pipe holds now, keeping up to capacity bytes; the rest is read and dropped so the
// program is never stalled on a full pipe. Returns false once the pipe is closed.
bool Drain(int fd, std::string& out, std::size_t capacity) {
  char buf[65536];
  while (true) {
    int avail = 0;
    if (::ioctl(fd, FIONREAD, &avail) != 0)
      return false;
    if (avail <= 0) {
      // Nothing buffered: a zero-byte read tells a closed pipe from an empty one.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN))
        return false;
      return true;
    }
    ssize_t n = ::read(fd, buf, std::min<std::size_t>(sizeof buf, static_cast<std::size_t>(avail)));
    if (n < 0)
      return errno == EINTR || errno == EAGAIN;
    if (n == 0)
      return false;
    std::size_t room = capacity - std::min(capacity, out.size());
    out.append(buf, std::min(room, static_cast<std::size_t>(n)));
  }
}

} // namespace

TCaptureResult CaptureDOS(const std::vector<std::string>& argv, const TCaptureOptions& options) {
  TCaptureResult res;
  qb::TSpawnOptions spawn;
  spawn.out = qb::TChildOutput::Pipe;
  spawn.err = qb::TChildOutput::Null;
  // The formatter rewrites outputs in place: Ctrl+C stops the converter between files, never it.
  spawn.ownProcessGroup = true;
  qb::TChildProcess child = qb::TChildProcess::Spawn(argv, spawn);
  if (!child.Started())
    return res;
  res.started = true;
  res.output.reserve(std::min<std::size_t>(options.capacity, 65536));

  bool pipeOpen = true;
  while (true) {
    ++res.rounds;
    // Wait for the end of the program, taking output as it comes.
    const auto deadline = Clock::now() + options.interval;
    bool ended = false;
    while (true) {
      if (child.WaitFor(0)) {
        ended = true;
        break;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        break;
      if (pipeOpen) {
        pollfd p{child.StdoutFd(), POLLIN, 0};
        int slice = static_cast<int>(std::min<long long>(left, 10));
        if (::poll(&p, 1, slice) > 0)
          pipeOpen = Drain(child.StdoutFd(), res.output, options.capacity);
      } else if (child.WaitFor(static_cast<int>(left))) {
        ended = true;
        break;
      }
    }
    if (options.pump)
      options.pump();
    if (pipeOpen)
      pipeOpen = Drain(child.StdoutFd(), res.output, options.capacity);
    if (ended || res.rounds >= options.maxRounds)
      break;
  }
  if (auto code = child.ExitCode()) {
    res.exited = true;
    res.exitCode = *code;
  }
  return res; // a program still running is handed to the reaper
}

std::string TidyEncoding(int codePage) {
  switch (codePage) {
  case 1252:
    return "win1252";
  case 932:
    return "shiftjis";
  case 950:
    return "big5";
  default:
    return "raw"; // code pages Tidy has no name for pass through byte for byte
  }
}

std::vector<std::string> TidyCommandLine(const fs::path& dataDir) {
  return TidyBatchCommandLine(dataDir, {dataDir / "tdy.html"});
}

std::vector<std::string> TidyBatchCommandLine(const fs::path& dataDir, const std::vector<fs::path>& outputs,
                                              const fs::path& report) {
  std::vector<std::string> argv = {(dataDir / "tidy").string(), "-config",
                                   (dataDir / "tdy_config.txt").string(), "-f",
                                   (report.empty() ? dataDir / "err.txt" : report).string()};
  for (const auto& out : outputs) {
    argv.push_back("-im");
    argv.push_back(out.string());
  }
  // Options hold for the files named after them: the encoding goes before the first.
  const std::string encoding = TidyEncoding(qb::AnsiCodePage());
  argv.insert(std::find(argv.begin(), argv.end(), "-im"),
              {"--input-encoding", encoding, "--output-encoding", encoding});
  return argv;
}

} // namespace qconv
