/*
 * Sets up the crash-report client from the application's identity and ties it to the usage-sharing
 * flag and the filters. The flag is set from the marker before the client starts, and fatal
 * messages are routed to the client only once it has started.
 */
#include "crash_reports.hpp"

#include "crash_filters.hpp"
#include "crashreport/client.hpp"
#include "lib/share_usage.hpp"
#include "shell/app.hpp"
#include "shell/data_dir.hpp"

namespace orbalune {

namespace {

// The build supplies the address (none in development builds, so nothing is sent) and the
// revision the release name ends with.
#ifndef ORBALUNE_CRASH_REPORT_ADDRESS
#define ORBALUNE_CRASH_REPORT_ADDRESS ""
#endif
#ifndef ORBALUNE_SOURCE_REVISION
#define ORBALUNE_SOURCE_REVISION "0000000000000000000000000000000000000000"
#endif

constexpr const char* kSpoolFolder = "crash-reports";

}  // namespace

void start_crash_reports(const shell::Identity& identity) {
  auto dir = shell::app_data_dir(identity.identifier);
  // Without a data directory there is no marker to read and no place to spool, so no client is
  // started.
  if (!dir) return;
  // The marker means sharing is off, hence the negation.
  SHARE_USAGE.store(!share_usage_marker_present(dir.value()), std::memory_order_relaxed);
  crashreport::Options options;
  options.dsn = ORBALUNE_CRASH_REPORT_ADDRESS;
  options.release = identity.package_name + "-native@" + identity.version + "+" + ORBALUNE_SOURCE_REVISION;
  options.spool_dir = dir.value() / kSpoolFolder;
  // Passed by address, so the flag must outlive the client.
  options.consent = &SHARE_USAGE;
  options.before_send = &scrub_crash_event;
  options.before_breadcrumb = &drop_breadcrumb;
  options.user_agent = identity.product_name + "/" + identity.version + " (Linux)";
  if (!crashreport::start(crashreport::with_environment_overrides(std::move(options)))) return;
  shell::set_fatal_hook([](std::string_view message) { crashreport::capture_fatal(message); });
}

}  // namespace orbalune
