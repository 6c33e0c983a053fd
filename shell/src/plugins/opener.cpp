#include "plugins/registered_plugin.hpp"
#include "shell/plugins.hpp"

namespace shell {

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<RegisteredPlugin>("opener"); }

}  // namespace shell
