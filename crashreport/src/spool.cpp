/*
 * Stores crash reports as files and reads them back. The raw format is plain text, a header line
 * followed by signal, frame and module lines: write_raw_record produces it with fixed stack
 * buffers and module text made earlier by raw_module_lines, and parse_raw_record reads it at a
 * later start. Finished events are written as JSON under a temporary name and then renamed.
 * Listing and pruning both depend on the names from spool_name sorting by time.
 */
#include "crashreport/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace crashreport {

namespace {

// The parser accepts only this exact first line, so a change to the line format needs a new number
// here.
constexpr char kRawHeader[] = "crashreport-raw 1\n";

void write_all(int fd, const char* data, std::size_t length) noexcept {
  while (length > 0) {
    // write may take only part of the data, so the loop advances by what was accepted and stops at
    // the first error.
    ssize_t written = ::write(fd, data, length);
    if (written <= 0) return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Formats without the C library's locale-aware (and not signal-safe) printf family.
std::size_t format_hex(char* out, std::uintptr_t value) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Digits come out lowest first and are then turned round: 0x1a is collected as 'a', '1'. Two per
  // byte is the most a value can need. The do-while makes zero come out as "0x0". No terminator is
  // added, so callers must use the returned length.
  char reversed[2 * sizeof value];
  std::size_t count = 0;
  do {
    reversed[count++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  out[0] = '0';
  out[1] = 'x';
  for (std::size_t i = 0; i < count; ++i) out[2 + i] = reversed[count - 1 - i];
  return count + 2;
}

std::size_t format_decimal(char* out, int value) noexcept {
  char reversed[12];
  std::size_t count = 0;
  // Negating as unsigned also works for the smallest int, whose positive counterpart does not fit
  // in an int.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (value < 0) out[length++] = '-';
  for (std::size_t i = 0; i < count; ++i) out[length++] = reversed[count - 1 - i];
  return length;
}

std::optional<std::uintptr_t> parse_hex(std::string_view text) {
  if (!text.starts_with("0x")) return std::nullopt;
  std::uintptr_t value = 0;
  auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  // The whole text must be digits: trailing characters, a bare "0x" and a value too large for the
  // type all fail.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string raw_module_lines(const std::vector<LoadedModule>& modules) {
  std::string lines;
  char number[24];
  for (const LoadedModule& module : modules) {
    // One line a module: base, size, build id ("-" when none) and the path, which may hold spaces.
    lines += "module ";
    lines.append(number, format_hex(number, module.base));
    lines += ' ';
    lines.append(number, format_hex(number, module.size));
    lines += ' ';
    lines += module.build_id.empty() ? "-" : module.build_id;
    lines += ' ';
    // A newline inside a path would split the record line, and the parser would then reject the
    // record, so it becomes a space.
    for (char c : module.path) lines += c == '\n' ? ' ' : c;
    lines += '\n';
  }
  return lines;
}

void write_raw_record(int fd, int signal, void* const* frames, int frame_count, const char* module_lines,
                      std::size_t module_lines_length) noexcept {
  // The header's terminating zero is not written, hence the minus one.
  write_all(fd, kRawHeader, sizeof kRawHeader - 1);
  // Large enough for both kinds of line: a frame line takes at most 6 + 18 + 1 = 25 characters
  // with 64-bit addresses.
  char line[64];
  std::size_t length = 0;
  for (char c : {'s', 'i', 'g', 'n', 'a', 'l', ' '}) line[length++] = c;
  length += format_decimal(line + length, signal);
  line[length++] = '\n';
  write_all(fd, line, length);
  for (int i = 0; i < frame_count; ++i) {
    length = 0;
    for (char c : {'f', 'r', 'a', 'm', 'e', ' '}) line[length++] = c;
    length += format_hex(line + length, reinterpret_cast<std::uintptr_t>(frames[i]));
    line[length++] = '\n';
    write_all(fd, line, length);
  }
  write_all(fd, module_lines, module_lines_length);
}

std::optional<RawRecord> parse_raw_record(const std::string& text) {
  if (!text.starts_with(kRawHeader)) return std::nullopt;
  RawRecord record;
  std::istringstream lines(text.substr(sizeof kRawHeader - 1));
  std::string line;
  bool has_signal = false;
  while (std::getline(lines, line)) {
    std::string_view view = line;
    if (view.starts_with("signal ")) {
      auto [end, error] = std::from_chars(view.data() + 7, view.data() + view.size(), record.signal);
      // Only a number that fills the rest of the line counts. Without a valid signal line the
      // whole record is refused below, whereas frames and modules may be absent.
      has_signal = error == std::errc() && end == view.data() + view.size();
    } else if (view.starts_with("frame ")) {
      auto address = parse_hex(view.substr(6));
      if (!address) return std::nullopt;
      record.frames.push_back(*address);
    } else if (view.starts_with("module ")) {
      std::string_view rest = view.substr(7);
      LoadedModule module;
      std::string_view fields[3];
      // The first three spaces end base, size and build id, and whatever remains is the path. From
      // "0x1000 0x200 - /opt/a b" the path is "/opt/a b", with its space intact.
      for (std::string_view& field : fields) {
        auto space = rest.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        field = rest.substr(0, space);
        rest = rest.substr(space + 1);
      }
      auto base = parse_hex(fields[0]);
      auto size = parse_hex(fields[1]);
      if (!base || !size) return std::nullopt;
      module.base = *base;
      module.size = *size;
      module.build_id = fields[2] == "-" ? "" : std::string(fields[2]);
      module.path = std::string(rest);
      record.modules.push_back(std::move(module));
    } else if (!view.empty()) {
      return std::nullopt;
    }
  }
  if (!has_signal) return std::nullopt;
  return record;
}

std::string spool_name(long long unix_ms, long pid, const char* extension) {
  char name[64];
  // Zero padding makes name order equal time order: 1500 and pid 42 give
  // "0000000000001500-42.raw". Without it, 900 would sort after 1500.
  std::snprintf(name, sizeof name, "%016lld-%ld.%s", unix_ms, pid, extension);
  return name;
}

bool write_event_file(const std::filesystem::path& dir, const nlohmann::json& event, long long unix_ms) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::filesystem::path target = dir / spool_name(unix_ms, static_cast<long>(::getpid()), "json");
  std::filesystem::path partial = target;
  // The extension is now ".partial", which list_spool does not pick up. The rename stays within
  // one folder, so the final name appears in a single step.
  partial += ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Flushing here makes a write error, such as a full disk, show up before the rename.
    if (!file.flush()) return false;
  }
  std::filesystem::rename(partial, target, error);
  return !error;
}

std::vector<std::filesystem::path> list_spool(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> reports;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
    std::string extension = entry->path().extension().string();
    if ((extension == ".json" || extension == ".raw") && entry->is_regular_file(error)) reports.push_back(entry->path());
  }
  // Directory iteration has no defined order, so the oldest-first order comes from this sort
  // alone.
  std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
  return reports;
}

void prune_spool(const std::filesystem::path& dir, std::size_t keep) {
  std::vector<std::filesystem::path> reports = list_spool(dir);
  std::error_code error;
  // Written as a sum because reports.size() - keep would wrap round when there are fewer reports
  // than that. With 5 reports and keep 3, indexes 0 and 1, the oldest, are removed.
  for (std::size_t i = 0; i + keep < reports.size(); ++i) std::filesystem::remove(reports[i], error);
  // Left over by a crash during a write; never sent.
  std::vector<std::filesystem::path> partial;
  // Paths are collected first and removed afterwards, so the folder does not change while it is
  // being iterated.
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error))
    if (entry->path().extension() == ".partial") partial.push_back(entry->path());
  for (const auto& path : partial) std::filesystem::remove(path, error);
}

}  // namespace crashreport
