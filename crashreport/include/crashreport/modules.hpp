#pragma once
// The images loaded into the process, with the build ids that let a report be symbolicated.
#include <cstdint>
#include <string>
#include <vector>

namespace crashreport {

struct LoadedModule {
  std::string path;         // as written into reports: a path under $HOME starts with "~/"
  std::uintptr_t base = 0;
  std::uintptr_t size = 0;  // up to the end of the last loaded segment
  std::string build_id;     // lower-case hex of the ELF build id, or empty
};

std::vector<LoadedModule> loaded_modules();

/// A path under the home directory written from "~/", so reports never name the user.
std::string without_home(const std::string& path);
std::string without_home(const std::string& path, const std::string& home);

/// The service's debug id: the first 16 bytes of the build id as a little-endian GUID.
std::string debug_id(const std::string& build_id);

}  // namespace crashreport
