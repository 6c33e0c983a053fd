#pragma once
#include <filesystem>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

/// The per-user data directory of an application: $XDG_DATA_HOME/{identifier}, by default
/// ~/.local/share/{identifier}. Fails with "unknown path" when no home directory can be found.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

/// A folder only this user can enter, for sockets: $XDG_RUNTIME_DIR when it is one, else a
/// folder of its own under the user's cache folder ($XDG_CACHE_HOME, by default ~/.cache), which
/// no other user can make first. Fails when that folder is not this user's or others may enter it.
Result<std::filesystem::path> user_runtime_dir();

/// Creates `path` and every missing folder on the way to it, each readable by its owner only
/// (0700); folders that exist are left as they are.
Result<void> create_private_directories(const std::filesystem::path& path);

/// Creates an empty file readable and writable by its owner only (0600) unless it exists.
Result<void> create_private_file(const std::filesystem::path& path);

/// Takes group and other access away from a folder of this user's and from every entry directly
/// in it (links are left alone); what lies deeper is behind the folder already.
Result<void> restrict_to_owner(const std::filesystem::path& dir);

}  // namespace shell
