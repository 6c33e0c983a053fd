#include "plugins/install_layout.hpp"

#include "shell/data_dir.hpp"

namespace shell {

namespace fs = std::filesystem;

Result<InstallLayout> install_layout(const std::string& identifier) {
  auto data = app_data_dir(identifier);
  if (!data) return Error{data.error()};
  return InstallLayout{data.value() / "app"};
}

Result<fs::path> launch_executable(const std::string& identifier) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return make_error("cannot find the running executable: " + error.message());
  auto layout = install_layout(identifier);
  if (!layout) return self;
  fs::path versions = fs::weakly_canonical(layout.value().versions(), error);
  if (error) return self;
  // …/versions/{release}/{relative} is started as …/current/{relative}.
  auto relative = self.lexically_relative(versions);
  if (relative.empty() || *relative.begin() == ".." || std::distance(relative.begin(), relative.end()) < 2)
    return self;
  fs::path inside;
  for (auto part = std::next(relative.begin()); part != relative.end(); ++part) inside /= *part;
  return layout.value().current() / inside;
}

}  // namespace shell
