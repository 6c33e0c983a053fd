#include "shell/worker_pool.hpp"

#include <cstdio>
#include <exception>

#include "shell/signal_stack.hpp"

namespace shell {

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([queue = queue_] { work(queue); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_all();
  // A task may hold the last reference to the pool's owner; a thread cannot join itself, so
  // the one running this destructor is let go and ends on its own once the queue is empty.
  for (auto& thread : threads_)
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
}

bool WorkerPool::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(queue_->mutex);
  return queue_->idle.wait_for(lock, timeout, [&] { return queue_->tasks.empty() && queue_->running == 0; });
}

void WorkerPool::work(std::shared_ptr<Queue> queue) {
  ThreadSignalStack signal_stack;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
      if (queue->tasks.empty()) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
      ++queue->running;
    }
    try {
      task();
    } catch (const std::exception& error) {
      // A task's failure must not take the pool (and every later command) down with it.
      std::fprintf(stderr, "worker task failed: %s\n", error.what());
    }
    // Released before the task counts as done: its captures may own what a waiter is about to
    // destroy or remove.
    task = nullptr;
    std::lock_guard lock(queue->mutex);
    if (--queue->running == 0 && queue->tasks.empty()) queue->idle.notify_all();
  }
}

}  // namespace shell
