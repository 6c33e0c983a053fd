#pragma once
// Where the application is installed and how an update replaces it:
//   {data dir}/app/versions/{version}-{suffix}/   one unpacked release each
//   {data dir}/app/current -> versions/…          the release the next start runs
// Swapping `current` is one rename, so a start sees either the old release or the new one.

#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace shell {

struct InstallLayout {
  std::filesystem::path root;  // {data dir}/app
  std::filesystem::path versions() const { return root / "versions"; }
  std::filesystem::path current() const { return root / "current"; }
};

Result<InstallLayout> install_layout(const std::string& identifier);

/// Whether the running executable is a release inside the layout, so an installed update is
/// what the next start runs. A build tree or a distribution package is not.
bool runs_from_install_layout(const std::string& identifier);

/// The program a login item or launcher should start: through `current` when the running
/// executable is an installed release (so updates are picked up), else the executable itself.
Result<std::filesystem::path> launch_executable(const std::string& identifier);

}  // namespace shell
