#pragma once
// The database commands of the bridge. Each runs on a worker thread, on the calling window's own
// connection, and replies once.

#include "shell/app.hpp"

namespace orbalune {

/// {"sql", "params"} -> the rows as objects of column name to value.
void db_query(shell::App& app, shell::Invoke& call);
/// {"sql", "params"} -> null; rows are discarded.
void db_exec(shell::App& app, shell::Invoke& call);
/// {"statements": [{"sql", "params"} or [sql, params], ...]} -> null, all inside one
/// BEGIN IMMEDIATE ... COMMIT; the first failure rolls everything back.
void db_transaction(shell::App& app, shell::Invoke& call);

}  // namespace orbalune
