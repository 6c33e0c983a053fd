/*
 * Opens SQLite connections, configures them and lends each to one command at a time. During
 * opening the raw handle sits in an owner that closes it on each early return; on success it
 * passes to a Connection, whose destructor closes it. The lock taken for a command also covers the
 * delayed rollback that a page reset asks for, so that rollback cannot interleave with another
 * command.
 */
#include "connection.hpp"

namespace orbalune {

namespace {

constexpr int kBusyTimeoutMs = 10000;

struct HandleCloser {
  void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using OwnedHandle = std::unique_ptr<sqlite3, HandleCloser>;

std::string pragma_text(std::string_view name, std::string_view value) {
  std::string quoted;
  for (char c : value) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return "PRAGMA " + std::string(name) + "='" + quoted + "'";
}

}  // namespace

std::string engine_message(sqlite3* handle) { return sqlite3_errmsg(handle); }

std::string too_big_text() { return "Error code " + std::to_string(SQLITE_TOOBIG) + ": String or BLOB exceeds size limit"; }

shell::Result<void> execute_batch(sqlite3* handle, const std::string& sql) {
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return shell::make_error(engine_message(handle));
  return {};
}

shell::Result<std::shared_ptr<Connection>> Connection::open(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  // The connection's own lock serialises its use, so the engine's per-connection mutex is off.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite can hand back a handle even when opening fails, so ownership is taken before the result
  // is checked.
  OwnedHandle handle(raw);
  if (opened != SQLITE_OK) {
    // Without a handle there is no connection to ask for a message, so the text comes from the
    // code alone.
    if (!handle) return shell::make_error(sqlite3_errstr(opened));
    std::string message = engine_message(handle.get());
    // The low byte of an extended result code is its primary code: 270 & 0xFF is 14,
    // SQLITE_CANTOPEN.
    if ((opened & 0xFF) == SQLITE_CANTOPEN) message += ": " + path.string();
    return shell::make_error(std::move(message));
  }
  sqlite3_extended_result_codes(handle.get(), 1);
  if (sqlite3_busy_timeout(handle.get(), kBusyTimeoutMs) != SQLITE_OK)
    return shell::make_error(engine_message(handle.get()));
  // Pages send their own SQL: it must not reach files outside this database (ATTACH, VACUUM INTO)
  // or load code into the process.
  sqlite3_limit(handle.get(), SQLITE_LIMIT_ATTACHED, 0);
  if (sqlite3_enable_load_extension(handle.get(), 0) != SQLITE_OK) return shell::make_error(engine_message(handle.get()));
  for (auto [name, value] : {std::pair{"journal_mode", "WAL"}, std::pair{"synchronous", "NORMAL"}}) {
    if (auto done = execute_batch(handle.get(), pragma_text(name, value)); !done) return shell::Error{done.error()};
  }
  auto connection = std::make_shared<Connection>(OpenKey{}, handle.get());
  (void)handle.release();  // now owned by the connection
  return connection;
}

Connection::~Connection() { sqlite3_close_v2(handle_); }

std::optional<Connection::Use> Connection::acquire() {
  auto guard = mutex_.lock();
  if (!guard) return std::nullopt;
  // The exchange clears the flag, so one mark leads to one check. ROLLBACK outside a transaction
  // is an error, hence the autocommit test.
  if (page_reset_.exchange(false, std::memory_order_acq_rel) && !sqlite3_get_autocommit(handle_))
    (void)execute_batch(handle_, "ROLLBACK");
  return Use(std::move(*guard), handle_);
}

}  // namespace orbalune
