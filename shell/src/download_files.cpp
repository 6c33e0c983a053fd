/*
 * Turns a suggested name into a plain file name and stores a download in two steps:
 * create_temporary_file makes a hidden, uniquely named file, and move_into_place gives it its
 * final name afterwards. Both steps should get the same folder, since a rename cannot cross file
 * systems, and a name that has been through plain_file_name.
 */
#include "download_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace shell {

namespace fs = std::filesystem;

namespace {

// Leaves room below the 255 bytes that common Linux file systems allow: the temporary form adds 13
// bytes (a dot and ".XXXXXX.part"), a number at most 7, as in " (9999)".
constexpr std::size_t kMaxNameBytes = 200;

// "report.tar.gz" keeps ".gz" as its extension: "report.tar (1).gz", as file managers do.
std::string numbered(const std::string& name, int number) {
  if (number == 0) return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + " (" + std::to_string(number) + ")";
  return name.substr(0, dot) + " (" + std::to_string(number) + ")" + name.substr(dot);
}

// Cuts at a character boundary so the name stays valid UTF-8.
std::string shortened(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  // With 199 ASCII bytes and then a three-byte character, byte 200 is a continuation byte, so the
  // cut moves back to 199.
  std::size_t end = kMaxNameBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

}  // namespace

std::string plain_file_name(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  std::string name;
  for (char c : last)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
  // The repair can lengthen the name and shortened needs valid UTF-8, so this comes before it.
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    name = valid;
    g_free(valid);
  }
  // No hidden files and no "." or "..".
  std::size_t visible = name.find_first_not_of(". ");
  // A suggestion of "docs/.notes. " is ".notes. " by now, becomes "notes. " here and "notes" after
  // the loop.
  name = visible == std::string::npos ? std::string() : name.substr(visible);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  name = shortened(std::move(name));
  return name.empty() ? "download" : name;
}

fs::path download_directory() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder && *folder) return folder;
  return g_get_home_dir();
}

Result<fs::path> create_temporary_file(const fs::path& folder, const std::string& name) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return make_error("cannot create " + folder.string() + ": " + error.message());
  std::string pattern = (folder / ("." + name + ".XXXXXX.part")).string();
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  // The 5 is the length of ".part", which stays in place while the six X before it are replaced.
  int fd = mkostemps(path.data(), 5, O_CLOEXEC);
  if (fd < 0) return make_error("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
  close(fd);
  return fs::path(path.data());
}

Result<fs::path> move_into_place(const fs::path& temporary, const fs::path& folder, const std::string& name) {
  for (int number = 0; number < 10000; ++number) {
    fs::path target = folder / numbered(name, number);
    // The kernel checks and renames in one step, so a file that appears meanwhile gives EEXIST and
    // the next number is tried; another error ends the search.
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno != EEXIST) return make_error("cannot save " + target.string() + ": " + std::strerror(errno));
  }
  return make_error("no free name for " + name + " in " + folder.string());
}

}  // namespace shell
