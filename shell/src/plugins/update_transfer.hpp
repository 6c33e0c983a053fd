#pragma once
// HTTPS GET for the updater: HTTPS only (redirects too), the system's trust store, and limits
// on size and time so a hostile or broken server cannot hold or fill the process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace shell {

struct TransferLimits {
  std::size_t max_bytes = 1 << 20;
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds total_timeout{60};
  // A transfer slower than this many bytes a second for `stall_time` is given up.
  long min_speed = 1024;
  std::chrono::seconds stall_time{60};
};

struct TransferHooks {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
};

struct TransferResult {
  long status = 0;
  std::string body;  // only a 200 response's body is kept
};

Result<TransferResult> https_get(const std::string& url, const TransferLimits& limits, const std::string& user_agent,
                                 const std::string& accept, const TransferHooks& hooks = {});

}  // namespace shell
