/*
 * Gives the GTK backend its Desktop object and keeps the platform work behind it in file-local
 * helpers. Registering URL schemes is the longest path: the text of a desktop entry is built,
 * written under the user's data folder, the folder's MIME cache is refreshed, and only then are
 * the schemes claimed, because the claim looks up the entry just written. Trays and X11 key grabs
 * are held by the desktop object, so they last as long as it does. The free functions at the end
 * cast a Desktop back to the concrete class, so they must be given one made by make_gtk_desktop.
 */
#include "gtk_desktop.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "shell/data_dir.hpp"
#include "gobject_ptr.hpp"
#include "tray.hpp"
#include "x11_shortcuts.hpp"

namespace shell {

namespace {

// The kernel ends each argument with a NUL byte. Stepping one past each NUL keeps empty arguments:
// "prog\0\0a\0" splits into "prog", "" and "a", and the result is "" and "a" once the program name
// is removed. An unreadable file gives an empty list.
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

// Only an absolute XDG_DATA_HOME counts; unset, empty or relative values fall through to HOME. If
// HOME is not absolute either, the result is /.local/share, so the path never depends on the
// working directory.
std::filesystem::path data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && home[0] == '/' ? home : "/") / ".local" / "share";
}

// An Exec value: the program as it is when nothing in its path needs quoting (xdg-open without a
// desktop environment cannot run a quoted one), else quoted with the reserved characters escaped.
std::string exec_argument(const std::string& program) {
  std::string plain;
  bool needs_quotes = false;
  for (char c : program) {
    if (std::strchr(" \t\r\n\"'\\><~|&;$*?#()`", c)) needs_quotes = true;
    // A percent sign starts a field code in Exec, so it is doubled in both forms but does not
    // itself call for quotes: /opt/50% becomes /opt/50%%, while /opt/a b becomes "/opt/a b" with
    // the quotes.
    if (c == '%') plain += '%';
    plain += c;
  }
  if (!needs_quotes) return plain;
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
  // Each line break becomes one space, so "My\nApp" reads "My App" and the length stays the same.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The folder's MIME cache is how GIO and xdg-open learn which entries handle a type, so it is
// brought up to date before anyone is asked. Optional: not every system has the tool.
void refresh_desktop_database(const std::filesystem::path& dir) {
  char* tool = g_find_program_in_path("update-desktop-database");
  if (!tool) return;
  const char* argv[] = {tool, dir.c_str(), nullptr};
  GError* error = nullptr;
  // The call waits for the tool to finish, so the cache is current when the schemes are claimed
  // next. Only a failure to start the tool is reported; its exit status is not asked for, and its
  // output is discarded.
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                    nullptr, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "deep link: could not run %s: %s\n", tool, error->message);
    g_error_free(error);
  }
  g_free(tool);
}

// Makes the entry the default handler of each scheme that no other application handles, so a
// choice the user made, or another program's claim, is never taken over.
Result<void> claim_unhandled_schemes(const std::string& desktop_id, const std::vector<std::string>& schemes) {
  // Found by its id among the entries themselves, so it is there even where no cache lists it.
  auto own = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new(desktop_id.c_str()));
  std::string failures;
  for (const auto& scheme : schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    GList* handlers = g_app_info_get_all_for_type(type.c_str());
    bool handled_elsewhere = false;
    for (GList* at = handlers; at; at = at->next) {
      const char* id = g_app_info_get_id(G_APP_INFO(at->data));
      // Our own entry normally appears in this list after the cache refresh, so its id does not
      // count as a rival. An application without an id cannot be ours and does count. The id
      // belongs to the list element, so it is compared before the list is freed.
      if (!id || desktop_id != id) handled_elsewhere = true;
    }
    g_list_free_full(handlers, g_object_unref);
    // If our own entry could not be loaded, the scheme is passed over without an error.
    if (handled_elsewhere || !own) continue;
    GError* error = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(own.get()), type.c_str(), &error)) {
      // Failures are gathered instead of returned at once, so one refused scheme does not keep the
      // rest from being claimed. Two of them read "x-scheme-handler/a: reason; x-scheme-handler/b:
      // reason".
      failures += (failures.empty() ? "" : "; ") + type + ": " + error->message;
      g_error_free(error);
    }
  }
  if (!failures.empty()) return make_error("cannot make the program the default handler of " + failures);
  return {};
}

// Writes the entry unless it already reads so, and then refreshes the folder's cache.
Result<void> write_entry(const std::filesystem::path& dir, const std::filesystem::path& file,
                        const std::string& text) {
  std::error_code error;
  std::ifstream existing(file, std::ios::binary);
  // Matching text ends the call before the cache refresh as well, so an ordinary start with
  // nothing changed writes no file and runs no tool.
  if (existing && std::string((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>()) == text)
    return {};
  std::filesystem::create_directories(dir, error);
  if (error) return make_error(dir.string() + ": " + error.message());
  // The temporary file sits in the same folder so that the rename stays within one file system and
  // replaces the entry in a single step: a reader sees the old text or the new, not half of it.
  // The process id keeps two instances from sharing a temporary file.
  std::filesystem::path temporary = file;
  temporary += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out errors such as a full disk that buffering would hide until the
    // stream closes. The block then closes the file before it is renamed.
    if (!out.flush()) return make_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return make_error("cannot write " + file.string());
  }
  refresh_desktop_database(dir);
  return {};
}

class GtkDesktop final : public Desktop {
 public:
  std::vector<std::string> launch_arguments() const override { return own_command_line(); }

  // An empty string means the directory could not be read, for instance because it has been
  // deleted.
  std::string working_directory() const override {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
  }

  Result<std::filesystem::path> runtime_directory() override { return user_runtime_dir(); }

  Result<void> register_url_schemes(const Identity& identity, const std::vector<std::string>& schemes) override {
    std::error_code error;
    // The link gives the path of the running binary, not what was typed to start it. A program
    // that has moved therefore yields a different entry text, and the entry is rewritten on the
    // next registration.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return make_error("cannot find the program's path: " + error.message());
    std::ostringstream entry;
    entry << "[Desktop Entry]\nType=Application\nName=" << entry_value(identity.product_name)
          << "\nExec=" << exec_argument(program.string()) << " %u\nTerminal=false\nNoDisplay=true\nMimeType=";
    // Each type ends with a semicolon, the last one too: schemes a and b give
    // "x-scheme-handler/a;x-scheme-handler/b;".
    for (const auto& scheme : schemes) entry << "x-scheme-handler/" << entry_value(scheme) << ';';
    entry << '\n';
    const std::string text = entry.str();

    std::filesystem::path dir = data_home() / "applications";
    // The id is the file name inside the applications folder, which is how GIO finds the entry
    // again. An identifier org.example.app gives org.example.app-handler.desktop.
    const std::string desktop_id = identity.identifier + "-handler.desktop";
    std::filesystem::path file = dir / desktop_id;
    if (auto written = write_entry(dir, file, text); !written) return written;
    return claim_unhandled_schemes(desktop_id, schemes);
  }

  Result<void> add_tray(TrayConfig config) override {
    auto tray = make_tray(std::move(config));
    // The error is wrapped again because the two Result types differ; a tray that failed to build
    // is not stored.
    if (!tray) return Error{tray.error()};
    trays_.push_back(std::move(tray).value());
    return {};
  }

  Result<void> grab_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> on_change) override {
    return shortcuts_.grab(shortcut, std::move(on_change));
  }

  void release_shortcut(const Shortcut& shortcut) override { shortcuts_.release(shortcut); }

  // The first tray added, or null when there is none; the pointer is borrowed and stays owned by
  // the desktop.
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
    // A press and then a release, the pair of events a real click produces.
    tray->icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, MouseButtonState::Down});
    tray->icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, MouseButtonState::Up});
  } else if (action == "right-click") {
    tray->icon_event({TrayIconEvent::Kind::Click, MouseButton::Right, MouseButtonState::Down});
    tray->icon_event({TrayIconEvent::Kind::Click, MouseButton::Right, MouseButtonState::Up});
    // The menu is opened explicitly after the click events, since no real pointer is there to
    // bring it up.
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
