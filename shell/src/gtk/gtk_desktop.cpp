#include "gtk_desktop.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "shell/data_dir.hpp"
#include "tray.hpp"
#include "x11_shortcuts.hpp"

namespace shell {

namespace {

std::vector<std::string> own_command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    parts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

std::filesystem::path data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && home[0] == '/' ? home : "/") / ".local" / "share";
}

// An Exec value: the program quoted, with the characters the desktop-entry rules reserve escaped.
std::string exec_argument(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

// Entry values are single lines; anything that would start a new key is dropped.
std::string entry_value(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

class GtkDesktop final : public Desktop {
 public:
  std::vector<std::string> launch_arguments() const override { return own_command_line(); }

  std::string working_directory() const override {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
  }

  Result<std::filesystem::path> runtime_directory() override { return user_runtime_dir(); }

  Result<void> register_url_schemes(const Identity& identity, const std::vector<std::string>& schemes) override {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return make_error("cannot find the program's path: " + error.message());
    std::ostringstream entry;
    entry << "[Desktop Entry]\nType=Application\nName=" << entry_value(identity.product_name)
          << "\nExec=" << exec_argument(program.string()) << " %u\nTerminal=false\nNoDisplay=true\nMimeType=";
    for (const auto& scheme : schemes) entry << "x-scheme-handler/" << entry_value(scheme) << ';';
    entry << '\n';
    const std::string text = entry.str();

    std::filesystem::path dir = data_home() / "applications";
    std::filesystem::path file = dir / (identity.identifier + "-handler.desktop");
    std::ifstream existing(file, std::ios::binary);
    if (existing && std::string((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>()) == text)
      return {};
    std::filesystem::create_directories(dir, error);
    if (error) return make_error(dir.string() + ": " + error.message());
    std::filesystem::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) return make_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
      std::filesystem::remove(temporary, error);
      return make_error("cannot write " + file.string());
    }
    return {};
  }

  Result<void> add_tray(TrayConfig config) override {
    auto tray = make_tray(std::move(config));
    if (!tray) return Error{tray.error()};
    trays_.push_back(std::move(tray).value());
    return {};
  }

  Result<void> grab_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> on_change) override {
    return shortcuts_.grab(shortcut, std::move(on_change));
  }

  void release_shortcut(const Shortcut& shortcut) override { shortcuts_.release(shortcut); }

  Tray* tray() { return trays_.empty() ? nullptr : trays_.front().get(); }
  bool grab_taking_focus() const { return shortcuts_.grab_taking_focus(); }

 private:
  X11Shortcuts shortcuts_;
  std::vector<std::unique_ptr<Tray>> trays_;
};

}  // namespace

std::unique_ptr<Desktop> make_gtk_desktop() { return std::make_unique<GtkDesktop>(); }

bool focus_taken_by_shortcut(Desktop& desktop) { return static_cast<GtkDesktop&>(desktop).grab_taking_focus(); }

#ifdef WEBSHELL_TEST_HOOKS
Result<void> test_tray_action(Desktop& desktop, const std::string& action, const std::string& item) {
  Tray* tray = static_cast<GtkDesktop&>(desktop).tray();
  if (!tray) return make_error("no tray");
  if (action == "click") {
    tray->icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, MouseButtonState::Down});
    tray->icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, MouseButtonState::Up});
  } else if (action == "right-click") {
    tray->icon_event({TrayIconEvent::Kind::Click, MouseButton::Right, MouseButtonState::Down});
    tray->icon_event({TrayIconEvent::Kind::Click, MouseButton::Right, MouseButtonState::Up});
    tray->open_menu();
  } else if (action == "menu") {
    tray->activate_item(item);
  } else {
    return make_error("unknown tray action " + action);
  }
  return {};
}

std::string test_tray_kind(Desktop& desktop) {
  Tray* tray = static_cast<GtkDesktop&>(desktop).tray();
  return tray ? tray->kind() : "";
}
#endif

}  // namespace shell
