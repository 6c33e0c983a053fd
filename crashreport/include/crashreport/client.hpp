#pragma once
// A small crash-report client. Fatal signals, uncaught C++ exceptions and the program's own fatal
// errors are written to a spool directory; the next start sends them from a background thread.
// Every report goes through the program's filter, and nothing is written or sent while the
// program's consent flag is off.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace crashreport {

using Filter = std::function<std::optional<nlohmann::json>(nlohmann::json)>;

struct Options {
  std::string dsn;  // empty or invalid: the client does nothing
  std::string release;
  std::string environment = "production";
  std::filesystem::path spool_dir;
  /// Read before a report is written and before each request; null means always allowed.
  const std::atomic<bool>* consent = nullptr;
  Filter before_send;
  Filter before_breadcrumb;
  std::size_t max_spooled = 10;
  std::string user_agent = "crashreport/0.1.0";
};

/// The standard overrides from the environment: CRASHREPORT_DSN, CRASHREPORT_RELEASE and
/// CRASHREPORT_ENVIRONMENT; proxies come to libcurl as https_proxy and no_proxy.
Options with_environment_overrides(Options options);

/// Installs the handlers and starts sending what earlier runs left. Once per process; the client
/// stays installed for the rest of it. Answers whether the client is active.
bool start(Options options);

/// Hands a breadcrumb to the filter; what it gives back is kept for the next report.
void add_breadcrumb(nlohmann::json breadcrumb);

/// Keeps a report of a fatal error the program is about to end on.
void capture_fatal(std::string_view message);

}  // namespace crashreport
