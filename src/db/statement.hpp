#pragma once
// Running one SQL statement on a connection in use.

#include <string_view>
#include <vector>

#include "connection.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace orbalune {

enum class Rows { Collect, Discard };

/// Prepares the first statement of `sql`, binds `params` by position and steps it to the end.
/// A statement beginning with BEGIN first rolls back a transaction the connection left open.
/// Returns the rows as a JSON array of objects (empty when discarded).
shell::Result<shell::Json> run_statement(const Connection::Use& use, std::string_view sql,
                                         const std::vector<shell::Json>& params, Rows rows = Rows::Collect);

}  // namespace orbalune
