#pragma once
#include <atomic>
#include <filesystem>

#include "shell/app.hpp"

namespace orbalune {

/// The usage-sharing choice, read by the crash-report filter from any thread.
extern std::atomic<bool> SHARE_USAGE;

inline constexpr const char* kShareUsageMarker = "share-usage-off";

/// Whether the marker says sharing is off; a marker that cannot be looked up counts as absent.
bool share_usage_marker_present(const std::filesystem::path& data_dir);

/// Sets the flag first, then creates or removes the marker file; replies before returning.
void set_share_usage(shell::App& app, shell::Invoke& call);

}  // namespace orbalune
