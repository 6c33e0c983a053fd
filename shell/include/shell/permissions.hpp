#pragma once
// Which shell and plugin commands a window may call: a compiled table keyed by
// "plugin:{plugin}|{command}", granted to window-label globs and only to the app's own origin.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace shell {

/// "*" matches any run of characters (including none); everything else matches itself.
bool glob_matches(std::string_view pattern, std::string_view text);

struct PermissionDecision {
  bool allowed = false;
  std::optional<std::string> scope;  // the grant's scope, for the command to apply itself
};

/// The grant for command key `key` from window `label`; `own_origin` tells whether the calling
/// page is the application's own content. Absent keys and foreign origins are refused.
PermissionDecision check_permission(const std::vector<PermissionEntry>& table, std::string_view key,
                                    std::string_view label, bool own_origin);

std::string acl_refusal(std::string_view key);

}  // namespace shell
