#pragma once
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace orbalune {

/// The one-time set-up run when the event loop is ready, after the main window exists.
shell::Result<void> setup_app(shell::App& app, const shell::Shortcut& quick_add_shortcut);

}  // namespace orbalune
