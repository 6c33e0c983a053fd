#pragma once
// The headless backend's desktop: records the tray, grabs and schemes and lets a test act as the
// user (a tray click, a menu choice, a key press). The runtime directory is a real private
// directory of its own, so sockets made there are real.

#include <map>

#include "shell/desktop.hpp"

namespace shell {

class HeadlessDesktop : public Desktop {
 public:
  HeadlessDesktop() = default;
  ~HeadlessDesktop() override;
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

  std::vector<std::string> launch_arguments() const override { return arguments; }
  std::string working_directory() const override { return working_dir; }
  Result<std::filesystem::path> runtime_directory() override;
  Result<void> register_url_schemes(const Identity& identity, const std::vector<std::string>& schemes) override;
  Result<void> add_tray(TrayConfig config) override;
  Result<void> grab_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> on_change) override;
  void release_shortcut(const Shortcut& shortcut) override;

  // What a test sets before the app is built.
  std::vector<std::string> arguments;
  std::string working_dir = "/";
  std::optional<std::filesystem::path> shared_runtime_dir;  // instead of a private one of its own
  std::optional<std::string> tray_error;
  bool refuse_grabs = false;

  // What the app did.
  std::vector<TrayConfig> trays;
  std::vector<std::string> registered_schemes;
  bool is_grabbed(const Shortcut& shortcut) const;

  // The user's actions.
  void click_tray(const TrayIconEvent& event);
  void choose_tray_item(const std::string& id);
  /// False when nothing holds that shortcut.
  bool press(const Shortcut& shortcut, ShortcutState state);

 private:
  std::optional<std::filesystem::path> own_runtime_dir_;
  std::map<std::uint64_t, std::function<void(ShortcutState)>> grabs_;
};

}  // namespace shell
