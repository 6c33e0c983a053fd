/*
 * Builds plugins that carry a name, two of them also a handler, and returns them through the
 * Plugin interface. The factories give the caller sole ownership. The unnamed namespace keeps the
 * classes local to this translation unit, so other code can reach them only through that
 * interface.
 */
#include "shell/plugins.hpp"

namespace shell {

namespace {

// Registration, ordering and permission checks hold for every plugin from the start; the
// commands and platform work of each are added in their own files as they land.
class RegisteredPlugin : public Plugin {
 public:
  explicit RegisteredPlugin(std::string name) : name_(std::move(name)) {}
  // Returns a copy, which stays valid after the plugin is gone.
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

class SingleInstancePlugin : public RegisteredPlugin {
 public:
  // The handler is taken by value and moved, so passing it along from the factory does not copy
  // the callable.
  explicit SingleInstancePlugin(SecondInstanceHandler handler)
      : RegisteredPlugin("single-instance"), handler_(std::move(handler)) {}

 private:
  SecondInstanceHandler handler_;
};

class GlobalShortcutPlugin : public RegisteredPlugin {
 public:
  // The name is fixed here rather than passed in, so the factory supplies only the handler.
  explicit GlobalShortcutPlugin(ShortcutHandler handler)
      : RegisteredPlugin("global-shortcut"), handler_(std::move(handler)) {}

 private:
  ShortcutHandler handler_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceHandler on_second_instance) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance));
}
std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<RegisteredPlugin>("deep-link"); }
std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<RegisteredPlugin>("notification"); }
std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<RegisteredPlugin>("opener"); }
std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<RegisteredPlugin>("updater"); }
std::unique_ptr<Plugin> make_autostart_plugin(std::string) { return std::make_unique<RegisteredPlugin>("autostart"); }
std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler) {
  return std::make_unique<GlobalShortcutPlugin>(std::move(handler));
}

}  // namespace shell
