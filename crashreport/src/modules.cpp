/*
 * Lists the images mapped into the process and shortens their paths for use in reports.
 * dl_iterate_phdr calls collect once per image, and collect works out the address range from the
 * load segments, the build id from the notes and the path from the loader's name. debug_id later
 * rearranges that build id into the form used in events.
 */
#include "crashreport/modules.hpp"

#include <elf.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace crashreport {

namespace {

std::string home_directory() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') return entry->pw_dir;
  return {};
}

std::string hex(const unsigned char* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

std::string build_id_of(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    auto* cursor = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
    const unsigned char* end = cursor + header.p_memsz;
    // Notes lie back to back, each a header, a name and a descriptor. Name and descriptor are
    // padded to four bytes, so a length of 5 takes up 8.
    while (cursor + sizeof(ElfW(Nhdr)) <= end) {
      auto* note = reinterpret_cast<const ElfW(Nhdr)*>(cursor);
      const unsigned char* name = cursor + sizeof(ElfW(Nhdr));
      const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && desc + note->n_descsz <= end)
        return hex(desc, note->n_descsz);
      cursor = desc + ((note->n_descsz + 3) & ~3u);
    }
  }
  return {};
}

int collect(dl_phdr_info* info, std::size_t, void* data) {
  auto* modules = static_cast<std::vector<LoadedModule>*>(data);
  LoadedModule module;
  std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    lowest = std::min<std::uintptr_t>(lowest, info->dlpi_addr + header.p_vaddr);
    highest = std::max<std::uintptr_t>(highest, info->dlpi_addr + header.p_vaddr + header.p_memsz);
  }
  // No load segment was found. Returning 0 lets the iteration go on, while any other value would
  // end it.
  if (highest == 0) return 0;
  module.base = lowest;
  module.size = highest - lowest;
  std::string path = info->dlpi_name ? info->dlpi_name : "";
  // The loader reports the main program first and with an empty name, so its path is read from
  // /proc instead.
  if (path.empty() && modules->empty()) {
    std::error_code error;
    path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  }
  if (path.empty()) return 0;  // the vDSO
  module.path = without_home(path);
  module.build_id = build_id_of(info);
  modules->push_back(std::move(module));
  return 0;
}

}  // namespace

std::string without_home(const std::string& path) {
  static const std::string home = home_directory();
  return without_home(path, home);
}

std::string without_home(const std::string& path, const std::string& home) {
  // The length test matters for an empty home, which would otherwise match every absolute path.
  if (home.size() > 1 && path == home) return "~";
  // The slash must follow directly: with home "/home/u", "/home/u/x" becomes "~/x" but
  // "/home/user2/x" stays as it is.
  if (home.size() > 1 && path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
    return "~" + path.substr(home.size());
  return path;
}

std::vector<LoadedModule> loaded_modules() {
  std::vector<LoadedModule> modules;
  dl_iterate_phdr(&collect, &modules);
  return modules;
}

std::string debug_id(const std::string& build_id) {
  std::string bytes = build_id.substr(0, 32);
  // Shorter ids are filled up with zeros so that the fixed offsets below exist.
  bytes.resize(32, '0');
  // Here start counts hex digits and count counts bytes. The first three groups are byte-reversed
  // and the rest is copied: "00112233445566778899aabbccddeeff" gives
  // "33221100-5544-7766-8899-aabbccddeeff".
  auto swap = [&](std::size_t start, std::size_t count) {
    std::string part;
    for (std::size_t i = count; i-- > 0;) part += bytes.substr(start + i * 2, 2);
    return part;
  };
  return swap(0, 4) + "-" + swap(8, 2) + "-" + swap(12, 2) + "-" + bytes.substr(16, 4) + "-" + bytes.substr(20, 12);
}

}  // namespace crashreport
