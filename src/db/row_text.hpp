#pragma once
// Rows written straight to JSON text as the engine steps them, without building JSON objects
// first: the shape and values are those of column_to_json, keys in byte order, and the later of
// two equal column names wins.

#include <sqlite3.h>

#include <string>
#include <vector>

namespace orbalune {

class RowTextWriter {
 public:
  explicit RowTextWriter(const std::vector<std::string>& column_names);
  /// Appends the statement's current row as one JSON object.
  void append_row(sqlite3_stmt* statement, std::string& out) const;
  /// The compact form: the names once, as a JSON array in the order of the objects' keys …
  void append_names(std::string& out) const;
  /// … then each row as a JSON array of its values in that order.
  void append_values(sqlite3_stmt* statement, std::string& out) const;

 private:
  struct Key {
    std::string quoted;  // "name": with its quotes and colon
    int column;
    std::string_view name() const { return std::string_view(quoted).substr(0, quoted.size() - 1); }
  };
  std::vector<Key> keys_;
};

/// Appends `text` as a JSON string; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string_view text, std::string& out);

}  // namespace orbalune
