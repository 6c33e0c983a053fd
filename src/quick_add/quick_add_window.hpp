#pragma once
// The quick-add panel: a small borderless window made hidden at start-up and toggled by the
// system-wide shortcut and the tray.

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace orbalune {

inline constexpr const char* kQuickAddLabel = "quick-add";

shell::WindowConfig quick_add_window_config();
shell::Result<void> build_quick_add_window(shell::App& app);

/// Hides the panel when visible; otherwise (making it if it is missing) centres, shows and focuses
/// it, as soon as its page has loaded.
void toggle_quick_add(shell::App& app);

/// Follows the panel's page: a show asked for before it loaded happens once it has.
void handle_quick_add_page(shell::App& app, shell::WindowEventKind kind);

/// Toggles on a press of exactly the registered shortcut; releases and other shortcuts do nothing.
void handle_quick_add_shortcut(shell::App& app, const shell::Shortcut& registered, const shell::Shortcut& pressed,
                               shell::ShortcutState state);

}  // namespace orbalune
