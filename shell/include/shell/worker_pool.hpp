#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

/// A fixed set of threads taking tasks in order of arrival; joined on destruction after the
/// queued tasks have run.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  std::size_t size() const { return threads_.size(); }
  /// Waits until no task is queued or running and every finished task's captures are released;
  /// false if `timeout` passed first. Not from one of the pool's own tasks.
  bool wait_idle(std::chrono::milliseconds timeout);

 private:
  // Shared with the threads, so a thread that outlives the pool (see the destructor) still has it.
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    std::size_t running = 0;
    bool stopping = false;
  };
  static void work(std::shared_ptr<Queue> queue);
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::vector<std::jthread> threads_;
};

}  // namespace shell
