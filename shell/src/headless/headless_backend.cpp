/*
 * Models windows as plain records and runs a task queue, so an application can be driven without a
 * display. Window calls edit a record's state, and the host hears of closing, destruction, focus
 * and page messages through the pointer that start stores, so start has to come first. Posted
 * tasks wait under mutex_ until the thread inside run or pump takes them one at a time. A
 * synchronous page call delivers its message to the host, then pumps that queue until the reply is
 * in.
 */
#include <regex>

#include "shell/headless.hpp"

namespace shell {

Result<void> HeadlessBackend::start(const AppContext& context, BackendHost& host) {
  // Only pointers are kept, so the context and the host must outlive their use here.
  context_ = &context;
  host_ = &host;
  main_thread_ = std::this_thread::get_id();
  return {};
}

Result<void> HeadlessBackend::create_window(const WindowConfig& config, const std::string& page_script) {
  // The script is kept because token_of later searches it for the page's token.
  WindowRecord record{config, {}, page_script, app_root(*context_) + config.url, {}};
  record.state.visible = config.visible;
  // A window created hidden does not start focused, even when its config asks for focus.
  record.state.focused = config.visible && config.focus;
  record.state.title = config.title;
  record.state.width = config.width;
  record.state.height = config.height;
  windows_[config.label] = std::move(record);
  return {};
}

bool HeadlessBackend::has_window(const std::string& label) const { return windows_.count(label) > 0; }

std::optional<WindowState> HeadlessBackend::window_state(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.state;
}

// The pointer refers into windows_ and must not be used after the window is erased.
HeadlessBackend::WindowRecord* HeadlessBackend::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void HeadlessBackend::show_window(const std::string& label) {
  if (auto* w = window(label)) w->state.visible = true;
}
void HeadlessBackend::hide_window(const std::string& label) {
  if (auto* w = window(label)) w->state.visible = false, w->state.focused = false;
}
void HeadlessBackend::focus_window(const std::string& label) {
  // Focus is exclusive here: every other window loses it, and a hidden or unknown label leaves
  // none focused.
  for (auto& [name, record] : windows_) record.state.focused = name == label && record.state.visible;
}
void HeadlessBackend::unminimize_window(const std::string& label) {
  if (auto* w = window(label)) w->state.minimized = false;
}

void HeadlessBackend::close_window(const std::string& label) {
  if (!has_window(label)) return;
  // A true answer from the host keeps the window open.
  if (host_->on_close_requested(label)) return;
  // Erased before the host is told, so has_window is already false inside on_window_destroyed.
  windows_.erase(label);
  host_->on_window_destroyed(label);
}

void HeadlessBackend::request_close(const std::string& label) { close_window(label); }

void HeadlessBackend::set_focus_state(const std::string& label, bool focused) {
  if (auto* w = window(label)) w->state.focused = focused;
  // The host is told even when no window has this label.
  host_->on_window_focus(label, focused);
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, record] : windows_) labels.push_back(label);
  return labels;
}

void HeadlessBackend::dispatch_event(const std::string& label, const std::string& event,
                                     const std::string& payload_json) {
  if (auto* w = window(label)) w->events.emplace_back(event, payload_json);
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    // The inner scope drops the lock before notify_one, so the woken thread need not wait for it.
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool HeadlessBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// Expects the lock held and returns with it held. False means the deadline passed with the queue
// still empty.
bool HeadlessBackend::run_one(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline) {
  if (!wake_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
  auto task = std::move(tasks_.front());
  tasks_.pop_front();
  // The task runs unlocked because it may call post, which takes the same mutex.
  lock.unlock();
  task();
  lock.lock();
  return true;
}

int HeadlessBackend::run(std::function<void()> on_ready) {
  main_thread_ = std::this_thread::get_id();
  on_ready();
  // Setting the exit code does not signal wake_, so each wait below is capped at 50 ms to look at
  // it again. A quit made inside on_ready skips the loop altogether.
  std::unique_lock lock(mutex_);
  while (!exit_code_) run_one(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  return *exit_code_;
}

void HeadlessBackend::quit(int code) { exit_code_ = code; }

bool HeadlessBackend::pump(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  main_thread_ = std::this_thread::get_id();
  // One deadline covers the whole call, but it ends only a wait on an empty queue; tasks already
  // queued still run after it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    // The condition is checked unlocked, so it may post tasks itself.
    lock.unlock();
    bool finished = done();
    lock.lock();
    if (finished) return true;
    if (!run_one(lock, deadline)) {
      lock.unlock();
      // A last check catches a condition that became true during the final wait.
      return done();
    }
  }
}

// Finds the token by its declaration in the page script: const token = "a1f" gives a1f. An unknown
// window or a script without that text gives an empty string.
std::string HeadlessBackend::token_of(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return {};
  static const std::regex pattern("const token = \"([0-9a-f]+)\"");
  std::smatch match;
  if (std::regex_search(it->second.page_script, match, pattern)) return match[1];
  return {};
}

std::string HeadlessBackend::page_message(const std::string& label, const std::string& command, const Json& args,
                                         std::optional<std::string> token) const {
  // A token passed in replaces the window's own, even when it is empty.
  return Json{{"cmd", command}, {"args", args}, {"token", token ? *token : token_of(label)}}.dump();
}

void HeadlessBackend::deliver(const std::string& label, const std::string& message_text,
                              std::optional<std::string> page_uri, std::function<void(std::string)> on_reply) {
  // Without an explicit address the window's own is used, or an empty one for an unknown label.
  std::string uri = page_uri ? *page_uri : (window(label) ? window(label)->uri : "");
  host_->on_page_message(label, uri, message_text, std::move(on_reply));
}

Json HeadlessBackend::call(const std::string& label, const std::string& command, const Json& args,
                           std::optional<std::string> page_uri, std::optional<std::string> token) {
  return send_message(label, page_message(label, command, args, std::move(token)), page_uri);
}

void HeadlessBackend::post_call(const std::string& label, const std::string& command, const Json& args,
                                std::function<void(Json)> on_reply) {
  // Returns without waiting; the reply is parsed when the host calls back.
  deliver(label, page_message(label, command, args, std::nullopt), std::nullopt,
          [on_reply = std::move(on_reply)](std::string json) { on_reply(Json::parse(json)); });
}

Json HeadlessBackend::send_message(const std::string& label, const std::string& message_text,
                                   std::optional<std::string> page_uri) {
  // Shared with the callback, so a reply that comes after the wait has timed out still writes to
  // live memory.
  auto reply = std::make_shared<std::optional<std::string>>();
  deliver(label, message_text, page_uri, [reply](std::string json) { *reply = std::move(json); });
  pump([reply] { return reply->has_value(); });
  if (!reply->has_value()) return Json{{"ok", false}, {"error", "no reply"}};
  return Json::parse(**reply);
}

}  // namespace shell
