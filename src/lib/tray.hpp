#pragma once
// The tray icon and its menu: left click brings the main window forward, the menu opens on a
// right click.

#include "shell/app.hpp"
#include "shell/desktop.hpp"

namespace orbalune {

shell::TrayConfig tray_config(shell::App& app);

void handle_tray_menu(shell::App& app, const std::string& item_id);
void handle_tray_click(shell::App& app, const shell::TrayIconEvent& event);

}  // namespace orbalune
