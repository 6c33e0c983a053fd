#pragma once
// Unpacks a verified update (a gzip-compressed tar archive of the release's files) next to the
// installed releases and makes it the one the next start runs, in one atomic rename.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "plugins/install_layout.hpp"
#include "shell/result.hpp"

namespace shell {

/// Entries must be regular files or directories with relative paths that stay inside the
/// release; anything else (links, devices, "..", absolute paths) refuses the whole archive, and
/// nothing of a refused archive is left behind.
Result<void> unpack_release(std::span<const std::uint8_t> archive, const std::filesystem::path& into);

/// Unpacks into a new release folder and points `current` at it. Returns the folder.
Result<std::filesystem::path> install_release(const InstallLayout& layout, const std::string& version,
                                              std::span<const std::uint8_t> archive);

}  // namespace shell
