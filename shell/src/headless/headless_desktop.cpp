/*
 * Plays the desktop's part in memory: it records schemes, trays and shortcut grabs, and lets a
 * caller act as the user by clicking a tray, choosing an item or pressing a shortcut. Fields such
 * as tray_error and refuse_grabs make the matching request fail.
 */
#include "shell/headless_desktop.hpp"

#include <stdlib.h>

#include <system_error>

namespace shell {

namespace {

// Modifiers fill the upper 32 bits and the key the lower ones: modifiers 5 with key 0x61 gives
// 0x500000061.
std::uint64_t grab_key(const Shortcut& shortcut) {
  return (static_cast<std::uint64_t>(shortcut.modifiers) << 32) | shortcut.key;
}

}  // namespace

HeadlessDesktop::~HeadlessDesktop() {
  // Only a directory created here is deleted; a shared one is left alone.
  if (own_runtime_dir_) {
    std::error_code ignored;
    std::filesystem::remove_all(*own_runtime_dir_, ignored);
  }
}

Result<std::filesystem::path> HeadlessDesktop::runtime_directory() {
  if (shared_runtime_dir) return *shared_runtime_dir;
  if (!own_runtime_dir_) {
    std::string pattern = (std::filesystem::temp_directory_path() / "headless-runtime-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) return make_error("cannot create a runtime directory");
    own_runtime_dir_ = pattern;
  }
  return *own_runtime_dir_;
}

Result<void> HeadlessDesktop::register_url_schemes(const Identity&, const std::vector<std::string>& schemes) {
  registered_schemes = schemes;
  return {};
}

Result<void> HeadlessDesktop::add_tray(TrayConfig config) {
  if (tray_error) return make_error(*tray_error);
  trays.push_back(std::move(config));
  return {};
}

Result<void> HeadlessDesktop::grab_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> on_change) {
  if (refuse_grabs) return make_error("the shortcut " + shortcut_text(shortcut) + " is held by another application");
  // Grabbing the same combination again replaces its handler.
  grabs_[grab_key(shortcut)] = std::move(on_change);
  return {};
}

void HeadlessDesktop::release_shortcut(const Shortcut& shortcut) { grabs_.erase(grab_key(shortcut)); }

bool HeadlessDesktop::is_grabbed(const Shortcut& shortcut) const { return grabs_.count(grab_key(shortcut)) > 0; }

void HeadlessDesktop::click_tray(const TrayIconEvent& event) {
  for (auto& tray : trays)
    if (tray.on_icon_event) tray.on_icon_event(event);
}

void HeadlessDesktop::choose_tray_item(const std::string& id) {
  for (auto& tray : trays)
    if (tray.on_menu) tray.on_menu(id);
}

bool HeadlessDesktop::press(const Shortcut& shortcut, ShortcutState state) {
  auto it = grabs_.find(grab_key(shortcut));
  if (it == grabs_.end()) return false;
  // Called through a copy, so a handler that releases its own shortcut does not destroy the
  // function being run.
  auto handler = it->second;
  handler(state);
  return true;
}

}  // namespace shell
