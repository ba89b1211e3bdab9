#pragma once
// A small pool of worker threads for the independent parts of one document (page pictures, page
// streams). Work is taken in the order given; at most a bound of items wait or run at once, so a
// producer faster than the workers is held back instead of filling memory. With one thread the
// work runs on the caller's thread as it is given, exactly as a serial loop would.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qb {

class TWorkPool {
public:
  // threads: the workers (1: none, the caller does the work); inFlight: how many items may wait or
  // run at once (at least threads).
  TWorkPool(int threads, int inFlight);
  // Drops the waiting work and waits for the running.
  ~TWorkPool();
  TWorkPool(const TWorkPool&) = delete;
  TWorkPool& operator=(const TWorkPool&) = delete;

  int Threads() const { return threads_; }
  // Queues the work, waiting while the bound is reached. Once any work has failed, waits for all
  // the work given and rethrows the failure of the earliest failed item.
  void Submit(std::function<void()> work);
  // Waits for all the work given; rethrows the failure of the earliest failed item (once).
  void Finish();
  // Drops the work not yet started and waits for the running; failures are forgotten.
  void Cancel();

  // The cores the process may use (its affinity), at least one.
  static int Cores();
  // The number of workers a document gets: those cores shared between `jobs` documents converted
  // at once, at least one.
  static int ThreadsFor(int jobs);

private:
  struct TItem {
    std::size_t index;
    std::function<void()> work;
  };
  void Run();
  void Record(std::size_t index, std::exception_ptr e);
  void RethrowFailure(std::unique_lock<std::mutex>& lock);

  int threads_;
  std::size_t inFlight_;
  std::mutex lock_;
  std::condition_variable work_; // workers wait here for work or the end
  std::condition_variable done_; // the caller waits here for room or for the work to end
  std::deque<TItem> queue_;
  std::size_t busy_ = 0;  // items taken by a worker and not yet done
  std::size_t given_ = 0; // items ever given
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::size_t failedIndex_ = 0;
  std::vector<std::thread> workers_;
};

} // namespace qb
