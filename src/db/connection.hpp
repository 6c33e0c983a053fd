#pragma once
// One open connection to the database file, used by one command at a time.

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "poison_mutex.hpp"
#include "shell/result.hpp"

namespace orbalune {

class Connection {
 public:
  /// Opens (creating if missing) and configures a connection: WAL journal, synchronous NORMAL,
  /// a 10 s busy timeout, extended result codes.
  static shell::Result<std::shared_ptr<Connection>> open(const std::filesystem::path& path);

  struct OpenKey {
   private:
    friend class Connection;
    OpenKey() = default;
  };
  Connection(OpenKey, sqlite3* handle) : handle_(handle) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Exclusive use of the handle for the length of one command.
  class Use {
   public:
    sqlite3* handle() const { return handle_; }

   private:
    friend class Connection;
    Use(PoisonMutex::Guard guard, sqlite3* handle) : guard_(std::move(guard)), handle_(handle) {}
    PoisonMutex::Guard guard_;
    sqlite3* handle_;
  };

  /// Waits until no other command uses the connection; nothing once a holder failed inside.
  /// The first use after a page reset first rolls back what the old page left open.
  std::optional<Use> acquire();

  /// The window's page went away (reload, navigation, a dead web process): whatever transaction
  /// it left open must not hold the write lock or swallow the new page's writes.
  void mark_page_reset() { page_reset_.store(true, std::memory_order_release); }

 private:
  sqlite3* handle_;
  PoisonMutex mutex_;
  std::atomic<bool> page_reset_{false};
};

/// The engine's message for the connection's last failure.
std::string engine_message(sqlite3* handle);

/// The text of a failure that carries no engine message: SQL text, TEXT or BLOB too large.
std::string too_big_text();

/// Runs SQL text as a batch, ignoring any rows.
shell::Result<void> execute_batch(sqlite3* handle, const std::string& sql);

}  // namespace orbalune
