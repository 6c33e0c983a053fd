#include "plugins/registered_plugin.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

class GlobalShortcutPlugin : public RegisteredPlugin {
 public:
  explicit GlobalShortcutPlugin(ShortcutHandler handler)
      : RegisteredPlugin("global-shortcut"), handler_(std::move(handler)) {}

 private:
  ShortcutHandler handler_;
};

}  // namespace

std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler) {
  return std::make_unique<GlobalShortcutPlugin>(std::move(handler));
}

}  // namespace shell
