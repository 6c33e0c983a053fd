#include "database.hpp"

#include <chrono>

#include "shell/data_dir.hpp"

namespace orbalune {

shell::Result<std::shared_ptr<Connection>> Database::get_connection(const std::string& label) {
  // The map stays locked through the open, so two first commands of one window cannot both open.
  auto guard = connections_mutex_.lock();
  if (!guard) return shell::make_error(std::string(kPoisonedLockText));
  if (auto found = connections_.find(label); found != connections_.end()) return found->second;
  // Made private before the engine makes it with the umask; its journal files take its mode. A
  // failure here is left for the engine to report in its own words.
  (void)shell::create_private_file(path_);
  auto opened = Connection::open(path_);
  if (!opened) return shell::Error{opened.error()};
  connections_.emplace(label, opened.value());
  return std::move(opened).value();
}

void Database::remove_connection(const std::string& label) {
  std::shared_ptr<Connection> released;  // closed, if last, after the map is unlocked
  auto guard = connections_mutex_.lock();
  if (!guard) return;
  if (auto found = connections_.find(label); found != connections_.end()) {
    released = std::move(found->second);
    connections_.erase(found);
  }
}

void Database::close_connections() {
  std::map<std::string, std::shared_ptr<Connection>> released;  // closed, if last, after the map is unlocked
  auto guard = connections_mutex_.lock();
  if (!guard) return;
  released.swap(connections_);
}

std::shared_ptr<Connection> Database::mark_page_reset(const std::string& label) {
  auto guard = connections_mutex_.lock();
  if (!guard) return nullptr;
  auto found = connections_.find(label);
  if (found == connections_.end()) return nullptr;
  found->second->mark_page_reset();
  return found->second;
}

void register_database_state(shell::App& app, const std::filesystem::path& data_dir) {
  if (app.state<Database>()) return;
  app.manage(std::make_shared<Database>(data_dir / kDatabaseFileName));
}

std::shared_ptr<Database> find_database_state(const shell::App& app) { return app.state<Database>(); }

void close_database_at_exit(const shell::App& app) {
  // A command still running holds its connection past close_connections and would be cut off by
  // exit mid-write. It gets a moment to finish; one waiting on the ended event loop never will.
  (void)app.wait_for_tasks(std::chrono::seconds(2));
  if (auto database = find_database_state(app)) database->close_connections();
}

}  // namespace orbalune
