/*
 * Works out where the program keeps its data and runtime files, and makes files and folders that
 * other users cannot open. Environment variables are tried first and count only when they hold an
 * absolute path; otherwise the path is built from the home folder. app_data_dir just builds a
 * path, while user_runtime_dir also creates and checks its own folder before returning it.
 * Failures come back as a Result with a message.
 */
#include "shell/data_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace shell {

namespace {

Error os_error(int code) { return Error{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"}; }

// Group and other bits off, the owner's kept; links are not followed.
Result<void> remove_shared_access(const std::filesystem::path& path) {
  struct stat info{};
  // A missing path counts as done, since there is nothing to close off.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Result<void>{} : Result<void>{os_error(errno)};
  if (S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0) return {};
  // chmod follows links, which is why the link test comes first. Mode 0755 becomes 0700 and 0644
  // becomes 0600.
  if (::chmod(path.c_str(), info.st_mode & 0700) != 0)
    return make_error("cannot make " + path.string() + " private: " + std::strerror(errno));
  return {};
}

Result<std::filesystem::path> home_dir() {
  if (const char* env_home = std::getenv("HOME"); env_home && env_home[0] == '/') return std::filesystem::path(env_home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return std::filesystem::path(entry->pw_dir);
  return make_error("unknown path");
}

bool is_private_directory(const std::filesystem::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  // Relative values are invalid per the XDG rules and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / std::string(identifier);
  auto home = home_dir();
  if (!home) return Error{home.error()};
  return home.value() / ".local" / "share" / std::string(identifier);
}

Result<std::filesystem::path> user_runtime_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && is_private_directory(runtime))
    return std::filesystem::path(runtime);
  // A shared temporary folder would let another user make our folder first and keep us from
  // starting; the user's own cache folder is out of their reach.
  std::filesystem::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    cache = xdg;
  } else {
    auto home = home_dir();
    if (!home) return Error{home.error()};
    cache = home.value() / ".cache";
  }
  std::filesystem::path dir = cache / "webshell-runtime";
  if (auto created = create_private_directories(dir); !created)
    return make_error("cannot create " + dir.string() + ": " + created.error());
  // create_private_directories accepts a folder that exists already and leaves its mode alone, so
  // owner and mode are checked here; one with mode 0755 is refused.
  if (!is_private_directory(dir)) return make_error(dir.string() + " is not a private folder of this user");
  return dir;
}

// Tries each leading part in turn: "/a/b" is made as "/", "/a" and "/a/b". Parts that exist keep
// their mode, and a link to a directory is accepted because stat follows it.
Result<void> create_private_directories(const std::filesystem::path& path) {
  std::filesystem::path built;
  for (const auto& part : path) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return os_error(errno);
    struct stat info{};
    if (::stat(built.c_str(), &info) != 0) return os_error(errno);
    if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
  }
  return {};
}

Result<void> create_private_file(const std::filesystem::path& path) {
  // An existing file keeps its content and mode, as 0600 applies at creation alone. If the last
  // part is a link, the open fails.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  ::close(fd);
  return {};
}

// Closes the folder first and then its direct entries; deeper levels are not visited. A missing
// folder passes the first step and fails at the listing.
Result<void> restrict_to_owner(const std::filesystem::path& dir) {
  if (auto done = remove_shared_access(dir); !done) return done;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(dir, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error))
    if (auto done = remove_shared_access(it->path()); !done) return done;
  if (error) return make_error("cannot list " + dir.string() + ": " + error.message());
  return {};
}

}  // namespace shell
