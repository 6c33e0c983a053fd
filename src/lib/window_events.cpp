#include "window_events.hpp"

#include "db/database.hpp"

namespace orbalune {

void show_main_window(shell::App& app) {
  // Each step may fail (the window may be gone); none of that is worth reporting.
  (void)app.show_window("main");
  (void)app.unminimize_window("main");
  (void)app.focus_window("main");
}

void handle_window_event(shell::App& app, const std::string& label, shell::WindowEvent& event) {
  if (event.kind == shell::WindowEventKind::Destroyed) {
    if (auto database = find_database_state(app)) database->remove_connection(label);
  }
}

void handle_second_instance(shell::App& app, std::vector<std::string>, std::string) { show_main_window(app); }

void handle_quick_add_shortcut(shell::App&, const shell::Shortcut&, const shell::Shortcut&, shell::ShortcutState) {}

}  // namespace orbalune
