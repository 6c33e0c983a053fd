#include "quick_add_window.hpp"

namespace orbalune {

shell::WindowConfig quick_add_window_config() {
  shell::WindowConfig config;
  config.label = kQuickAddLabel;
  config.url = "window/quick-add";
  config.title = "Quick Add";
  config.width = 640;
  config.height = 150;
  config.resizable = false;
  config.visible = false;
  config.transparent = true;
  config.decorations = false;
  config.always_on_top = true;
  config.center = true;
  return config;
}

shell::Result<void> build_quick_add_window(shell::App& app) { return app.create_window(quick_add_window_config()); }

void toggle_quick_add(shell::App& app) {
  if (!app.has_window(kQuickAddLabel) && !build_quick_add_window(app)) return;
  auto state = app.window_state(kQuickAddLabel);
  if (state && state->visible) {
    (void)app.hide_window(kQuickAddLabel);
    return;
  }
  // Failures only mean the window went away meanwhile.
  (void)app.center_window(kQuickAddLabel);
  (void)app.show_window(kQuickAddLabel);
  (void)app.focus_window(kQuickAddLabel);
}

void handle_quick_add_shortcut(shell::App& app, const shell::Shortcut& registered, const shell::Shortcut& pressed,
                               shell::ShortcutState state) {
  if (state != shell::ShortcutState::Pressed) return;
  if (pressed.modifiers != registered.modifiers || pressed.key != registered.key || pressed.id != registered.id) return;
  toggle_quick_add(app);
}

}  // namespace orbalune
