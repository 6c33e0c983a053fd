#include "window_events.hpp"

#include "db/database.hpp"
#include "quick_add/quick_add_window.hpp"

namespace orbalune {

namespace {

bool hides_on_close(const std::string& label) { return label == "main" || label == kQuickAddLabel; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// An absolute URL: a scheme, a colon and a rest without blanks or control characters.
bool is_valid_url(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size() || !is_alpha(text[0])) return false;
  for (char c : text.substr(0, colon))
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  for (char c : text.substr(colon + 1)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

void show_main_window(shell::App& app) {
  // Each step may fail (the window may be gone); none of that is worth reporting.
  (void)app.show_window("main");
  (void)app.unminimize_window("main");
  (void)app.focus_window("main");
}

void handle_window_event(shell::App& app, const std::string& label, shell::WindowEvent& event) {
  if (label == kQuickAddLabel) handle_quick_add_page(app, event.kind);
  switch (event.kind) {
    case shell::WindowEventKind::CloseRequested:
      if (hides_on_close(label)) {
        event.prevent_close = true;
        (void)app.hide_window(label);
      }
      break;
    case shell::WindowEventKind::Unfocused:
      if (label == kQuickAddLabel) (void)app.hide_window(label);
      break;
    case shell::WindowEventKind::Destroyed:
      if (auto database = find_database_state(app)) database->remove_connection(label);
      break;
    case shell::WindowEventKind::PageReset:
      // Roll back at once on a worker (the connection may be busy), not at the new page's first
      // command: until then an open write transaction would block every other window.
      if (auto database = find_database_state(app))
        if (auto connection = database->mark_page_reset(label))
          app.spawn([connection] { (void)connection->acquire(); });
      break;
    case shell::WindowEventKind::PageLoaded:
    case shell::WindowEventKind::Focused:
      break;
  }
}

void handle_second_instance(shell::App& app, std::vector<std::string>, std::string) { show_main_window(app); }

void handle_open_url(shell::App& app, const shell::Json& payload) {
  if (!payload.is_array()) return;
  for (const auto& url : payload)
    if (!url.is_string() || !is_valid_url(url.get_ref<const std::string&>())) return;
  show_main_window(app);
}

}  // namespace orbalune
