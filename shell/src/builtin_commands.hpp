#pragma once
// The shell's own command groups ("plugin:app|…", "plugin:event|…", "plugin:window|…", …),
// reached after the permission check.

#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace shell {

class BuiltinHost {
 public:
  virtual ~BuiltinHost() = default;
  virtual void set_page_listener(const std::string& event, const std::string& label, bool listening) = 0;
};

bool is_builtin_group(std::string_view group);

/// False when the group has no such command.
bool handle_builtin(BuiltinHost& host, App& app, std::string_view group, std::string_view command, Invoke& call);

/// The version of this shell, answered by the app group's version query.
inline constexpr const char* kShellVersion = "1.0.0";

}  // namespace shell
