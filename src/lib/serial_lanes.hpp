#pragma once
// Tasks in lanes on the app's workers: those of one lane run one after another in the order given,
// lanes run side by side.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "shell/app.hpp"

namespace orbalune {

class SerialLanes {
 public:
  void submit(const shell::App& app, const std::string& lane, std::function<void()> task);

 private:
  struct State {
    std::mutex mutex;
    // A lane's front task is the one running; a lane is here while it has tasks.
    std::unordered_map<std::string, std::deque<std::function<void()>>> lanes;
  };
  static void drain(const std::shared_ptr<State>& state, const std::string& lane);
  // Shared with the running drains, which may outlive this object at exit.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orbalune
