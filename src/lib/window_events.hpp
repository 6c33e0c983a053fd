#pragma once
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace orbalune {

/// Shows, unminimises and focuses "main", ignoring failures; usable from any thread.
void show_main_window(shell::App& app);
void handle_window_event(shell::App& app, const std::string& label, shell::WindowEvent& event);
void handle_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);
/// Listener of "deep-link://new-url": brings the main window forward for a list of valid URLs.
void handle_open_url(shell::App& app, const shell::Json& payload);
bool is_valid_url(std::string_view text);

}  // namespace orbalune
