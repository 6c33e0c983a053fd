/*
 * Makes the quick-add panel and decides when it appears. The tray and the shortcut both end in
 * toggle_quick_add, window events arrive through handle_quick_add_page, and the two sides meet in
 * one QuickAddPanel kept in the app's state. A toggle made before the page has loaded only flips a
 * flag, which the PageLoaded event then consumes.
 */
#include "quick_add_window.hpp"

#include <memory>
#include <utility>

namespace orbalune {

namespace {

// A panel shown before its page exists never hears the focus again once hidden and shown, so a
// show asked for meanwhile waits for the page.
struct QuickAddPanel {
  bool page_loaded = false;
  bool show_when_loaded = false;
};

// Made on first use, so toggles and page events share one record whichever comes first.
std::shared_ptr<QuickAddPanel> panel_state(shell::App& app) {
  auto panel = app.state<QuickAddPanel>();
  if (!panel) {
    panel = std::make_shared<QuickAddPanel>();
    app.manage(panel);
  }
  return panel;
}

void show_panel(shell::App& app) {
  // Failures only mean the window went away meanwhile.
  (void)app.center_window(kQuickAddLabel);
  (void)app.show_window(kQuickAddLabel);
  (void)app.focus_window(kQuickAddLabel);
}

}  // namespace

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

shell::Result<void> build_quick_add_window(shell::App& app) {
  // Cleared before the window is made, so a load reported afterwards is not overwritten.
  panel_state(app)->page_loaded = false;
  return app.create_window(quick_add_window_config());
}

void toggle_quick_add(shell::App& app) {
  if (!app.has_window(kQuickAddLabel) && !build_quick_add_window(app)) return;
  auto panel = panel_state(app);
  auto state = app.window_state(kQuickAddLabel);
  if (state && state->visible) {
    panel->show_when_loaded = false;
    (void)app.hide_window(kQuickAddLabel);
    return;
  }
  if (!panel->page_loaded) {
    // Flips instead of setting: two presses during one load go false, true, false and cancel out.
    panel->show_when_loaded = !panel->show_when_loaded;
    return;
  }
  show_panel(app);
}

void handle_quick_add_page(shell::App& app, shell::WindowEventKind kind) {
  auto panel = panel_state(app);
  switch (kind) {
    case shell::WindowEventKind::PageLoaded:
      panel->page_loaded = true;
      // The exchange clears the request as it reads it, so a later reload does not show the panel
      // again.
      if (std::exchange(panel->show_when_loaded, false)) show_panel(app);
      break;
    case shell::WindowEventKind::PageReset:
      panel->page_loaded = false;
      break;
    case shell::WindowEventKind::Destroyed:
      *panel = QuickAddPanel{};
      break;
    default:
      break;
  }
}

void handle_quick_add_shortcut(shell::App& app, const shell::Shortcut& registered, const shell::Shortcut& pressed,
                               shell::ShortcutState state) {
  if (state != shell::ShortcutState::Pressed) return;
  if (pressed.modifiers != registered.modifiers || pressed.key != registered.key || pressed.id != registered.id) return;
  toggle_quick_add(app);
}

}  // namespace orbalune
