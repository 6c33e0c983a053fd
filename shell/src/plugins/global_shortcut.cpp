// System-wide shortcuts: none at start; the application registers what it needs. Each one is
// grabbed through the backend's desktop and its presses and releases go to the one handler.

#include <future>
#include <map>
#include <mutex>

#include "plugins/registered_plugin.hpp"
#include "shell/backend.hpp"
#include "shell/desktop.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

class GlobalShortcutPlugin : public RegisteredPlugin, public GlobalShortcuts {
 public:
  explicit GlobalShortcutPlugin(ShortcutHandler handler)
      : RegisteredPlugin("global-shortcut"), handler_(std::move(handler)) {}

  ~GlobalShortcutPlugin() override {
    if (!desktop_) return;
    for (const auto& [id, shortcut] : registered_) desktop_->release_shortcut(shortcut);
  }

  Result<void> initialize(App& app) override {
    desktop_ = app.backend().desktop();
    weak_ = app.weak();
    return {};
  }

  Result<void> register_shortcut(App& app, const Shortcut& shortcut) override {
    // Grabs are the toolkit's business and happen on the main thread.
    if (!app.on_main_thread()) {
      std::promise<Result<void>> done;
      auto future = done.get_future();
      app.post_to_main([&] { done.set_value(register_shortcut(app, shortcut)); });
      return future.get();
    }
    if (!desktop_) return make_error("global shortcuts are not available without a desktop");
    if (registered_.count(shortcut.id))
      return make_error("the shortcut " + shortcut_text(shortcut) + " is already registered");
    auto grabbed = desktop_->grab_shortcut(shortcut, [this, shortcut](ShortcutState state) {
      auto core = weak_.lock();
      if (!core || !handler_) return;
      App app(core);
      handler_(app, shortcut, state);
    });
    if (!grabbed) return grabbed;
    registered_[shortcut.id] = shortcut;
    return {};
  }

  bool is_registered(const Shortcut& shortcut) const override { return registered_.count(shortcut.id) > 0; }

 private:
  ShortcutHandler handler_;
  Desktop* desktop_ = nullptr;
  std::weak_ptr<App::Core> weak_;
  std::map<std::uint32_t, Shortcut> registered_;  // main thread only
};

}  // namespace

std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler) {
  return std::make_unique<GlobalShortcutPlugin>(std::move(handler));
}

}  // namespace shell
