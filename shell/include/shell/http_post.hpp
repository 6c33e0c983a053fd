#pragma once
// A bounded HTTP POST over the same transfer setup the updater uses: TLS checked against the
// system's trust store, time limits, no redirects. Plain http only when the caller allows it
// for a loopback address.
#include <chrono>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell {

struct PostRequest {
  std::string url;
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  std::string user_agent;
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds total_timeout{30};
  bool allow_plain_http = false;
  bool verify_tls = true;
};

/// The response status; a transfer that fails before a status arrives is an error.
Result<long> http_post(const PostRequest& request);

}  // namespace shell
