/*
 * Opens one window per note, or focuses the one already there. open_note_window checks the id on
 * the calling thread and then posts the look-up, the creation and the reply to the main thread.
 * The label derived from the id is what the look-up goes by, so equal ids lead to the same window.
 */
#include "note_window.hpp"

#include <algorithm>

namespace orbalune {

bool is_valid_note_id(std::string_view note_id) {
  if (note_id.empty() || note_id.size() > 64) return false;
  return std::all_of(note_id.begin(), note_id.end(), [](char byte) {
    // Explicit ranges on the unsigned byte do not depend on the locale, and a UTF-8 byte such as
    // 0xC3 is refused.
    const auto c = static_cast<unsigned char>(byte);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

std::string note_window_label(std::string_view note_id) { return "note-" + std::string(note_id); }

shell::WindowConfig note_window_config(std::string_view note_id) {
  shell::WindowConfig config;
  config.label = note_window_label(note_id);
  config.url = "window/notes/" + std::string(note_id);
  config.title = "Note";
  config.width = 760;
  config.height = 720;
  config.min_width = 420;
  config.min_height = 360;
  return config;
}

shell::Result<void> open_or_focus_note_window(shell::App& app, const std::string& note_id) {
  const std::string label = note_window_label(note_id);
  // On the main thread the window calls below run at once, so nothing can come between the
  // look-up and the creation.
  if (app.has_window(label)) {
    (void)app.show_window(label);  // a window closing meanwhile is reported by the focus
    return app.focus_window(label);
  }
  return app.create_window(note_window_config(note_id));
}

void open_note_window(shell::App& app, shell::Invoke& call) {
  auto note_id = shell::argument<std::string>(call, "noteId");
  if (!note_id) return call.responder.reject(note_id.error());
  if (!is_valid_note_id(note_id.value())) return call.responder.reject("invalid note id");
  // Captured by value, since the task may run after this function has returned.
  app.post_to_main([app, call, id = note_id.value()]() mutable {
    auto opened = open_or_focus_note_window(app, id);
    if (!opened) return call.responder.reject(opened.error());
    call.responder.resolve(nullptr);
  });
}

}  // namespace orbalune
