/*
 * Answers page commands for the groups the shell itself provides: application details, events and
 * window control, with the other known groups refused as not available. A handler that returns
 * true has already answered the call; false means the command is unknown and leaves the refusal to
 * the caller. Permission is not tested here, since route_plugin_call settles it first.
 */
#include "builtin_commands.hpp"

#include <array>

#include "shell/backend.hpp"

namespace shell {

namespace {

// A group has to be listed here to count as built in; otherwise the page is told that the plugin
// was not found. Listed groups without a branch in handle_builtin get the "not available" answer.
constexpr std::array<std::string_view, 9> kGroups{"app", "event", "image", "menu", "path",
                                                  "resources", "tray", "webview", "window"};

// Commands a window may be granted but that this program does not offer.
void not_available(Invoke& call) { call.responder.reject("Command " + call.command + " is not available in this build"); }

bool handle_app(App& app, std::string_view command, Invoke& call) {
  const Identity& identity = app.context().identity;
  if (command == "version") call.responder.resolve(identity.version);
  else if (command == "name") call.responder.resolve(identity.product_name);
  else if (command == "identifier") call.responder.resolve(identity.identifier);
  else if (command == "shell_version") call.responder.resolve(kShellVersion);
  else if (command == "supports_multiple_windows") call.responder.resolve(true);
  else if (command == "bundle_type") call.responder.resolve(nullptr);
  else if (command == "register_listener" || command == "remove_listener") not_available(call);
  else return false;
  return true;
}

bool handle_event(BuiltinHost& host, App& app, std::string_view command, Invoke& call) {
  // Each command of this group needs an event name, so it is read before the command is looked at;
  // an unknown command without one is rejected for the argument.
  auto event = argument<std::string>(call, "event");
  if (!event) {
    call.responder.reject(event.error());
    return true;
  }
  if (command == "listen" || command == "unlisten") {
    // The listener is recorded for the calling window, so a page cannot subscribe another one.
    // This happens before the reply is sent, which is why the bridge script puts its handler in
    // place first.
    host.set_page_listener(event.value(), call.window, command == "listen");
    call.responder.resolve(nullptr);
    return true;
  }
  // A missing payload is sent as null.
  Json payload = call.args.contains("payload") ? call.args["payload"] : Json();
  if (command == "emit") {
    app.emit(event.value(), payload);
  } else if (command == "emit_to") {
    // The target is a window label, and native listeners do not hear an event sent this way.
    auto target = argument<std::string>(call, "target");
    if (!target) {
      call.responder.reject(target.error());
      return true;
    }
    app.emit_to(target.value(), event.value(), payload);
  } else {
    return false;
  }
  call.responder.resolve(nullptr);
  return true;
}

bool handle_window(App& app, std::string_view command, Invoke& call) {
  // A window command acts on the calling window unless another label is named.
  std::string label = call.window;
  // A label that is not a string is ignored, and the calling window is used.
  if (auto it = call.args.find("label"); it != call.args.end() && it->is_string()) label = it->get<std::string>();
  // Turns the outcome of a window operation into a null value or its error text.
  auto reply = [&](Result<void> done) {
    if (done) call.responder.resolve(nullptr); else call.responder.reject(done.error());
  };
  if (command == "show") reply(app.show_window(label));
  else if (command == "hide") reply(app.hide_window(label));
  else if (command == "close") reply(app.close_window(label));
  else if (command == "set_focus") reply(app.focus_window(label));
  else if (command == "start_dragging") {
    // reply returns nothing, so the comma supplies the true that marks the call as answered. The
    // existence test is made here because the drag goes straight to the backend, without the check
    // that App's own window methods make.
    if (!app.has_window(label)) return reply(make_error("window not found: " + label)), true;
    app.backend().begin_move_drag(label);
    call.responder.resolve(nullptr);
  } else if (command == "internal_toggle_maximize") {
    if (!app.has_window(label)) return reply(make_error("window not found: " + label)), true;
    app.backend().toggle_maximize(label);
    call.responder.resolve(nullptr);
  } else if (command == "is_visible" || command == "is_focused" || command == "is_minimized" || command == "title" ||
             command == "inner_size") {
    // One snapshot serves all five queries; it is empty when no window has this label.
    auto state = app.window_state(label);
    if (!state) return reply(make_error("window not found: " + label)), true;
    if (command == "is_visible") call.responder.resolve(state->visible);
    else if (command == "is_focused") call.responder.resolve(state->focused);
    else if (command == "is_minimized") call.responder.resolve(state->minimized);
    else if (command == "title") call.responder.resolve(state->title);
    else call.responder.resolve(Json{{"width", state->width}, {"height", state->height}});
  } else if (command == "get_all_windows") {
    call.responder.resolve(app.backend().window_labels());
  } else {
    // Unknown window commands are answered here as well, so this handler always returns true.
    not_available(call);
  }
  return true;
}

}  // namespace

bool is_builtin_group(std::string_view group) {
  for (auto name : kGroups)
    if (name == group) return true;
  return false;
}

// Returns false only for an unknown app or event command, which the caller then reports as not
// found.
bool handle_builtin(BuiltinHost& host, App& app, std::string_view group, std::string_view command, Invoke& call) {
  if (group == "app") return handle_app(app, command, call);
  if (group == "event") return handle_event(host, app, command, call);
  if (group == "window") return handle_window(app, command, call);
  not_available(call);
  return true;
}

}  // namespace shell
