/*
 * Finds the running program and tells whether it lies under the layout's versions folder. If it
 * does, its path can be rewritten to go through `current`, which outlasts the single release.
 */
#include "plugins/install_layout.hpp"

#include <cstdlib>
#include <optional>

#include "shell/data_dir.hpp"

namespace shell {

namespace fs = std::filesystem;

Result<InstallLayout> install_layout(const std::string& identifier) {
  auto data = app_data_dir(identifier);
  if (!data) return Error{data.error()};
  return InstallLayout{data.value() / "app"};
}

namespace {

Result<fs::path> running_executable() {
#ifdef WEBSHELL_TEST_HOOKS
  // Tests stand a program up inside a layout without running from it.
  if (const char* path = std::getenv("WEBSHELL_TEST_RUNNING_EXECUTABLE"); path && *path) return fs::path(path);
#endif
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return make_error("cannot find the running executable: " + error.message());
  return self;
}

// {release}/{inside the release} of an executable under …/versions, or nothing.
std::optional<fs::path> path_in_versions(const fs::path& self, const InstallLayout& layout) {
  std::error_code error;
  // Both paths are resolved before comparing, so symbolic links along the way do not hide a match.
  fs::path versions = fs::weakly_canonical(layout.versions(), error);
  if (error) return std::nullopt;
  auto relative = fs::weakly_canonical(self, error).lexically_relative(versions);
  // A path outside starts with "..", and one part alone would be a release folder with no program
  // in it.
  if (error || relative.empty() || *relative.begin() == ".." || std::distance(relative.begin(), relative.end()) < 2)
    return std::nullopt;
  return relative;
}

}  // namespace

// A failure to find the executable or the layout counts as not installed.
bool runs_from_install_layout(const std::string& identifier) {
  auto self = running_executable();
  auto layout = install_layout(identifier);
  return self && layout && path_in_versions(self.value(), layout.value()).has_value();
}

Result<fs::path> launch_executable(const std::string& identifier) {
  auto found = running_executable();
  if (!found) return found;
  fs::path self = found.value();
  auto layout = install_layout(identifier);
  // Without a data directory the executable's own path still serves.
  if (!layout) return self;
  // …/versions/{release}/{relative} is started as …/current/{relative}.
  auto relative = path_in_versions(self, layout.value());
  if (!relative) return self;
  fs::path inside;
  // Skips the release folder: 1.2-x/bin/app becomes bin/app, started as current/bin/app.
  for (auto part = std::next(relative->begin()); part != relative->end(); ++part) inside /= *part;
  return layout.value().current() / inside;
}

}  // namespace shell
