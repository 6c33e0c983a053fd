// Opens web addresses in the user's default application, only those the grant's scope admits.
#include <gio/gio.h>

#include "plugins/registered_plugin.hpp"
#include "plugins/url_scope.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

// Links that leave the app (target "_blank", or Control/Shift held) go to the opener instead of
// the webview; the command applies the scope, so a refused address simply opens nothing.
constexpr const char* kLinkScript = R"JS((() => {
if (!window.__webshell) return;
const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
window.addEventListener("click", (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const path = typeof event.composedPath === "function" ? event.composedPath() : [];
  const link = path.find((node) => node instanceof Element && node.matches("a[href], area[href]"));
  if (!link) return;
  const base = document.querySelector("base[target]");
  const target = link.getAttribute("target") || (base ? base.getAttribute("target") : "");
  if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
  let url;
  try { url = new URL(link.href, document.baseURI); } catch { return; }
  if (!schemes.has(url.protocol)) return;
  event.preventDefault();
  window.__webshell.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
});
})();)JS";

// Tries GIO first and xdg-open second. Success from the second path means only that xdg-open was
// started; its exit status is not looked at.
Result<void> launch_default(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  // Kept for the final message: if xdg-open cannot be started either, the caller is told why GIO
  // failed, not why the spawn did.
  std::string reason = error ? error->message : "no application for the address";
  if (error) g_error_free(error);
  // No GIO handler: hand the address to xdg-open as one argument (never through a shell).
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  GError* spawn_error = nullptr;
  // The search-path flag finds xdg-open through PATH, and its output is discarded so it does not
  // mix with the program's own. No child handle is requested, so GLib reaps the process and
  // nothing has to wait for it here.
  if (g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, &spawn_error))
    return {};
  if (spawn_error) g_error_free(spawn_error);
  return make_error("Failed to open url " + url + ": " + reason);
}

// Holds the launch step as a replaceable function, so the argument and scope checks in `handle`
// run the same whichever launcher is plugged in.
class OpenerPlugin : public RegisteredPlugin {
 public:
  explicit OpenerPlugin(UrlLauncher launcher) : RegisteredPlugin("opener"), launcher_(std::move(launcher)) {}

  std::string page_script() const override { return kLinkScript; }

  // Each check answers the call and returns on its own, so the launcher is reached only after all
  // have passed and the responder is used exactly once per path.
  bool handle(App& app, std::string_view command, Invoke& call, const std::optional<std::string>& scope) override {
    if (command != "open_url") {
      call.responder.reject("Command " + call.command + " is not available in this build");
      return true;
    }
    auto url = argument<std::string>(call, "url");
    if (!url) {
      call.responder.reject(url.error());
      return true;
    }
    // Only the system default is offered: naming a program to run is not.
    if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null() &&
                                            !(with->is_string() && with->get<std::string>().empty())) {
      // A missing, null or empty `with` passes the test above and means the default application.
      // Any other value is refused, even one that is not a string, such as 3.
      call.responder.reject("Opening with a named program is not available in this build");
      return true;
    }
    // A call that arrives without a scope is refused before any pattern is looked up. This test
    // must stay ahead of launcher_, since launch_default does no checking of its own.
    if (!scope || !url_in_scope(url.value(), allowed(app, *scope))) {
      call.responder.reject("Not allowed to open url " + url.value());
      return true;
    }
    // Runs directly in the handler, not in a spawned task, so the answer is sent before `handle`
    // returns.
    if (auto opened = launcher_(url.value()); !opened) call.responder.reject(opened.error());
    else call.responder.resolve(nullptr);
    return true;
  }

 private:
  // Collects the patterns under permission_scopes[scope].allow. A missing entry or one of the
  // wrong shape yields an empty list, not an error. For example {"allow": ["a", 5]} yields just
  // "a", because items that are not strings are skipped.
  static std::vector<std::string> allowed(App& app, const std::string& scope) {
    std::vector<std::string> patterns;
    const Json& scopes = app.context().permission_scopes;
    auto entry = scopes.find(scope);
    if (entry == scopes.end() || !entry->is_object()) return patterns;
    auto allow = entry->find("allow");
    if (allow == entry->end() || !allow->is_array()) return patterns;
    for (const auto& pattern : *allow)
      if (pattern.is_string()) patterns.push_back(pattern.get<std::string>());
    return patterns;
  }

  UrlLauncher launcher_;
};

}  // namespace

// Production entry point: binds the real launcher. The overload below accepts any other one.
std::unique_ptr<Plugin> make_opener_plugin() { return make_opener_plugin(&launch_default); }

std::unique_ptr<Plugin> make_opener_plugin(UrlLauncher launcher) {
  return std::make_unique<OpenerPlugin>(std::move(launcher));
}

}  // namespace shell
