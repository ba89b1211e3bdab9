#pragma once
// A worker process forked from this one and the framed messages both sides exchange over a socket
// pair: a job in a process of its own shares no library state (font caches, allocator) with the
// others, and a crash ends that worker only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qconv {

// Messages of a type character and a payload; each is read whole or not at all.
class TMessageChannel {
public:
  explicit TMessageChannel(int fd) : fd_(fd) {}
  // Throws std::runtime_error when the other side is gone.
  void Send(char type, std::string_view payload = {});
  // Blocks for the next message; false once the other side has closed.
  bool Receive(char& type, std::string& payload);
  int Fd() const { return fd_; }

private:
  bool readFull(char* p, std::size_t n);
  int fd_;
};

class TWorkerProcess {
public:
  // Forks. The child runs body with its end of the channel and ends with _exit of the status it
  // returns; it ignores Ctrl+C (the parent decides when to stop) and dies with the parent.
  static std::unique_ptr<TWorkerProcess> Start(const std::function<int(TMessageChannel&)>& body);
  ~TWorkerProcess(); // closes the channel and waits for the child
  TWorkerProcess(const TWorkerProcess&) = delete;
  TWorkerProcess& operator=(const TWorkerProcess&) = delete;

  TMessageChannel& Channel() { return channel_; }
  // Asks the child to end now (SIGTERM); Finish then waits for it.
  void Terminate();
  // Closes the channel, waits for the child and says how it ended when that was not a clean exit
  // ("killed by signal 11 (Segmentation fault)"); empty for exit status 0.
  std::string Finish();

private:
  TWorkerProcess(pid_t pid, int fd) : pid_(pid), channel_(fd) {}
  pid_t pid_;
  TMessageChannel channel_;
  bool finished_ = false;
  std::string end_;
};

} // namespace qconv
