#include "shell/signal_stack.hpp"

namespace shell {

ThreadSignalStack::ThreadSignalStack() : memory_(std::make_unique_for_overwrite<char[]>(kSize)) {
  stack_t stack{};
  stack.ss_sp = memory_.get();
  stack.ss_size = kSize;
  installed_ = sigaltstack(&stack, &previous_) == 0;
}

ThreadSignalStack::~ThreadSignalStack() {
  // Puts back what was there (usually none) before the memory goes.
  if (installed_) sigaltstack(&previous_, nullptr);
}

}  // namespace shell
