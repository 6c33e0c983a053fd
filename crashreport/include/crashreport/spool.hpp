#pragma once
// Reports on disk between a crash and the next start. A name starts with the time it was made,
// so listing by name gives the oldest first. Two kinds: an event already built (".json"), and
// a raw record of a fatal signal (".raw") that the next start turns into an event.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crashreport/modules.hpp"

namespace crashreport {

struct RawRecord {
  int signal = 0;
  std::vector<std::uintptr_t> frames;  // innermost first
  std::vector<LoadedModule> modules;
};

/// The module part of a raw record, prepared once at start-up so the signal path only copies it.
std::string raw_module_lines(const std::vector<LoadedModule>& modules);

/// Writes a raw record to an open descriptor with write(2) alone: safe inside a signal handler.
void write_raw_record(int fd, int signal, void* const* frames, int frame_count, const char* module_lines,
                      std::size_t module_lines_length) noexcept;

std::optional<RawRecord> parse_raw_record(const std::string& text);

/// A spool file name for a report made now: "{unix ms, 16 digits}-{pid}.{extension}".
std::string spool_name(long long unix_ms, long pid, const char* extension);

/// Writes the event under a temporary name first, so a half-written file is never sent.
bool write_event_file(const std::filesystem::path& dir, const nlohmann::json& event, long long unix_ms);

/// The spooled reports, oldest first.
std::vector<std::filesystem::path> list_spool(const std::filesystem::path& dir);

/// Keeps the newest `keep` reports and deletes the rest, so a crash loop cannot fill the disk.
void prune_spool(const std::filesystem::path& dir, std::size_t keep);

}  // namespace crashreport
