#pragma once
// One window per note: made on the first request, shown and focused on every later one.

#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace orbalune {

/// 1 to 64 bytes of ASCII letters, digits and "-"; checked before the id reaches a label or a URL.
bool is_valid_note_id(std::string_view note_id);

std::string note_window_label(std::string_view note_id);
shell::WindowConfig note_window_config(std::string_view note_id);

/// Finds or makes the note's window; run on the main thread, where look-up and creation are one step.
shell::Result<void> open_or_focus_note_window(shell::App& app, const std::string& note_id);

/// The `open_note_window` command: {noteId}; resolves null once the window exists and is asked to focus.
void open_note_window(shell::App& app, shell::Invoke& call);

}  // namespace orbalune
