#pragma once
#include <memory>
#include <optional>

#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"

namespace orbalune {

/// Control+Shift+Space: Control stands for the Command key of other platforms.
shell::Shortcut quick_add_shortcut();

/// Starts the process: plugins, handlers, the compiled context, the event loop. Never returns.
[[noreturn]] void run();

/// Event-loop callback: the reopen event brings the main window forward.
void on_run_event(shell::App& app, shell::RunEvent event);

/// Assembles the app on a given backend with the application's plugins and handlers; used by
/// run() and by tests on the headless backend.
shell::Result<shell::App> build_app(shell::AppContext context, std::unique_ptr<shell::Backend> backend);

/// Builds the compiled context on a thread with an 8 MiB stack; ends the process on failure.
shell::AppContext build_context_on_large_stack(shell::AppContext (*make)());

}  // namespace orbalune
