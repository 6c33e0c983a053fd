#pragma once
// Where a page's download is written: a plain file name inside one folder, never over an
// existing file, written under a temporary name first.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

/// The suggested name reduced to a plain, visible file name; "download" when nothing is left.
std::string plain_file_name(std::string_view suggested);

/// The user's download folder (XDG), or the home folder when none is set.
std::filesystem::path download_directory();

/// A new, empty, private file in `folder` to download into.
Result<std::filesystem::path> create_temporary_file(const std::filesystem::path& folder, const std::string& name);

/// Renames `temporary` to `name` in `folder`, or "name (1).ext", "name (2).ext"… when taken;
/// never replaces a file. Returns the final path.
Result<std::filesystem::path> move_into_place(const std::filesystem::path& temporary,
                                              const std::filesystem::path& folder, const std::string& name);

}  // namespace shell
