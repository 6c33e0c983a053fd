#include "plugins/registered_plugin.hpp"
#include "shell/plugins.hpp"

namespace shell {

std::unique_ptr<Plugin> make_autostart_plugin(std::string) { return std::make_unique<RegisteredPlugin>("autostart"); }

}  // namespace shell
