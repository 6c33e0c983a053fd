#include "share_usage.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "shell/data_dir.hpp"

namespace orbalune {

std::atomic<bool> SHARE_USAGE{true};

namespace {

shell::Result<void> write_marker(const std::filesystem::path& dir, bool is_sharing) {
  std::filesystem::path marker = dir / kShareUsageMarker;
  if (is_sharing) {
    std::error_code error;
    std::filesystem::remove(marker, error);  // a missing marker is already the wanted state
    if (error) return shell::make_error(error.message() + " (os error " + std::to_string(error.value()) + ")");
    return {};
  }
  std::ofstream file(marker, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file) {
    int code = errno;
    return shell::make_error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
  }
  return {};
}

}  // namespace

bool share_usage_marker_present(const std::filesystem::path& data_dir) {
  // Any entry named like the marker counts as present.
  struct stat info{};
  return ::stat((data_dir / kShareUsageMarker).c_str(), &info) == 0;
}

void set_share_usage(shell::App& app, shell::Invoke& call) {
  auto is_sharing = shell::argument<bool>(call, "isSharing");
  if (!is_sharing) {
    call.responder.reject(is_sharing.error());
    return;
  }
  // The flag holds the new choice even when the marker cannot be written.
  SHARE_USAGE.store(is_sharing.value(), std::memory_order_relaxed);
  auto dir = shell::app_data_dir(app.context().identity.identifier);
  if (!dir) {
    call.responder.reject(dir.error());
    return;
  }
  if (auto written = write_marker(dir.value(), is_sharing.value()); !written) {
    call.responder.reject(written.error());
    return;
  }
  call.responder.resolve(nullptr);
}

}  // namespace orbalune
