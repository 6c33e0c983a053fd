#pragma once
// The application shell: windows with labels showing the embedded web application, the command
// bridge between their pages and native handlers, application events, managed state, the worker
// pool and the plugin registry. Toolkit work happens in a Backend (GTK or headless).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/context.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

class App;
class Backend;

enum class RunEvent { Ready, Reopen, ExitRequested };
// PageReset: the window's page is being replaced (a reload or navigation) or its web process died.
// PageLoaded: the window's page and its subresources have finished loading.
enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, PageReset, PageLoaded };

struct WindowEvent {
  WindowEventKind kind;
  // Set by a CloseRequested handler to keep the window (for example to hide it instead).
  bool prevent_close = false;
};

/// One reply for one call. Copies share the same call; only the first reply counts, and it may be
/// sent from any thread.
class Responder {
 public:
  using Sink = std::function<void(std::string reply_json)>;
  using Post = std::function<void(std::function<void()>)>;
  Responder(Sink sink, Post post_to_main);
  void resolve(const Json& value) const;
  /// Resolves with a value already written as JSON text (the caller vouches for its validity),
  /// so large results are not built as objects only to be written out again.
  void resolve_json_text(std::string_view value_json) const;
  void reject(std::string_view message) const;

 private:
  void send(std::string reply) const;
  struct State;
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;
  Json args;           // a JSON object of named arguments
  std::string window;  // label of the calling window
  Responder responder;
  std::uint64_t page_load = 0;  // which load of the window's page sent the call
};

// Argument decoding with the bridge's texts.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view problem);
std::string state_missing_text(std::string_view command, std::string_view field);

template <class T>
Result<T> argument(const Invoke& call, std::string_view key) {
  auto it = call.args.is_object() ? call.args.find(std::string(key)) : call.args.end();
  if (!call.args.is_object() || it == call.args.end()) return make_error(missing_key_text(call.command, key));
  try {
    return it->template get<T>();
  } catch (const std::exception& error) {
    return make_error(invalid_args_text(call.command, key, error.what()));
  }
}

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  /// Runs when the app is built, in registration order; an error fails the build.
  virtual Result<void> initialize(App&) { return {}; }
  /// Script added to every window's pages at document start (top frame, own origin only).
  virtual std::string page_script() const { return {}; }
  /// Handles "plugin:{name}|{command}" after the permission check; false means no such command.
  virtual bool handle(App&, std::string_view /*command*/, Invoke&, const std::optional<std::string>& /*scope*/) {
    return false;
  }
};

using InvokeHandler = std::function<bool(App&, Invoke&)>;
using SetupHandler = std::function<Result<void>(App&)>;
using WindowEventHandler = std::function<void(App&, const std::string& label, WindowEvent&)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;
using EventListener = std::function<void(const Json& payload)>;

struct WindowState {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  std::string title;
  int width = 0;
  int height = 0;
};

class App {
 public:
  const AppContext& context() const;

  // Windows. Safe from any thread: off the main thread the call is forwarded and awaited.
  Result<void> create_window(const WindowConfig& config);
  bool has_window(const std::string& label) const;
  std::optional<WindowState> window_state(const std::string& label) const;
  /// Whether the page that sent `call` is still the window's page: a reload, a dead web process or
  /// a closed window ends it, and its calls still queued should then do nothing. Safe from any thread.
  bool is_current_page(const Invoke& call) const;
  Result<void> show_window(const std::string& label);
  Result<void> hide_window(const std::string& label);
  Result<void> focus_window(const std::string& label);
  Result<void> unminimize_window(const std::string& label);
  Result<void> center_window(const std::string& label);
  Result<void> close_window(const std::string& label);

  // Application events: to native listeners and every page that listens.
  void emit(const std::string& event, const Json& payload);
  void emit_to(const std::string& label, const std::string& event, const Json& payload);
  void listen(const std::string& event, EventListener listener);

  // Threads.
  bool on_main_thread() const;
  void post_to_main(std::function<void()> task) const;
  void spawn(std::function<void()> task) const;  // on the worker pool
  /// Waits for the pool's queued and running tasks, and for their captures to be released; false
  /// if `timeout` passed first. The owner calls it before letting go of the app, so that the app
  /// ends on the owner's thread and not on a worker whose task held the last handle.
  bool wait_for_tasks(std::chrono::milliseconds timeout) const;

  // Managed state, one value per type.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    manage_erased(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(std::type_index(typeid(T))));
  }

  Plugin* plugin(std::string_view name) const;
  std::vector<std::string> plugin_names() const;  // in registration order
  Backend& backend() const;

  /// Ends the event loop; the process then exits with `code`.
  void exit(int code) const;

  /// Runs the event loop on this thread until exit; returns the exit code.
  int run_loop(RunEventHandler on_event);
  [[noreturn]] void run(RunEventHandler on_event);

  struct Core;
  explicit App(std::shared_ptr<Core> core);
  /// For threads and callbacks the app owns: holding this does not keep the app alive.
  std::weak_ptr<Core> weak() const { return core_; }

 private:
  void manage_erased(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_erased(std::type_index type) const;
  std::shared_ptr<Core> core_;
};

class AppBuilder {
 public:
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& worker_threads(unsigned count);
  /// Builds the app: starts the backend and initialises plugins in registration order.
  Result<App> build(AppContext context, std::unique_ptr<Backend> backend);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  SetupHandler setup_;
  WindowEventHandler window_event_handler_;
  unsigned worker_threads_ = 8;
};

/// Ends the process with `message` on standard error and status 101, the status of every
/// start-up failure.
[[noreturn]] void fatal(std::string_view message);

/// Called by `fatal` with its message before the process ends, e.g. to keep a crash report.
using FatalHook = void (*)(std::string_view message);
void set_fatal_hook(FatalHook hook);

}  // namespace shell
