// Notifications: the page's Notification interface is replaced by one that asks this plugin,
// which shows them through the desktop's freedesktop notification service on the session bus.
#include <gio/gio.h>

#include <cctype>

#include "plugins/registered_plugin.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
// Upper bound in milliseconds on each of the two D-Bus calls below, so a service that hangs costs
// the waiting task at most five seconds per call.
constexpr int kCallTimeoutMs = 5000;

// Page side of the plugin. It keeps its own copy of the permission, which starts as "default" and
// changes only on an answer from is_permission_granted or request_permission; any
// request_permission answer other than "granted" or "default", including a failed call, is stored
// as "denied". The constructor returns before show or error fires, so a page can still attach its
// handlers after `new Notification(...)`. Only title and body cross to the plugin; the other
// options stay on the page object. Without window.__webshell the script leaves the page untouched.
constexpr const char* kPageScript = R"JS((() => {
if (!window.__webshell) return;
const invoke = window.__webshell.invoke;
let permission = "default";
// The service's presence decides; until it answers the permission reads as undecided.
invoke("plugin:notification|is_permission_granted", {}).then((granted) => { if (granted) permission = "granted"; }, () => {});
class Notification extends EventTarget {
  constructor(title, options = {}) {
    super();
    if (arguments.length === 0) throw new TypeError("Failed to construct 'Notification': 1 argument required.");
    this.title = String(title);
    this.body = options.body === undefined ? "" : String(options.body);
    this.tag = options.tag === undefined ? "" : String(options.tag);
    this.icon = options.icon === undefined ? "" : String(options.icon);
    this.data = options.data === undefined ? null : options.data;
    this.onshow = null;
    this.onerror = null;
    this.onclick = null;
    this.onclose = null;
    const fire = (type) => {
      const event = new Event(type);
      const handler = this["on" + type];
      if (typeof handler === "function") handler.call(this, event);
      this.dispatchEvent(event);
    };
    if (permission !== "granted") {
      queueMicrotask(() => fire("error"));
      return;
    }
    invoke("plugin:notification|notify", { options: { title: this.title, body: this.body } })
      .then(() => fire("show"), () => fire("error"));
  }
  close() {}
  static get permission() { return permission; }
  static async requestPermission(callback) {
    let answer;
    try { answer = await invoke("plugin:notification|request_permission", {}); } catch { answer = "denied"; }
    permission = answer === "granted" ? "granted" : answer === "default" ? "default" : "denied";
    if (typeof callback === "function") callback(permission);
    return permission;
  }
  static get maxActions() { return 0; }
}
Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
})();)JS";

// Returns a reference the caller must drop with g_object_unref, or null with the reason in
// `problem`. On success `problem` is left as it was.
GDBusConnection* session_bus(std::string& problem) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);  // shared, cached by GIO
  if (!bus) {
    problem = error ? error->message : "no session bus";
    if (error) g_error_free(error);
  }
  return bus;
}

// The service answers (or is started by the bus) when notifications can be shown.
bool service_available() {
  std::string problem;
  GDBusConnection* bus = session_bus(problem);
  if (!bus) return false;
  GError* error = nullptr;
  // Any reply of the expected type counts as a yes; its four strings are never read. A timeout, a
  // missing service or a reply of another type all give a null reply and so a no.
  GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, kObjectPath, kBusName, "GetServerInformation", nullptr,
                                                G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, &error);
  // The reply does not depend on this reference, so it can go before the outcome is examined,
  // which covers every return path below.
  g_object_unref(bus);
  if (error) g_error_free(error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// Blocks until the service replies or the timeout passes, so it must run off the handler, as
// `handle` arranges. The 0 in the call means no earlier notification is replaced, and -1 leaves
// the display time to the service. Returns the id the service assigned.
Result<std::uint32_t> show(const std::string& app_name, const std::string& title, const std::string& body) {
  std::string problem;
  GDBusConnection* bus = session_bus(problem);
  if (!bus) return make_error("notifications are unavailable: " + problem);
  // Both builders stay empty, but the signature still demands an array for each. g_variant_new
  // consumes them, so they need no clearing, and they are set up only after the bus check so that
  // the early return has nothing to release.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GError* error = nullptr;
  // Texts go to the service as typed values; it treats the body as plain or lightly marked-up
  // text, never as anything it would run.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kBusName, kObjectPath, kBusName, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(), body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    // Copy the text before the GError that owns it is freed.
    std::string message = error ? error->message : "no reply";
    if (error) g_error_free(error);
    return make_error("failed to show the notification: " + message);
  }
  std::uint32_t id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

// GVariant strings must be valid UTF-8; anything else is replaced rather than refused.
std::string valid_utf8(const std::string& text) {
  // The explicit size makes a NUL inside the text count as invalid, so it is replaced like any
  // other bad byte instead of cutting the text short. The result is a new GLib allocation and must
  // be released with g_free.
  gchar* fixed = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

class NotificationPlugin : public RegisteredPlugin {
 public:
  NotificationPlugin() : RegisteredPlugin("notification") {}

  std::string page_script() const override { return kPageScript; }

  // Arguments are checked here at once, while everything that talks to the bus is passed to
  // app.spawn because those calls block. The tasks capture copies of the responder and the
  // strings, never `call` or `app`, which are only borrowed for this call.
  bool handle(App& app, std::string_view command, Invoke& call, const std::optional<std::string>&) override {
    Responder responder = call.responder;
    if (command == "is_permission_granted") {
      // Answers with a boolean, whereas the next branch answers with the words the page script
      // compares against. A false here leaves the page at "default", so it can still ask.
      app.spawn([responder] { responder.resolve(service_available()); });
    } else if (command == "request_permission" || command == "permission_state") {
      app.spawn([responder] { responder.resolve(service_available() ? "granted" : "denied"); });
    } else if (command == "notify") {
      auto options = argument<Json>(call, "options");
      if (!options) {
        responder.reject(options.error());
        return true;
      }
      const Json& given = options.value();
      // The order matters: contains and the constant lookup are reached only once `given` is known
      // to be an object that has the key.
      if (!given.is_object() || !given.contains("title") || !given["title"].is_string()) {
        responder.reject(invalid_args_text(call.command, "options", "a notification needs a title"));
        return true;
      }
      std::string title = valid_utf8(given["title"].get<std::string>());
      // The body is optional: a missing one, or one that is not a string, becomes empty text and
      // the notification is still shown.
      std::string body = given.contains("body") && given["body"].is_string() ? valid_utf8(given["body"].get<std::string>()) : "";
      std::string app_name = app.context().identity.product_name;
      app.spawn([responder, app_name, title, body] {
        auto shown = show(app_name, title, body);
        // The id from `show` is dropped; the page learns only success or failure, which its script
        // turns into a show or an error event.
        if (shown) responder.resolve(nullptr); else responder.reject(shown.error());
      });
    } else {
      responder.reject("Command " + call.command + " is not available in this build");
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell
