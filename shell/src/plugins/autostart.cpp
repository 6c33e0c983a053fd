// Launch at login: an XDG autostart entry naming the application's executable, no arguments.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "plugins/install_layout.hpp"
#include "plugins/registered_plugin.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;

// A relative XDG_CONFIG_HOME is ignored like an unset one. With HOME=/home/u the result is
// /home/u/.config/autostart.
Result<fs::path> autostart_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "autostart";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / ".config" / "autostart";
  return make_error("unknown path");
}

// Replacing everything else, slashes included, keeps the name a single path component: "My App/2"
// becomes "My-App-2". Names that differ only in replaced characters share one entry.
std::string file_stem(const std::string& name) {
  std::string stem;
  for (char c : name)
    stem.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '-');
  return stem.empty() ? "app" : stem;
}

// The Exec key: the program quoted as one argument, then the value escaped as a desktop-entry
// string, and "%" doubled so no field code is expanded.
Result<std::string> exec_value(const fs::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    // A line break would end the Exec line and start another key, so control characters are
    // refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return make_error("the executable's path cannot be named in an autostart entry");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  // This pass must follow the quoting, because the backslashes added there need doubling too. The
  // path /opt/a$b%c is first quoted as "/opt/a\$b%c" and ends as "/opt/a\\$b%%c".
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value.push_back(c);
  }
  return value;
}

class AutostartPlugin : public RegisteredPlugin {
 public:
  explicit AutostartPlugin(std::string app_name) : RegisteredPlugin("autostart"), app_name_(std::move(app_name)) {}

  bool handle(App& app, std::string_view command, Invoke& call, const std::optional<std::string>&) override {
    // The path is worked out before the command is looked at, so without a usable config directory
    // every command is rejected here.
    auto entry = entry_path();
    if (!entry) {
      call.responder.reject(entry.error());
      return true;
    }
    Result<void> done;
    if (command == "is_enabled") {
      std::error_code error;
      // A missing or unreadable entry counts as not enabled, since the error is not reported.
      call.responder.resolve(fs::is_regular_file(entry.value(), error));
      return true;
    } else if (command == "enable") {
      done = enable(app, entry.value());
    } else if (command == "disable") {
      std::error_code error;
      // Removing a file that does not exist sets no error, so disabling twice succeeds.
      fs::remove(entry.value(), error);
      if (error) done = make_error("failed to remove the autostart entry: " + error.message());
    } else {
      return false;
    }
    if (done) call.responder.resolve(nullptr); else call.responder.reject(done.error());
    return true;
  }

 private:
  Result<fs::path> entry_path() const {
    auto dir = autostart_dir();
    if (!dir) return Error{dir.error()};
    return dir.value() / (file_stem(app_name_) + ".desktop");
  }

  Result<void> enable(App& app, const fs::path& entry) const {
    // For an installed release this is the path through `current`, so the entry stays right after
    // an update.
    auto program = launch_executable(app.context().identity.identifier);
    if (!program) return Error{program.error()};
    auto exec = exec_value(program.value());
    if (!exec) return Error{exec.error()};
    std::string name;
    // Control characters become spaces to keep the name on its own line.
    for (char c : app_name_) name.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name + "\nExec=" + exec.value() +
                       "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    std::error_code error;
    fs::create_directories(entry.parent_path(), error);
    if (error) return make_error("failed to create the autostart folder: " + error.message());
    // Written beside the entry and renamed over it, so a login never reads half a file.
    fs::path temporary = entry;
    // The process id keeps two running instances from writing the same temporary file, and staying
    // in the same folder keeps the rename within one file system.
    temporary += ".tmp-" + std::to_string(getpid());
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << text;
      // Flushing brings buffered write errors, such as a full disk, into the stream state before
      // it is tested.
      out.flush();
      if (!out) {
        fs::remove(temporary, error);
        return make_error("failed to write the autostart entry");
      }
    }
    fs::rename(temporary, entry, error);
    if (error) {
      // A separate code keeps the rename's own error for the message below.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return make_error("failed to write the autostart entry: " + error.message());
    }
    return {};
  }

  std::string app_name_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin(std::string app_name) {
  return std::make_unique<AutostartPlugin>(std::move(app_name));
}

}  // namespace shell
