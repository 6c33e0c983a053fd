#include "shell/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace shell {

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  // Relative values are invalid per the XDG rules and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / std::string(identifier);
  std::filesystem::path home;
  if (const char* env_home = std::getenv("HOME"); env_home && env_home[0] == '/') {
    home = env_home;
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    home = entry->pw_dir;
  } else {
    return make_error("unknown path");
  }
  return home / ".local" / "share" / std::string(identifier);
}

}  // namespace shell
