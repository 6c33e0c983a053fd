#pragma once
// The two callbacks every native crash report and breadcrumb passes through before it can leave.
#include <optional>

#include "shell/json.hpp"

namespace orbalune {

/// Reports never carry a trail of earlier activity: every breadcrumb is dropped.
std::optional<shell::Json> drop_breadcrumb(shell::Json breadcrumb);

/// None while usage sharing is off; otherwise the report without anything that could hold the
/// user's words: messages, request, user, breadcrumbs, extra data, host name, exception values.
std::optional<shell::Json> scrub_crash_event(shell::Json event);

}  // namespace orbalune
