#include "serial_lanes.hpp"

#include <cstdio>
#include <exception>

namespace orbalune {

void SerialLanes::submit(const shell::App& app, const std::string& lane, std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    auto& queue = state_->lanes[lane];
    queue.push_back(std::move(task));
    // The lane's drain, already running, takes it in turn.
    if (queue.size() > 1) return;
  }
  app.spawn([state = state_, lane] { drain(state, lane); });
}

void SerialLanes::drain(const std::shared_ptr<State>& state, const std::string& lane) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(state->mutex);
      task = std::move(state->lanes.at(lane).front());
    }
    // A task that throws must not stop its lane: the tasks behind it would wait for ever.
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "lane task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "lane task failed\n");
    }
    std::lock_guard lock(state->mutex);
    auto found = state->lanes.find(lane);
    found->second.pop_front();
    if (found->second.empty()) {
      state->lanes.erase(found);
      return;
    }
  }
}

}  // namespace orbalune
