/*
 * Connects a windowing backend, the pages it shows and the native code that answers their
 * commands. A page message is parsed, checked for token and origin, then routed to the
 * application's handler, a plugin or a built-in group; the answer travels back through a one-shot
 * responder that posts to the main thread. App handles share one core. Work on windows and
 * listeners is moved to the main thread, while managed state and page counts have their own locks.
 * The builder fills the core before starting the backend, and the configured windows are created
 * once the loop reports ready.
 */
#include "shell/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "bridge_script.hpp"
#include "builtin_commands.hpp"
#include "page_message.hpp"
#include "random_text.hpp"
#include "shell/backend.hpp"
#include "shell/permissions.hpp"
#include "shell/worker_pool.hpp"

namespace shell {

// ---------------------------------------------------------------------------------------------
// Responder

struct Responder::State {
  Sink sink;
  Post post;
  // Copies of a responder share this flag through the state, so a call is answered once however
  // many copies were handed out.
  std::atomic<bool> replied{false};
};

Responder::Responder(Sink sink, Post post_to_main) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->post = std::move(post_to_main);
}

void Responder::send(std::string reply) const {
  // The exchange returns the previous value, so when two threads reply at once exactly one passes;
  // later replies are dropped silently.
  if (state_->replied.exchange(true)) return;
  // The posted task holds its own reference to the state, so the sink still exists when the main
  // thread gets to it, even if every responder is gone by then.
  auto state = state_;
  state->post([state, reply = std::move(reply)]() mutable { state->sink(std::move(reply)); });
}

void Responder::resolve(const Json& value) const {
  // Invalid UTF-8 inside the value is replaced instead of making the dump throw. The key "ok"
  // comes first whether the JSON type sorts its keys or keeps them in insertion order.
  send(Json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The text is spliced in without being parsed, which spares large values a parse and a dump, so
// the caller must pass one complete JSON value. For example, [1] becomes {"ok":true,"value":[1]}.
// The wrapper is 20 characters, so the 24 reserved on top of the value avoid a second allocation.
void Responder::resolve_json_text(std::string_view value_json) const {
  std::string reply;
  reply.reserve(value_json.size() + 24);
  reply += "{\"ok\":true,\"value\":";
  reply += value_json;
  reply += '}';
  send(std::move(reply));
}

void Responder::reject(std::string_view message) const {
  // Written by hand so that every reply begins with "ok", by which the bridge script knows it.
  send("{\"ok\":false,\"error\":" + Json(std::string(message)).dump(-1, ' ', false, Json::error_handler_t::replace) +
       "}");
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view problem) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(problem);
}

std::string state_missing_text(std::string_view command, std::string_view field) {
  return "state not managed for field `" + std::string(field) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

namespace {
std::atomic<FatalHook> fatal_hook{nullptr};
}  // namespace

void set_fatal_hook(FatalHook hook) { fatal_hook.store(hook); }

[[noreturn]] void fatal(std::string_view message) {
  // The hook runs first, while the process is still intact; if it returns, the message is printed
  // and the process ends all the same.
  if (FatalHook hook = fatal_hook.load()) hook(message);
  // A string_view need not end in a null byte, so its length is passed along.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers and need not flush streams, hence the explicit
  // flush before it.
  std::_Exit(101);
}

// ---------------------------------------------------------------------------------------------
// Core

namespace {

std::string bridge_token() {
#ifdef WEBSHELL_TEST_HOOKS
  // Lets tests present the token the way only the shell's own script can.
  if (const char* fixed = std::getenv("WEBSHELL_TEST_BRIDGE_TOKEN"); fixed && *fixed) return fixed;
#endif
  return random_hex(16);
}

}  // namespace

// Implements both host interfaces, so the backend and the built-in commands call back into the
// same object that owns the handlers, plugins and state.
struct App::Core : BackendHost, BuiltinHost {
  AppContext context;
  std::unique_ptr<Backend> backend;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupHandler setup;
  WindowEventHandler window_event_handler;
  RunEventHandler run_event_handler;
  // Members are destroyed in reverse order, so the pool goes before the plugins and the backend
  // declared above it, which its tasks may use.
  std::unique_ptr<WorkerPool> workers;
  // Drawn once per core: each page script built here carries this same value, and on_page_message
  // compares against it.
  std::string token = bridge_token();
  // Weak, because a shared pointer to itself would keep the core alive forever. app() locks it to
  // make a handle.
  std::weak_ptr<Core> self;

  mutable std::mutex state_mutex;
  // Holds one value per type. A shared_ptr<void> made from a typed shared pointer still destroys
  // the value as its real type.
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  // Counts the ends of each window's pages; read by workers, so behind its own lock.
  mutable std::mutex page_loads_mutex;
  std::unordered_map<std::string, std::uint64_t> page_loads;

  // A window that has not ended a page yet has no entry and reads as 0; the lookup does not add
  // one.
  std::uint64_t page_load(const std::string& label) const {
    std::lock_guard lock(page_loads_mutex);
    auto found = page_loads.find(label);
    return found == page_loads.end() ? 0 : found->second;
  }
  void end_page(const std::string& label) {
    std::lock_guard lock(page_loads_mutex);
    ++page_loads[label];
  }

  // Main thread only.
  std::map<std::string, std::vector<EventListener>> native_listeners;
  std::map<std::string, std::set<std::string>> page_listeners;  // event -> labels

  App app() { return App(self.lock()); }

  // Plugin scripts come after the bridge, so that what it defines on the window is already there
  // for them.
  std::string page_script(const std::string& label) const {
    std::string script = bridge_script(label, token);
    for (const auto& plugin : plugins) {
      std::string extra = plugin->page_script();
      if (!extra.empty()) script += "\n" + extra;
    }
    return script;
  }

  // The checks run in a fixed order: message shape, then trust, then arguments. An untrusted page
  // therefore gets the same refusal whatever its arguments look like. The responder is made first
  // so that each early return can still answer.
  void on_page_message(const std::string& label, const std::string& page_uri, const std::string& message,
                       Responder::Sink sink) override {
    Responder responder(std::move(sink), [this](std::function<void()> task) { backend->post(std::move(task)); });
    PageMessage page_message = parse_page_message(message);
    Json& parsed = page_message.value;
    const auto& repeated = page_message.repeated_key;
    // A key repeated inside the arguments, with a path such as args then id, is held back until
    // the page has passed the trust check and is then reported by name. A repeat anywhere else,
    // such as a second cmd, spoils the whole message at once.
    const bool repeated_in_args = repeated && repeated->size() >= 2 && repeated->front() == "args";
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string() ||
        (repeated && !repeated_in_args)) {
      responder.reject("invalid command message");
      return;
    }
    // Missing arguments become an empty object. The window's page count is stored with the call,
    // so is_current_page can later tell whether the page that asked is still showing.
    Invoke call{parsed["cmd"].get<std::string>(), parsed.value("args", Json::object()), label, responder,
                page_load(label)};
    // Only the script the shell injected into its own pages knows the token; a page of any other
    // origin is refused every command, the application's own included.
    const auto token_it = parsed.find("token");
    // Both the token and the page address must match. A token that is missing or not a string
    // counts as a mismatch.
    const bool trusted = token_it != parsed.end() && token_it->is_string() && *token_it == token &&
                         is_app_page(context, page_uri);
    if (!trusted) {
      responder.reject(acl_refusal(call.command));
      return;
    }
    // The value is taken as sent, so an array or null can get this far; past this point handlers
    // may look up keys without testing the type.
    if (!call.args.is_object()) {
      responder.reject(invalid_args_text(call.command, "args", "expected a JSON object"));
      return;
    }
    if (repeated_in_args) {
      responder.reject(repeated_key_text(call.command, *repeated));
      return;
    }
    App handle = app();
    // Names with this prefix go to plugins and built-in groups only; the application's handler
    // does not see them.
    if (call.command.starts_with("plugin:")) {
      route_plugin_call(handle, call);
      return;
    }
    if (!invoke_handler || !invoke_handler(handle, call))
      responder.reject("Command " + call.command + " not found");
  }

  void route_plugin_call(App& handle, Invoke& call) {
    // The prefix is 7 characters long. From plugin:event|listen this leaves event|listen, which
    // the first bar splits into the group "event" and the command "listen".
    std::string_view rest = std::string_view(call.command).substr(7);
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
      call.responder.reject("Command " + call.command + " not found");
      return;
    }
    std::string plugin_name(rest.substr(0, bar));
    std::string command(rest.substr(bar + 1));
    // A registered plugin takes precedence over a built-in group of the same name.
    Plugin* plugin = find_plugin(plugin_name);
    const bool builtin = is_builtin_group(plugin_name);
    if (!plugin && !builtin) {
      call.responder.reject("plugin " + plugin_name + " not found");
      return;
    }
    // Permission is looked up under the full command text, prefix included, and for the window
    // that made the call. It must be settled before either kind of handler runs.
    PermissionDecision decision = check_permission(context.permissions, call.command, call.window, true);
    if (!decision.allowed) {
      call.responder.reject(acl_refusal(call.command));
      return;
    }
    // A plugin also receives the scope that came with the decision. A false result means the
    // command is unknown, and the refusal is then sent here.
    bool handled = plugin ? plugin->handle(handle, command, call, decision.scope)
                          : handle_builtin(*this, handle, plugin_name, command, call);
    if (!handled) call.responder.reject("Command " + call.command + " not found");
  }

  // Searches in order of registration, so of two plugins with the same name the earlier one is
  // found.
  Plugin* find_plugin(std::string_view name) const {
    for (const auto& plugin : plugins)
      if (plugin->name() == name) return plugin.get();
    return nullptr;
  }

  bool on_close_requested(const std::string& label) override {
    // The handler works on this event object; whatever prevent_close holds afterwards is the
    // answer to the backend. With no handler the event's default stands.
    WindowEvent event{WindowEventKind::CloseRequested};
    if (window_event_handler) {
      App handle = app();
      window_event_handler(handle, label, event);
    }
    return event.prevent_close;
  }

  // Events that only inform the application's handler; a close request, which it may refuse, is apart.
  void notify_window(const std::string& label, WindowEventKind kind) {
    if (!window_event_handler) return;
    WindowEvent event{kind};
    App handle = app();
    window_event_handler(handle, label, event);
  }

  void on_window_destroyed(const std::string& label) override {
    // The page count and the listener sets are updated before the handler is told, so a handler
    // that emits an event no longer reaches the window that is gone.
    end_page(label);
    for (auto& [event, labels] : page_listeners) labels.erase(label);
    notify_window(label, WindowEventKind::Destroyed);
  }

  void on_window_focus(const std::string& label, bool focused) override {
    notify_window(label, focused ? WindowEventKind::Focused : WindowEventKind::Unfocused);
  }

  Result<void> open_window(const WindowConfig& config) override { return app().create_window(config); }

  void emit_to_window(const std::string& label, const std::string& event, const Json& payload) override {
    deliver(event, payload, label);
  }

  // Only the page count changes; the window's listener entries stay. The bridge's dispatch
  // function ignores an event for which the new page has no handler.
  void on_page_reset(const std::string& label) override {
    end_page(label);
    notify_window(label, WindowEventKind::PageReset);
  }

  void on_page_loaded(const std::string& label) override {
    notify_window(label, WindowEventKind::PageLoaded);
  }

  void on_reopen() override {
    if (run_event_handler) {
      App handle = app();
      run_event_handler(handle, RunEvent::Reopen);
    }
  }

  Result<ServedAsset> serve(const std::string& path) override { return serve_asset(context, path); }

  // Labels are kept in a set, so a page that listens twice is recorded once and a single unlisten
  // removes it. Unlistening from an event nobody has used does nothing.
  void set_page_listener(const std::string& event, const std::string& label, bool listening) override {
    if (listening)
      page_listeners[event].insert(label);
    else if (auto it = page_listeners.find(event); it != page_listeners.end())
      it->second.erase(label);
  }

  // The order matters: windows first, then the setup hook, which can therefore find them by label,
  // then the Ready event. A failure in either of the first two steps ends the process.
  void on_ready() {
    App handle = app();
    for (const auto& window : context.windows) {
      // A window configured with create off is left for the application to open later.
      if (!window.create) continue;
      if (auto created = handle.create_window(window); !created) fatal("Failed to setup app: " + created.error());
    }
    // The compiled asset table needs no set-up step.
    if (setup) {
      if (auto done = setup(handle); !done)
        fatal("Failed to setup app: error encountered during setup hook: " + done.error());
    }
    if (run_event_handler) run_event_handler(handle, RunEvent::Ready);
  }

  // Without a label the event goes to native listeners and to each page listening for it; with
  // one, only to that window, and only if it listens. Must run on the main thread, which owns both
  // listener maps.
  void deliver(const std::string& event, const Json& payload, const std::optional<std::string>& only_label) {
    if (!only_label) {
      auto native = native_listeners.find(event);
      if (native != native_listeners.end())
        for (const auto& listener : native->second) listener(payload);
    }
    auto pages = page_listeners.find(event);
    if (pages == page_listeners.end()) return;
    // The payload is turned into text once, and the same text serves each window.
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Iterates over a copy of the labels, because dispatching may lead to calls that change the
    // set and would invalidate its iterators.
    for (const auto& label : std::vector<std::string>(pages->second.begin(), pages->second.end()))
      if (!only_label || *only_label == label) backend->dispatch_event(label, event, text);
  }
};

// ---------------------------------------------------------------------------------------------
// App

App::App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

const AppContext& App::context() const { return core_->context; }
Backend& App::backend() const { return *core_->backend; }
bool App::on_main_thread() const { return core_->backend->is_main_thread(); }
void App::post_to_main(std::function<void()> task) const { core_->backend->post(std::move(task)); }
void App::spawn(std::function<void()> task) const { core_->workers->submit(std::move(task)); }
bool App::wait_for_tasks(std::chrono::milliseconds timeout) const { return core_->workers->wait_idle(timeout); }
Plugin* App::plugin(std::string_view name) const { return core_->find_plugin(name); }
std::vector<std::string> App::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& plugin : core_->plugins) names.push_back(plugin->name());
  return names;
}
// The quit is posted, so a worker may ask for it too. The task's copy of the core keeps the
// backend alive until then.
void App::exit(int code) const {
  auto core = core_;
  core->backend->post([core, code] { core->backend->quit(code); });
}

namespace {

// Runs `work` on the main thread and waits for its result when called from elsewhere.
template <class F>
auto on_main(const App& app, F work) -> decltype(work()) {
  // Posting from the main thread and then waiting would block the very thread that has to run the
  // task.
  if (app.on_main_thread()) return work();
  using R = decltype(work());
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  app.post_to_main([promise, work]() mutable {
    if constexpr (std::is_void_v<R>) {
      work();
      promise->set_value();
    } else {
      promise->set_value(work());
    }
  });
  // Blocks until the main loop has run the task, so a call from another thread needs a loop that
  // is running.
  return future.get();
}

Result<void> missing_window(const std::string& label) { return make_error("window not found: " + label); }

}  // namespace

Result<void> App::create_window(const WindowConfig& config) {
  auto core = core_;
  // The label test and the creation happen in one main-thread task, so two threads asking for the
  // same label cannot both pass the test.
  return on_main(*this, [core, config]() -> Result<void> {
    if (core->backend->has_window(config.label))
      return make_error("a window with label `" + config.label + "` already exists");
    return core->backend->create_window(config, core->page_script(config.label));
  });
}

// Lets slow work notice that its page has gone. A call made on a window's first page carries 0;
// after a reload the count is 1, the two differ and the result is false.
bool App::is_current_page(const Invoke& call) const { return core_->page_load(call.window) == call.page_load; }

bool App::has_window(const std::string& label) const {
  auto core = core_;
  return on_main(*this, [core, label] { return core->backend->has_window(label); });
}

std::optional<WindowState> App::window_state(const std::string& label) const {
  auto core = core_;
  return on_main(*this, [core, label] { return core->backend->window_state(label); });
}

// Each generated method tests for the window and acts on it within one main-thread task, so no
// other task can close it in between. An unknown label returns an error and the backend is not
// called.
#define SHELL_WINDOW_OP(method, backend_call)                                      \
  Result<void> App::method(const std::string& label) {                             \
    auto core = core_;                                                             \
    return on_main(*this, [core, label]() -> Result<void> {                        \
      if (!core->backend->has_window(label)) return missing_window(label);         \
      core->backend->backend_call(label);                                          \
      return {};                                                                   \
    });                                                                            \
  }
SHELL_WINDOW_OP(show_window, show_window)
SHELL_WINDOW_OP(hide_window, hide_window)
SHELL_WINDOW_OP(focus_window, focus_window)
SHELL_WINDOW_OP(unminimize_window, unminimize_window)
SHELL_WINDOW_OP(center_window, center_window)
SHELL_WINDOW_OP(close_window, close_window)
#undef SHELL_WINDOW_OP

void App::emit(const std::string& event, const Json& payload) {
  auto core = core_;
  // Everything is copied into the task because off the main thread the caller does not wait for
  // it. On the main thread the listeners have run before this returns.
  auto task = [core, event, payload] { core->deliver(event, payload, std::nullopt); };
  if (on_main_thread()) task(); else post_to_main(task);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  auto core = core_;
  // Passing the label makes deliver skip the native listeners.
  auto task = [core, label, event, payload] { core->deliver(event, payload, label); };
  if (on_main_thread()) task(); else post_to_main(task);
}

void App::listen(const std::string& event, EventListener listener) {
  auto core = core_;
  // Waits for the main thread, so once this returns the listener receives later events. The lambda
  // is mutable so that the listener can be moved out of it.
  on_main(*this, [core, event, listener = std::move(listener)]() mutable {
    core->native_listeners[event].push_back(std::move(listener));
  });
}

void App::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(core_->state_mutex);
  // A second value of the same type replaces the first; code that still holds the old pointer
  // keeps the old value alive.
  core_->states[type] = std::move(value);
}

// The pointer is copied under the lock, so the caller's value outlives a later replacement. Null
// means nothing of this type is managed.
std::shared_ptr<void> App::state_erased(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

int App::run_loop(RunEventHandler on_event) {
  // Must be stored before the loop starts, because on_ready reads it.
  core_->run_event_handler = std::move(on_event);
  auto core = core_;
  return core_->backend->run([core] { core->on_ready(); });
}

void App::run(RunEventHandler on_event) {
  int code = run_loop(std::move(on_event));
  std::fflush(nullptr);
  // Does not return. std::exit does not unwind the stack, so local objects of the callers are not
  // destroyed.
  std::exit(code);
}

// ---------------------------------------------------------------------------------------------
// Builder

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHandler handler) {
  setup_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::worker_threads(unsigned count) {
  worker_threads_ = count;
  return *this;
}

Result<App> AppBuilder::build(AppContext context, std::unique_ptr<Backend> backend) {
  auto core = std::make_shared<App::Core>();
  // Must be set before the backend starts, since its callbacks may need app(), which locks this
  // pointer.
  core->self = core;
  core->context = std::move(context);
  core->backend = std::move(backend);
  // Plugins and handlers are moved out, so a builder serves for one build.
  core->plugins = std::move(plugins_);
  core->invoke_handler = std::move(invoke_handler_);
  core->setup = std::move(setup_);
  core->window_event_handler = std::move(window_event_handler_);
  // A count of 0 becomes 1, as a pool without threads would never run a spawned task.
  core->workers = std::make_unique<WorkerPool>(worker_threads_ < 1 ? 1 : worker_threads_);
  if (auto started = core->backend->start(core->context, *core); !started) return Error{started.error()};
  App app(core);
  // Plugins initialize in order of registration, once the backend has started and the pool exists.
  // The first failure ends the build and names the plugin.
  for (const auto& plugin : core->plugins)
    if (auto initialized = plugin->initialize(app); !initialized)
      return make_error("plugin " + plugin->name() + " failed to initialize: " + initialized.error());
  return app;
}

}  // namespace shell
