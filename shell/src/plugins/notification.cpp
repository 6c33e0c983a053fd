#include "plugins/registered_plugin.hpp"
#include "shell/plugins.hpp"

namespace shell {

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<RegisteredPlugin>("notification"); }

}  // namespace shell
