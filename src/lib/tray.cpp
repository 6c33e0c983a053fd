/*
 * Describes the tray icon and turns its events into window actions. The two callbacks built in
 * tray_config pass menu ids to handle_tray_menu and icon events to handle_tray_click, which show
 * the main window, toggle quick-add or exit. Both callbacks lock a weak handle first, so an event
 * that arrives after the app has ended does nothing.
 */
#include "tray.hpp"

#include "quick_add/quick_add_window.hpp"
#include "window_events.hpp"

namespace orbalune {

shell::TrayConfig tray_config(shell::App& app) {
  shell::TrayConfig config;
  config.id = "tray";
  config.menu = {{"open", "Open Orbalune"}, {"quick-add", "Quick Add"}, {}, {"quit", "Quit Orbalune"}};
  config.icon = app.context().default_window_icon;
  config.menu_on_left_click = false;
  // The tray lives as long as the process, so it holds no reference that keeps the app alive.
  config.on_menu = [weak = app.weak()](const std::string& id) {
    if (auto core = weak.lock()) {
      shell::App app(core);
      handle_tray_menu(app, id);
    }
  };
  config.on_icon_event = [weak = app.weak()](const shell::TrayIconEvent& event) {
    if (auto core = weak.lock()) {
      shell::App app(core);
      handle_tray_click(app, event);
    }
  };
  return config;
}

void handle_tray_menu(shell::App& app, const std::string& item_id) {
  if (item_id == "quick-add") toggle_quick_add(app);
  else if (item_id == "open") show_main_window(app);
  else if (item_id == "quit") app.exit(0);
}

void handle_tray_click(shell::App& app, const shell::TrayIconEvent& event) {
  // One click reports Down and then Up; acting on Up alone shows the window once.
  if (event.kind == shell::TrayIconEvent::Kind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::MouseButtonState::Up)
    show_main_window(app);
}

}  // namespace orbalune
