/*
 * Decides whether a window may run a command: the key is looked up in a table, then the window's
 * label is matched against the patterns of each grant.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace shell {

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last star: linear in practice.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star swallows one more character. With "a*bc" and "abxbc", the try
      // at the first b fails on x, and the retry at the second b succeeds.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

PermissionDecision check_permission(const std::vector<PermissionEntry>& table, std::string_view key,
                                    std::string_view label, bool own_origin) {
  if (!own_origin) return {};
  // The binary search needs the table sorted by key.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const PermissionEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == table.end() || it->key != key) return {};
  for (const auto& grant : it->grants)
    for (const auto& window : grant.windows)
      if (glob_matches(window, label)) return {true, grant.scope};
  return {};
}

std::string acl_refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace shell
