#pragma once
// Child processes started from an argument vector (never through a shell), with their output
// through pipes.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qb {

// Owns one file descriptor.
class TUniqueFd {
public:
  TUniqueFd() = default;
  explicit TUniqueFd(int fd) : fd_(fd) {}
  ~TUniqueFd() { Reset(); }
  TUniqueFd(TUniqueFd&& o) noexcept : fd_(o.Release()) {}
  TUniqueFd& operator=(TUniqueFd&& o) noexcept;
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

private:
  int fd_ = -1;
};

enum class TChildOutput { Inherit, Null, Pipe };

struct TSpawnOptions {
  TChildOutput out = TChildOutput::Pipe;
  TChildOutput err = TChildOutput::Null;
  bool searchPath = false; // look argv[0] up on PATH when it has no "/"
  // In a process group of its own, out of reach of the terminal's Ctrl+C: a child that rewrites
  // files in place must not be killed halfway while its caller stops in order.
  bool ownProcessGroup = false;
};

// A started child. Destroying it while the child still runs hands it to a reaper, which waits for
// it in the background, so a child is never left as a zombie and never waited for in the caller.
class TChildProcess {
public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(TChildProcess&& o) noexcept;
  TChildProcess& operator=(TChildProcess&& o) noexcept;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Empty argv or a program that cannot be started: returns a process with Started() false and
  // the reason in err (errno value).
  static TChildProcess Spawn(const std::vector<std::string>& argv, const TSpawnOptions& opt,
                             int* err = nullptr);

  bool Started() const { return pid_ > 0 || exitCode_.has_value(); }
  pid_t Pid() const { return pid_; }
  int StdoutFd() const { return out_.Get(); }
  int StderrFd() const { return err_.Get(); }
  void CloseStdout() { out_.Reset(); }
  void CloseStderr() { err_.Reset(); }

  // Waits at most timeoutMs for the child to end (0: just looks); true once it has ended.
  bool WaitFor(int timeoutMs);
  // Blocks until the child ends.
  int Wait();
  // Exit code once ended: the status, or 128 + signal number for a child ended by a signal.
  std::optional<int> ExitCode() const { return exitCode_; }
  // Leaves the child running; the reaper collects it when it ends.
  void Detach();

private:
  pid_t pid_ = -1;
  TUniqueFd pidfd_;
  TUniqueFd out_, err_;
  std::optional<int> exitCode_;
};

// Opens a file or address with the desktop's default program (xdg-open, the path as one argument),
// without waiting. False when xdg-open cannot be started.
bool ShellOpen(const std::string& pathOrUrl);

} // namespace qb
