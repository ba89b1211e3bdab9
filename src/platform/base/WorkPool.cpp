#include "platform/base/WorkPool.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace qb {

TWorkPool::TWorkPool(int threads, int inFlight)
    : threads_(std::max(1, threads)), inFlight_(static_cast<std::size_t>(std::max(inFlight, threads_))) {
  if (threads_ == 1)
    return;
  workers_.reserve(threads_);
  for (int i = 0; i < threads_; ++i)
    workers_.emplace_back([this] { Run(); });
}

TWorkPool::~TWorkPool() {
  {
    std::lock_guard g(lock_);
    queue_.clear();
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_)
    t.join();
}

int TWorkPool::Cores() {
  // The cores this process may run on (taskset, a container's share), not all the machine has:
  // more workers than those would only take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int TWorkPool::ThreadsFor(int jobs) {
  return std::max(1, Cores() / std::max(1, jobs));
}

void TWorkPool::Record(std::size_t index, std::exception_ptr e) {
  if (!failure_ || index < failedIndex_) {
    failure_ = std::move(e);
    failedIndex_ = index;
  }
}

void TWorkPool::Run() {
  // Named, so profiles and process lists tell the workers from the thread that lays pages out.
  pthread_setname_np(pthread_self(), "quorbel-worker");
  std::unique_lock lock(lock_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty())
      return; // stopping, nothing left to do
    TItem item = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    std::exception_ptr failed;
    try {
      item.work();
    } catch (...) {
      failed = std::current_exception();
    }
    item.work = nullptr; // what the work held goes before the item counts as done
    lock.lock();
    if (failed)
      Record(item.index, std::move(failed));
    --busy_;
    done_.notify_all();
  }
}

void TWorkPool::RethrowFailure(std::unique_lock<std::mutex>& lock) {
  done_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  if (!failure_)
    return;
  std::exception_ptr e = std::move(failure_);
  failure_ = nullptr;
  std::rethrow_exception(e);
}

void TWorkPool::Submit(std::function<void()> work) {
  const std::size_t index = given_++;
  if (workers_.empty()) {
    work();
    return;
  }
  std::unique_lock lock(lock_);
  if (failure_)
    RethrowFailure(lock);
  done_.wait(lock, [&] { return queue_.size() + busy_ < inFlight_ || failure_; });
  if (failure_)
    RethrowFailure(lock);
  queue_.push_back(TItem{index, std::move(work)});
  lock.unlock();
  work_.notify_one(); // one item: waking every worker for it would only make them take turns
}

void TWorkPool::Finish() {
  if (workers_.empty())
    return;
  std::unique_lock lock(lock_);
  RethrowFailure(lock);
}

void TWorkPool::Cancel() {
  if (workers_.empty())
    return;
  std::unique_lock lock(lock_);
  queue_.clear();
  done_.wait(lock, [&] { return busy_ == 0; });
  failure_ = nullptr;
}

} // namespace qb
