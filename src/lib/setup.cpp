#include "setup.hpp"

#include <filesystem>

#include "db/database.hpp"
#include "quick_add/quick_add_window.hpp"
#include "share_usage.hpp"
#include "shell/backend.hpp"
#include "shell/data_dir.hpp"
#include "shell/desktop.hpp"
#include "tray.hpp"
#include "window_events.hpp"

namespace orbalune {

shell::Result<void> setup_app(shell::App& app, const shell::Shortcut& quick_add_shortcut) {
  auto dir = shell::app_data_dir(app.context().identity.identifier);
  if (!dir) return shell::Error{dir.error()};
  // Tasks, notes and tokens in web storage are this user's alone; a folder made before that rule
  // is tightened here.
  if (auto created = shell::create_private_directories(dir.value()); !created) return created;
  if (auto tightened = shell::restrict_to_owner(dir.value()); !tightened) return tightened;

  SHARE_USAGE.store(!share_usage_marker_present(dir.value()), std::memory_order_relaxed);

  // Each window opens its own connection with its first database command.
  register_database_state(app, dir.value());

  shell::Desktop* desktop = app.backend().desktop();
  if (!desktop) return shell::make_error("the tray is not available: no desktop");
  if (auto tray = desktop->add_tray(tray_config(app)); !tray) return tray;

  if (auto quick_add = build_quick_add_window(app); !quick_add) return quick_add;

  auto* shortcuts = dynamic_cast<shell::GlobalShortcuts*>(app.plugin("global-shortcut"));
  if (!shortcuts) return shell::make_error("the global-shortcut plugin is not registered");
  if (auto registered = shortcuts->register_shortcut(app, quick_add_shortcut); !registered) return registered;

  app.listen("deep-link://new-url", [weak = app.weak()](const shell::Json& payload) {
    if (auto core = weak.lock()) {
      shell::App app(core);
      handle_open_url(app, payload);
    }
  });
  return {};
}

}  // namespace orbalune
