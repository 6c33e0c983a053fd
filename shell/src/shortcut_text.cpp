/*
 * Writes a shortcut as text: the modifiers in the table's order, whatever order they were pressed
 * in, then the key.
 */
#include <cstdio>

#include "shell/desktop.hpp"

namespace shell {

std::string shortcut_text(const Shortcut& shortcut) {
  std::string text;
  const std::pair<std::uint32_t, const char*> names[] = {
      {modifier::kControl, "Control"}, {modifier::kAlt, "Alt"}, {modifier::kShift, "Shift"}, {modifier::kSuper, "Super"}};
  for (const auto& [bit, name] : names)
    if (shortcut.modifiers & bit) text += std::string(name) + "+";
  // Keys are X keysyms; the printable Latin-1 range is the character itself.
  if (shortcut.key == 0x20) {
    text += "Space";
  } else if (shortcut.key > 0x20 && shortcut.key < 0x7f) {
    char c = static_cast<char>(shortcut.key);
    // Letters are shown in upper case: Control with 'a' gives "Control+A".
    text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  } else {
    char hex[16];
    // Other keys appear as their number, such as "0xff0d".
    std::snprintf(hex, sizeof hex, "0x%x", shortcut.key);
    text += hex;
  }
  return text;
}

}  // namespace shell
