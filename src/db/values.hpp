#pragma once
// Mapping between the JSON values a page sends or receives and the engine's five storage classes.
// Blobs travel as {"$blob": standard Base64}.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace orbalune {

struct Blob {
  std::vector<std::uint8_t> bytes;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

/// One parameter: null, booleans as 0/1, integers in the signed 64-bit range as INTEGER, other
/// numbers as REAL, strings as TEXT, {"$blob": text} as BLOB. Arrays and other objects fail.
shell::Result<SqlValue> json_to_sql_value(const shell::Json& value);

/// The current row's value of one column: REAL infinities and NaN become null, TEXT is made
/// valid UTF-8, BLOB becomes {"$blob": text}.
shell::Json column_to_json(sqlite3_stmt* statement, int column);

/// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace orbalune
