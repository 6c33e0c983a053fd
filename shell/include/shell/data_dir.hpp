#pragma once
#include <filesystem>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

/// The per-user data directory of an application: $XDG_DATA_HOME/{identifier}, by default
/// ~/.local/share/{identifier}. Fails with "unknown path" when no home directory can be found.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

}  // namespace shell
