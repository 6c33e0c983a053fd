#pragma once
// The process's database state: the file path and one connection per window label. A window's
// connection opens with its first database command and goes when the window is destroyed.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "connection.hpp"
#include "poison_mutex.hpp"
#include "shell/app.hpp"

namespace orbalune {

inline constexpr std::string_view kDatabaseFileName = "orbalune.sqlite3";

class Database {
 public:
  explicit Database(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  /// The window's connection, opened and configured on first use. A failed open is not kept, so
  /// the window's next command tries again.
  shell::Result<std::shared_ptr<Connection>> get_connection(const std::string& label);

  /// Forgets the window's connection; it closes once no running command holds it.
  void remove_connection(const std::string& label);

  /// Forgets every connection, each closing once no running command holds it; the last to close
  /// folds the write-ahead log into the file and removes it.
  void close_connections();

  /// The window's page went away: its connection (if open) rolls back what the page left open
  /// before its next use. Returns that connection, so the caller can use it at once.
  std::shared_ptr<Connection> mark_page_reset(const std::string& label);

 private:
  std::filesystem::path path_;
  PoisonMutex connections_mutex_;
  std::map<std::string, std::shared_ptr<Connection>> connections_;
};

/// Registers the state for the database file in `data_dir` unless one is registered already.
/// Nothing is opened.
void register_database_state(shell::App& app, const std::filesystem::path& data_dir);

std::shared_ptr<Database> find_database_state(const shell::App& app);

/// At exit, after the event loop: lets running commands finish, then closes every connection, so
/// the file is left with no write-ahead log for the next start to replay.
void close_database_at_exit(const shell::App& app);

}  // namespace orbalune
