/*
 * Holds replies in a map under random names: put sweeps out stale entries and adds one, take hands
 * one back, drop clears a window's. No lock is taken here, so calls must not overlap.
 */
#include "reply_store.hpp"

#include <iterator>

#include "random_text.hpp"

namespace shell {

std::string ReplyStore::put(const std::string& label, std::string reply, Clock::time_point now) {
  // A page that died before fetching would otherwise leave its replies here for good.
  for (auto it = entries_.begin(); it != entries_.end();)
    it = now - it->second.kept > kLifetime ? entries_.erase(it) : std::next(it);
  std::string name = random_hex(16);
  entries_[name] = Entry{label, std::move(reply), now};
  return name;
}

std::optional<std::string> ReplyStore::take(const std::string& label, const std::string& name) {
  auto it = entries_.find(name);
  // A wrong label leaves the entry in place for its own window.
  if (it == entries_.end() || it->second.label != label) return std::nullopt;
  // Moved out first, because erase destroys the entry.
  std::string reply = std::move(it->second.reply);
  entries_.erase(it);
  return reply;
}

void ReplyStore::drop(const std::string& label) {
  for (auto it = entries_.begin(); it != entries_.end();)
    it = it->second.label == label ? entries_.erase(it) : std::next(it);
}

std::size_t ReplyStore::size() const { return entries_.size(); }

}  // namespace shell
