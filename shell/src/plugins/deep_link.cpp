// URLs of the application's own schemes: those this process was launched with (answered by
// get_current) and those a later launch hands over (emitted as "deep-link://new-url").

#include <cstdio>

#include "plugins/registered_plugin.hpp"
#include "shell/backend.hpp"
#include "shell/desktop.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

constexpr const char* kNewUrlEvent = "deep-link://new-url";

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::vector<std::string> configured_schemes(const AppContext& context) {
  std::vector<std::string> schemes;
  const Json& settings = context.plugin_settings;
  if (!settings.is_object() || !settings.contains("deep-link")) return schemes;
  const Json& plugin = settings["deep-link"];
  if (!plugin.is_object() || !plugin.contains("desktop") || !plugin["desktop"].is_object()) return schemes;
  const Json& list = plugin["desktop"].value("schemes", Json::array());
  if (!list.is_array()) return schemes;
  for (const auto& scheme : list)
    if (scheme.is_string() && !scheme.get<std::string>().empty()) schemes.push_back(lower(scheme.get<std::string>()));
  return schemes;
}

class DeepLinkPlugin : public RegisteredPlugin, public SecondLaunchObserver {
 public:
  DeepLinkPlugin() : RegisteredPlugin("deep-link") {}

  Result<void> initialize(App& app) override {
    schemes_ = configured_schemes(app.context());
    Desktop* desktop = app.backend().desktop();
    if (!desktop || schemes_.empty()) return {};
    launch_urls_ = own_urls(desktop->launch_arguments());
    // Without the registration links still work from a running instance's own launches, so a
    // failure here is worth a line, not a failed start.
    if (auto registered = desktop->register_url_schemes(app.context().identity, schemes_); !registered)
      std::fprintf(stderr, "deep link: could not register the URL schemes: %s\n", registered.error().c_str());
    return {};
  }

  bool handle(App&, std::string_view command, Invoke& call, const std::optional<std::string>&) override {
    if (command != "get_current") return false;
    if (launch_urls_.empty()) call.responder.resolve(nullptr); else call.responder.resolve(launch_urls_);
    return true;
  }

  void on_second_launch(App& app, const std::vector<std::string>& args) override {
    std::vector<std::string> urls = own_urls(args);
    if (!urls.empty()) app.emit(kNewUrlEvent, urls);
  }

 private:
  // Only URLs of the configured schemes reach the application.
  std::vector<std::string> own_urls(const std::vector<std::string>& args) const {
    std::vector<std::string> urls;
    for (const auto& arg : args) {
      std::size_t colon = arg.find(':');
      if (colon == std::string::npos || colon == 0) continue;
      std::string scheme = lower(arg.substr(0, colon));
      for (const auto& own : schemes_)
        if (scheme == own) urls.push_back(arg);
    }
    return urls;
  }

  std::vector<std::string> schemes_;
  std::vector<std::string> launch_urls_;
};

}  // namespace

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace shell
