#include "setup.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "db/database.hpp"
#include "share_usage.hpp"
#include "shell/data_dir.hpp"

namespace orbalune {

shell::Result<void> setup_app(shell::App& app, const shell::Shortcut& /*quick_add_shortcut*/) {
  auto dir = shell::app_data_dir(app.context().identity.identifier);
  if (!dir) return shell::Error{dir.error()};
  std::error_code error;
  std::filesystem::create_directories(dir.value(), error);
  if (error) return shell::make_error(error.message() + " (os error " + std::to_string(error.value()) + ")");

  // Any entry named like the marker counts as present; one that cannot be looked up counts as
  // absent. This is the only read of the marker in the life of the process.
  struct stat info{};
  bool marker_present = ::stat((dir.value() / kShareUsageMarker).c_str(), &info) == 0;
  SHARE_USAGE.store(!marker_present, std::memory_order_relaxed);

  // Each window opens its own connection with its first database command.
  register_database_state(app, dir.value());
  return {};
}

}  // namespace orbalune
