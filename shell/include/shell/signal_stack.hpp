#pragma once
// An alternate signal stack for the calling thread, for as long as the object lives. A handler
// installed with SA_ONSTACK runs on it, so a thread that overflowed its own stack can still be
// reported instead of ending without a trace. Create one first thing in a thread's body.
#include <signal.h>

#include <cstddef>
#include <memory>

namespace shell {

class ThreadSignalStack {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  std::unique_ptr<char[]> memory_;
  stack_t previous_{};
  bool installed_ = false;
};

}  // namespace shell
