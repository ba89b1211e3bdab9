/*
 * Starts child processes with posix_spawn from an argument vector and collects their exit status.
 * Spawn plans the three standard streams, starts the program and returns a TChildProcess that owns
 * the pid, a process descriptor where the system has them, and the read ends of the pipes. WaitFor
 * and Wait collect the child, store its exit code and set pid_ to -1, so a pid the system may
 * reuse is not waited for again. Detach, also run by the destructor, leaves a running child to a
 * background thread.
 */
#include "platform/base/Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qb {

namespace {

// Turns a waitpid status into one number: exit(3) gives 3, a child killed by SIGKILL (9) gives 128
// + 9 = 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

// Gives a descriptor that becomes readable when the child ends, or -1 when the system has no such
// call; WaitFor then looks with waitpid at intervals instead.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

// Waits for a child nobody waits for any more, on a thread of its own, so it never stays a zombie.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

struct TFileActions {
  posix_spawn_file_actions_t fa;
  TFileActions() { posix_spawn_file_actions_init(&fa); }
  ~TFileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct TSpawnAttr {
  posix_spawnattr_t attr;
  TSpawnAttr() { posix_spawnattr_init(&attr); }
  ~TSpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// Sets up one standard stream of the child; a pipe's read end goes to readEnd.
int PlanOutput(TFileActions& fa, int target, TChildOutput how, TUniqueFd& readEnd, TUniqueFd& writeEnd) {
  switch (how) {
  case TChildOutput::Inherit:
    return 0;
  case TChildOutput::Null:
    return posix_spawn_file_actions_addopen(&fa.fa, target, "/dev/null", O_WRONLY, 0);
  case TChildOutput::Pipe: {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy dup2 makes on target
    // does not carry the flag, so only that one stays open there.
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return errno;
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return posix_spawn_file_actions_adddup2(&fa.fa, fds[1], target);
  }
  }
  return 0;
}

} // namespace

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& o) noexcept {
  if (this != &o)
    Reset(o.Release());
  return *this;
}

int TUniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void TUniqueFd::Reset(int fd) {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
}

TChildProcess::~TChildProcess() {
  Detach();
}

TChildProcess::TChildProcess(TChildProcess&& o) noexcept
    : pid_(o.pid_), pidfd_(std::move(o.pidfd_)), out_(std::move(o.out_)), err_(std::move(o.err_)),
      exitCode_(o.exitCode_) {
  // The emptied source must not keep the pid, or its destructor would wait for the same child.
  o.pid_ = -1;
  o.exitCode_.reset();
}

TChildProcess& TChildProcess::operator=(TChildProcess&& o) noexcept {
  if (this != &o) {
    // The child held so far is collected or goes to the reaper before its pid is overwritten.
    Detach();
    pid_ = o.pid_;
    pidfd_ = std::move(o.pidfd_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    exitCode_ = o.exitCode_;
    o.pid_ = -1;
    o.exitCode_.reset();
  }
  return *this;
}

TChildProcess TChildProcess::Spawn(const std::vector<std::string>& argv, const TSpawnOptions& opt, int* err) {
  TChildProcess child;
  auto failed = [&](int e) {
    if (err)
      *err = e;
    return TChildProcess();
  };
  if (argv.empty() || argv[0].empty())
    return failed(ENOENT);

  TFileActions fa;
  // The parent's write ends close when Spawn returns, so a reader of the pipe gets end of file
  // once the child side has closed its copies.
  TUniqueFd outWrite, errWrite;
  if (int e = posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0))
    return failed(e);
  if (int e = PlanOutput(fa, 1, opt.out, child.out_, outWrite))
    return failed(e);
  if (int e = PlanOutput(fa, 2, opt.err, child.err_, errWrite))
    return failed(e);

  // The child starts with default signal handling, whatever the caller ignores or blocks.
  TSpawnAttr attr;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr.attr, &none);
  posix_spawnattr_setsigdefault(&attr.attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (opt.ownProcessGroup) {
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr.attr, flags);

  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = opt.searchPath ? posix_spawnp(&pid, args[0], &fa.fa, &attr.attr, args.data(), environ)
                          : posix_spawn(&pid, args[0], &fa.fa, &attr.attr, args.data(), environ);
  if (rc != 0)
    return failed(rc);
  child.pid_ = pid;
  child.pidfd_.Reset(OpenPidFd(pid));
  if (err)
    *err = 0;
  return child;
}

bool TChildProcess::WaitFor(int timeoutMs) {
  if (exitCode_)
    return true;
  if (pid_ <= 0)
    return false;
  if (timeoutMs > 0) {
    if (pidfd_) {
      pollfd p{pidfd_.Get(), POLLIN, 0};
      while (::poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
      }
    } else {
      // Without process descriptors: look every few milliseconds.
      for (int waited = 0; waited < timeoutMs; waited += 5) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
          exitCode_ = ExitCodeOf(status);
          pid_ = -1;
          pidfd_.Reset();
          return true;
        }
        ::usleep(5000);
      }
    }
  }
  // This look collects the child after a poll and is the only one for a timeout of 0. While the
  // child still runs, waitpid gives 0 and the result is false.
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == pid_) {
    exitCode_ = ExitCodeOf(status);
    pid_ = -1;
    pidfd_.Reset();
    return true;
  }
  return false;
}

int TChildProcess::Wait() {
  if (exitCode_)
    return *exitCode_;
  if (pid_ <= 0)
    return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exitCode_ = ExitCodeOf(status);
  pid_ = -1;
  pidfd_.Reset();
  return *exitCode_;
}

void TChildProcess::Detach() {
  // WaitFor(0) collects a child that has already ended, so a thread is started only for one not
  // yet collected.
  if (pid_ > 0 && !WaitFor(0))
    ReapInBackground(pid_);
  pid_ = -1;
  pidfd_.Reset();
  out_.Reset();
  err_.Reset();
}

bool ShellOpen(const std::string& pathOrUrl) {
  TSpawnOptions opt;
  opt.out = TChildOutput::Null;
  opt.err = TChildOutput::Null;
  opt.searchPath = true;
  // A name starting with "-" would be taken for an option.
  std::string arg = (!pathOrUrl.empty() && pathOrUrl[0] == '-') ? "./" + pathOrUrl : pathOrUrl;
  TChildProcess child = TChildProcess::Spawn({"xdg-open", arg}, opt);
  return child.Started(); // destroying it hands it to the reaper
}

} // namespace qb
