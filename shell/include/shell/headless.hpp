#pragma once
// A backend without a toolkit: windows are records and page calls are injected by the caller.
// The thread that calls run() or pump() is the main thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/backend.hpp"
#include "shell/headless_desktop.hpp"

namespace shell {

class HeadlessBackend : public Backend {
 public:
  struct WindowRecord {
    WindowConfig config;
    WindowState state;
    std::string page_script;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> events;  // (event, payload JSON) delivered
  };

  Result<void> start(const AppContext& context, BackendHost& host) override;
  Result<void> create_window(const WindowConfig& config, const std::string& page_script) override;
  bool has_window(const std::string& label) const override;
  std::optional<WindowState> window_state(const std::string& label) const override;
  void show_window(const std::string& label) override;
  void hide_window(const std::string& label) override;
  void focus_window(const std::string& label) override;
  void unminimize_window(const std::string& label) override;
  void center_window(const std::string&) override {}
  void close_window(const std::string& label) override;
  void begin_move_drag(const std::string&) override {}
  void toggle_maximize(const std::string&) override {}
  std::vector<std::string> window_labels() const override;
  void dispatch_event(const std::string& label, const std::string& event, const std::string& payload_json) override;
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  Desktop* desktop() override { return &desktop_; }
  HeadlessDesktop& desktop_fake() { return desktop_; }

  // Test controls; call them on the main thread.
  /// Simulates a page's call; returns the reply envelope once it arrives (pumping the loop).
  Json call(const std::string& label, const std::string& command, const Json& args,
            std::optional<std::string> page_uri = std::nullopt, std::optional<std::string> token = std::nullopt);
  /// Simulates a page's call without waiting: its reply envelope goes to `on_reply` on the main
  /// thread while the loop is pumped.
  void post_call(const std::string& label, const std::string& command, const Json& args,
                 std::function<void(Json)> on_reply);
  /// Simulates a page posting this exact message text; returns the reply envelope.
  Json send_message(const std::string& label, const std::string& message_text,
                    std::optional<std::string> page_uri = std::nullopt);
  /// Processes posted tasks until `done` holds or the timeout passes; false on timeout.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void fire_ready(std::function<void()> on_ready) { on_ready(); }
  void request_close(const std::string& label);
  void set_focus_state(const std::string& label, bool focused);
  void reopen() { host_->on_reopen(); }
  void reset_page(const std::string& label) { host_->on_page_reset(label); }
  void finish_load(const std::string& label) { host_->on_page_loaded(label); }
  WindowRecord* window(const std::string& label);
  std::optional<int> exit_code() const { return exit_code_; }
  std::string token_of(const std::string& label) const;

 private:
  bool run_one(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline);
  std::string page_message(const std::string& label, const std::string& command, const Json& args,
                           std::optional<std::string> token) const;
  /// Hands a page's message to the host as the window's page (or `page_uri`) would post it.
  void deliver(const std::string& label, const std::string& message_text, std::optional<std::string> page_uri,
               std::function<void(std::string)> on_reply);

  const AppContext* context_ = nullptr;
  BackendHost* host_ = nullptr;
  std::map<std::string, WindowRecord> windows_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::optional<int> exit_code_;
  HeadlessDesktop desktop_;
};

}  // namespace shell
