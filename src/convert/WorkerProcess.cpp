#include "convert/WorkerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qconv {

namespace {

void writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL: a worker that died is reported by the caller, not by SIGPIPE ending us.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      throw std::runtime_error(std::string("worker channel: ") + std::strerror(errno));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// This process's ends of the channels of its running workers. A new worker closes them: a worker
// holding another's channel would keep that worker from seeing its channel close, and would spend
// descriptors it needs for its files.
std::mutex gChannelsLock;
std::vector<int> gChannels;

} // namespace

void TMessageChannel::Send(char type, std::string_view payload) {
  std::string frame(5, '\0');
  const auto n = static_cast<std::uint32_t>(payload.size() + 1);
  std::memcpy(frame.data(), &n, 4);
  frame[4] = type;
  frame.append(payload);
  writeAll(fd_, frame.data(), frame.size());
}

bool TMessageChannel::readFull(char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd_, p, n);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool TMessageChannel::Receive(char& type, std::string& payload) {
  std::uint32_t n = 0;
  if (!readFull(reinterpret_cast<char*>(&n), 4) || n == 0)
    return false;
  std::string body(n, '\0');
  if (!readFull(body.data(), n))
    return false;
  type = body[0];
  payload.assign(body, 1);
  return true;
}

std::unique_ptr<TWorkerProcess> TWorkerProcess::Start(const std::function<int(TMessageChannel&)>& body) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw std::runtime_error(std::string("cannot start a job: ") + std::strerror(errno));
  // Buffered output would otherwise be written twice, once by each process.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  std::unique_lock channels(gChannelsLock);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    channels.unlock();
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error(std::string("cannot start a job: ") + std::strerror(err));
  }
  if (pid == 0) {
    ::close(fds[0]);
    for (int fd : gChannels)
      ::close(fd);
    gChannels.clear();
    channels.unlock();
    std::signal(SIGINT, SIG_IGN);
    // A worker outliving its run ends, removing its unfinished files (see the worker's handler).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
      ::_exit(1);
    TMessageChannel channel(fds[1]);
    int status = 1;
    try {
      status = body(channel);
    } catch (...) {
    }
    // No destructors or exit handlers: they belong to the parent's copy of the program.
    ::_exit(status);
  }
  gChannels.push_back(fds[0]);
  channels.unlock();
  ::close(fds[1]);
  return std::unique_ptr<TWorkerProcess>(new TWorkerProcess(pid, fds[0]));
}

void TWorkerProcess::Terminate() {
  if (!finished_)
    ::kill(pid_, SIGTERM);
}

std::string TWorkerProcess::Finish() {
  if (finished_)
    return end_;
  finished_ = true;
  {
    std::lock_guard channels(gChannelsLock);
    std::erase(gChannels, channel_.Fd());
    ::close(channel_.Fd());
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    end_ = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    end_ = "ended with exit status " + std::to_string(WEXITSTATUS(status));
  return end_;
}

TWorkerProcess::~TWorkerProcess() {
  Finish();
}

} // namespace qconv
