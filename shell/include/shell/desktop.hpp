#pragma once
// Desktop facilities beyond windows: how this process was launched, a user-private runtime
// directory, the tray icon, system-wide key grabs and URL-scheme registration. A backend offers
// them through Backend::desktop(); the headless backend offers a recording stand-in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/context.hpp"
#include "shell/plugins.hpp"
#include "shell/result.hpp"

namespace shell {

// Modifier bits of a Shortcut.
namespace modifier {
inline constexpr std::uint32_t kAlt = 0x1;
inline constexpr std::uint32_t kControl = 0x8;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kSuper = 0x2000;
}  // namespace modifier

/// "Control+Shift+Space"-style text of a shortcut whose key is an X keysym.
std::string shortcut_text(const Shortcut& shortcut);

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool is_separator() const { return id.empty(); }
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};

struct TrayConfig {
  std::string id;
  std::vector<TrayMenuItem> menu;
  std::optional<Icon> icon;
  bool menu_on_left_click = true;  // the usual default; a right click always opens the menu
  // Both run on the main thread.
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  /// The arguments this process was started with, without the program name.
  virtual std::vector<std::string> launch_arguments() const = 0;
  virtual std::string working_directory() const = 0;
  /// A directory only this user can enter, for sockets and other per-session files.
  virtual Result<std::filesystem::path> runtime_directory() = 0;
  /// Makes the system hand URLs of these schemes to this program.
  virtual Result<void> register_url_schemes(const Identity& identity, const std::vector<std::string>& schemes) = 0;
  virtual Result<void> add_tray(TrayConfig config) = 0;
  /// Grabs the key system-wide; `on_change` runs on the main thread for presses and releases
  /// (auto-repeat never repeats a press).
  virtual Result<void> grab_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> on_change) = 0;
  virtual void release_shortcut(const Shortcut& shortcut) = 0;
};

}  // namespace shell
