#pragma once
// The GTK backend's desktop: tray (StatusNotifierItem or GtkStatusIcon), X11 key grabs, the
// launch arguments, the runtime directory and the URL-scheme handler entry.

#include <memory>

#include "shell/desktop.hpp"

namespace shell {

/// Call on the main thread after GTK is initialised.
std::unique_ptr<Desktop> make_gtk_desktop();

/// Whether a focus loss being reported now is a shortcut's key grab taking the keyboard.
bool focus_taken_by_shortcut(Desktop& desktop);

#ifdef WEBSHELL_TEST_HOOKS
/// Test builds: acts on the tray as the user would ("click", "right-click", or "menu" with an
/// item id that activates that menu item).
Result<void> test_tray_action(Desktop& desktop, const std::string& action, const std::string& item);
/// Test builds: "status-notifier" or "status-icon", or empty without a tray.
std::string test_tray_kind(Desktop& desktop);
#endif

}  // namespace shell
