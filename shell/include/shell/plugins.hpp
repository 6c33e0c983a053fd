#pragma once
// The shell's plugins. Each is registered by the application in the order it needs; the
// shell initialises them in that order when the app is built.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell {

/// A system-wide shortcut: modifier set, key and the identifier the two make together.
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  std::uint32_t id = 0;
};

enum class ShortcutState { Pressed, Released };

using SecondInstanceHandler = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
/// A plugin that wants the arguments of a later launch handed over to this process (main thread).
class SecondLaunchObserver {
 public:
  virtual ~SecondLaunchObserver() = default;
  virtual void on_second_launch(App& app, const std::vector<std::string>& args) = 0;
};

/// The global-shortcut plugin's registry, as the application reaches it.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  /// Grabs the shortcut system-wide; its presses and releases reach the plugin's handler.
  virtual Result<void> register_shortcut(App& app, const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceHandler on_second_instance);
std::unique_ptr<Plugin> make_deep_link_plugin();
std::unique_ptr<Plugin> make_notification_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
/// Opens an address the scope admitted; the default hands it to the desktop's default handler.
using UrlLauncher = std::function<Result<void>(const std::string& url)>;
std::unique_ptr<Plugin> make_opener_plugin(UrlLauncher launcher);
std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_autostart_plugin(std::string app_name);
std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler);

}  // namespace shell
