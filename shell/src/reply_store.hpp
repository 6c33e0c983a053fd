#pragma once
// Large command replies waiting for their page to fetch them from the app's own scheme: each is
// kept for one window under an unguessable name, handed out once and then forgotten.

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace shell {

class ReplyStore {
 public:
  using Clock = std::chrono::steady_clock;

  /// Keeps `reply` for the window `label`; returns the name it can be taken by.
  std::string put(const std::string& label, std::string reply, Clock::time_point now = Clock::now());
  /// The reply kept for `label` under `name`, removed as it is taken; nothing for anyone else.
  std::optional<std::string> take(const std::string& label, const std::string& name);
  /// Forgets every reply kept for the window (its page is gone).
  void drop(const std::string& label);
  std::size_t size() const;

  /// A reply nobody fetched within this time is forgotten at the next put.
  static constexpr std::chrono::seconds kLifetime{60};

 private:
  struct Entry {
    std::string label;
    std::string reply;
    Clock::time_point kept;
  };
  std::map<std::string, Entry> entries_;  // by name
};

}  // namespace shell
