#include "plugins/registered_plugin.hpp"
#include "shell/plugins.hpp"

namespace shell {

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<RegisteredPlugin>("deep-link"); }

}  // namespace shell
