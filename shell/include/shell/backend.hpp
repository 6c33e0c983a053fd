#pragma once
// What a toolkit must provide to the shell. The shell core calls these on the main thread only
// (except post, which is thread-safe); a backend calls its host on the main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/assets.hpp"

namespace shell {

class Desktop;

class BackendHost {
 public:
  virtual ~BackendHost() = default;
  /// A page posted `message`; `page_uri` is the address the window shows.
  virtual void on_page_message(const std::string& label, const std::string& page_uri, const std::string& message,
                               Responder::Sink sink) = 0;
  /// Returns true when the window should stay open.
  virtual bool on_close_requested(const std::string& label) = 0;
  virtual void on_window_destroyed(const std::string& label) = 0;
  virtual void on_window_focus(const std::string& label, bool focused) = 0;
  virtual void on_reopen() = 0;
  /// The window's page is being replaced or its web process died.
  virtual void on_page_reset(const std::string& /*label*/) {}
  virtual void on_page_loaded(const std::string& /*label*/) {}
  /// Sends an application event to one window's listeners.
  virtual void emit_to_window(const std::string& /*label*/, const std::string& /*event*/, const Json& /*payload*/) {}
  /// Opens a window the way the application would (with its page scripts).
  virtual Result<void> open_window(const WindowConfig& config) = 0;
  virtual Result<ServedAsset> serve(const std::string& path) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<void> start(const AppContext& context, BackendHost& host) = 0;
  virtual Result<void> create_window(const WindowConfig& config, const std::string& page_script) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::optional<WindowState> window_state(const std::string& label) const = 0;
  virtual void show_window(const std::string& label) = 0;
  virtual void hide_window(const std::string& label) = 0;
  virtual void focus_window(const std::string& label) = 0;
  virtual void unminimize_window(const std::string& label) = 0;
  virtual void center_window(const std::string& label) = 0;
  virtual void close_window(const std::string& label) = 0;
  virtual void begin_move_drag(const std::string& label) = 0;
  virtual void toggle_maximize(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  /// Delivers an application event to a page as data (never as script text).
  virtual void dispatch_event(const std::string& label, const std::string& event, const std::string& payload_json) = 0;
  virtual void post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
  /// Runs the loop; `on_ready` is called once when the loop is running. Returns the exit code.
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void quit(int code) = 0;
  /// Tray, key grabs, launch arguments and the like; none when the backend has no desktop.
  virtual Desktop* desktop() { return nullptr; }
};

}  // namespace shell
