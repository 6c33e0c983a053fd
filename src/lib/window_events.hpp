#pragma once
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace orbalune {

void show_main_window(shell::App& app);
void handle_window_event(shell::App& app, const std::string& label, shell::WindowEvent& event);
void handle_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);
void handle_quick_add_shortcut(shell::App& app, const shell::Shortcut& registered, const shell::Shortcut& pressed,
                               shell::ShortcutState state);

}  // namespace orbalune
