#include "plugins/registered_plugin.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

class SingleInstancePlugin : public RegisteredPlugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceHandler handler)
      : RegisteredPlugin("single-instance"), handler_(std::move(handler)) {}

 private:
  SecondInstanceHandler handler_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceHandler on_second_instance) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance));
}

}  // namespace shell
