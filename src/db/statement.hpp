#pragma once
// Running one SQL statement on a connection in use.

#include <string>
#include <string_view>
#include <vector>

#include "connection.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace orbalune {

enum class Rows { Collect, Discard };

/// How a query's reply text carries its rows: a list of objects, or the compact
/// {"columns": [names], "rows": [[values]]} with the names once and the values in their order.
enum class RowForm { Objects, Arrays };

/// Prepares the first statement of `sql`, binds `params` by position and steps it to the end.
/// A statement beginning with BEGIN first rolls back a transaction the connection left open.
/// Returns the rows as a JSON array of objects (empty when discarded).
shell::Result<shell::Json> run_statement(const Connection::Use& use, std::string_view sql,
                                         const std::vector<shell::Json>& params, Rows rows = Rows::Collect);

/// As run_statement, but the rows come back as the JSON text of that array, written while
/// stepping: what a query's reply carries, without building the objects first.
shell::Result<std::string> run_query_text(const Connection::Use& use, std::string_view sql,
                                          const std::vector<shell::Json>& params, RowForm form = RowForm::Objects);

}  // namespace orbalune
