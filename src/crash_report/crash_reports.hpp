#pragma once
#include "shell/context.hpp"

namespace orbalune {

/// Reads the usage-sharing marker, then starts the crash-report client with the filters, so a
/// user who turned sharing off sends nothing from the first instant of the process.
void start_crash_reports(const shell::Identity& identity);

}  // namespace orbalune
