/*
 * Runs one SQL statement on a connection already held by the caller and returns its rows as JSON
 * values or as finished reply text. Both entry points share one routine that prepares, binds and
 * steps, calling back once with the column names and then at each row. The callbacks build the
 * result in the entry point's locals, so a failure halfway drops the partial result and returns
 * only the error. Error text is read from the handle, so it has to be fetched before another call
 * on that handle replaces it.
 */
#include "statement.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "row_text.hpp"
#include "values.hpp"

namespace orbalune {

namespace {

// Finalizes the statement on each way out of execute, while the caller's Use still holds the
// connection's lock.
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using OwnedStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The code points Unicode classes as white space, a wider set than the one SQL itself skips.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The SQL arrives as valid UTF-8 (it was a JSON string), so only the lead byte decides the length.
std::size_t skip_white_space(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    const auto lead = static_cast<unsigned char>(sql[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text counts as not white space, which keeps the loop
    // below inside the buffer.
    if (i + length > sql.size()) break;
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    // Each continuation byte adds six bits. For C2 A0 the lead leaves 2, and (2 << 6) | 0x20 is
    // 0xA0, the no-break space.
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(sql[i + k]) & 0x3F);
    if (!is_white_space(code)) break;
    i += length;
  }
  return i;
}

// Compares the first five bytes after white space, folding ASCII capitals by hand so that no
// locale plays a part. Comments are not skipped, so text that starts with one does not match.
bool begins_with_begin(std::string_view sql) {
  std::string_view rest = sql.substr(skip_white_space(sql));
  if (rest.size() < 5) return false;
  constexpr std::string_view kBegin = "begin";
  for (std::size_t i = 0; i < kBegin.size(); ++i) {
    char c = rest[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBegin[i]) return false;
  }
  return true;
}

shell::Error prepare_error(sqlite3* db, int code, std::string_view sql) {
  std::string message = engine_message(db);
  // A byte offset into the SQL, or -1 when the error points at no particular place; only a plain
  // SQLITE_ERROR with a position gets the longer text.
  const int offset = sqlite3_error_offset(db);
  if (code == SQLITE_ERROR && offset >= 0)
    return shell::make_error(message + " in " + std::string(sql) + " at offset " + std::to_string(offset));
  return shell::make_error(std::move(message));
}

// Positions count from 1, as in SQLite. The final branch assumes a Blob, so a new SqlValue
// alternative needs its own branch before it.
shell::Result<void> bind_value(sqlite3* db, sqlite3_stmt* statement, int position, const SqlValue& value) {
  int code = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value)) {
    code = sqlite3_bind_null(statement, position);
  } else if (auto* integer = std::get_if<std::int64_t>(&value)) {
    code = sqlite3_bind_int64(statement, position, *integer);
  } else if (auto* real = std::get_if<double>(&value)) {
    code = sqlite3_bind_double(statement, position, *real);
  } else if (auto* text = std::get_if<std::string>(&value)) {
    // The engine takes the length as an int, so the size is checked before the cast could wrap it.
    if (text->size() >= static_cast<std::size_t>(INT_MAX)) return shell::make_error(too_big_text());
    // SQLITE_TRANSIENT makes the engine take its own copy, so the binding does not depend on how
    // long the value lives.
    code = sqlite3_bind_text(statement, position, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else {
    const auto& bytes = std::get<Blob>(value).bytes;
    if (bytes.size() >= static_cast<std::size_t>(INT_MAX)) return shell::make_error(too_big_text());
    // A null pointer would bind NULL; an empty blob must stay a zero-length BLOB.
    code = bytes.empty() ? sqlite3_bind_zeroblob(statement, position, 0)
                         : sqlite3_bind_blob(statement, position, bytes.data(), static_cast<int>(bytes.size()),
                                             SQLITE_TRANSIENT);
  }
  if (code != SQLITE_OK) return shell::make_error(engine_message(db));
  return {};
}

// Prepares, binds and steps; `on_columns` gets the result column names before the first step and
// `on_row` the statement at each row.
template <class OnColumns, class OnRow>
shell::Result<void> execute(const Connection::Use& use, std::string_view sql, const std::vector<shell::Json>& params,
                            OnColumns on_columns, OnRow on_row) {
  sqlite3* db = use.handle();
  // SQLite refuses BEGIN inside a transaction, so one left open is dropped first. This happens
  // before the new text is prepared, so the old transaction is gone even if that text turns out to
  // be invalid.
  if (begins_with_begin(sql) && !sqlite3_get_autocommit(db)) {
    if (auto rolled_back = execute_batch(db, "ROLLBACK"); !rolled_back) return shell::Error{rolled_back.error()};
  }

  if (sql.size() >= static_cast<std::size_t>(INT_MAX)) return shell::make_error(too_big_text());
  sqlite3_stmt* raw = nullptr;
  // Only the first statement of the text runs; the rest is ignored.
  const int prepared = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  // Stays null after a failed prepare and also when the text holds no statement, so later uses
  // have to allow for null.
  OwnedStatement statement(raw);
  if (prepared != SQLITE_OK) return prepare_error(db, prepared, sql);

  // Text holding no statement at all (blanks or comments) has no columns or parameters and runs
  // nothing.
  const int column_count = statement ? sqlite3_column_count(statement.get()) : 0;
  // Copied before stepping, because the engine's name pointers last only until the statement is
  // finalized or prepared again.
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(column_count));
  for (int column = 0; column < column_count; ++column) {
    const char* name = sqlite3_column_name(statement.get(), column);
    names.push_back(lossy_utf8(name ? name : ""));
  }

  // All parameters are converted before one is bound, surplus ones included, so an unsupported
  // value is reported ahead of a wrong count.
  std::vector<SqlValue> values;
  values.reserve(params.size());
  for (const auto& param : params) {
    auto value = json_to_sql_value(param);
    if (!value) return shell::Error{value.error()};
    values.push_back(std::move(value).value());
  }

  // This is the highest parameter index, not the number of placeholders: a lone ?5 gives 5.
  const int needed = statement ? sqlite3_bind_parameter_count(statement.get()) : 0;
  const std::size_t to_bind = std::min(values.size(), static_cast<std::size_t>(needed));
  for (std::size_t i = 0; i < to_bind; ++i) {
    auto bound = bind_value(db, statement.get(), static_cast<int>(i) + 1, values[i]);
    if (!bound) return shell::Error{bound.error()};
  }
  // Checked after binding, so a failed bind is reported first. With two parameters, one value
  // reports 1, while three or five values both report 3.
  if (values.size() != static_cast<std::size_t>(needed)) {
    // Binding stops at the first value past the last parameter, so that is the count reported.
    const std::size_t got =
        values.size() < static_cast<std::size_t>(needed) ? values.size() : static_cast<std::size_t>(needed) + 1;
    return shell::make_error("Wrong number of parameters passed to query. Got " + std::to_string(got) + ", needed " +
                             std::to_string(needed));
  }

  // Called even when there is no statement, so run_query_text still writes its opening text and
  // blank SQL yields a complete empty result.
  on_columns(names);
  if (!statement) return {};
  for (;;) {
    const int stepped = sqlite3_step(statement.get());
    if (stepped == SQLITE_DONE) break;
    if (stepped != SQLITE_ROW) {
      // Copied before the reset, which is another call on the same handle.
      std::string message = engine_message(db);
      sqlite3_reset(statement.get());
      return shell::make_error(std::move(message));
    }
    on_row(statement.get());
  }
  if (sqlite3_reset(statement.get()) != SQLITE_OK) return shell::make_error(engine_message(db));
  return {};
}

}  // namespace

// Discarding skips only the conversion: the statement is still stepped to its end, so its writes
// take full effect and the result is an empty array.
shell::Result<shell::Json> run_statement(const Connection::Use& use, std::string_view sql,
                                         const std::vector<shell::Json>& params, Rows rows) {
  shell::Json result = shell::Json::array();
  std::vector<std::string> names;
  auto ran = execute(
      use, sql, params, [&](const std::vector<std::string>& columns) { names = columns; },
      [&](sqlite3_stmt* statement) {
        if (rows == Rows::Discard) return;
        shell::Json row = shell::Json::object();
        // Assignment in column order lets a later column of the same name win.
        for (std::size_t column = 0; column < names.size(); ++column)
          row[names[column]] = column_to_json(statement, static_cast<int>(column));
        result.push_back(std::move(row));
      });
  if (!ran) return shell::Error{ran.error()};
  return result;
}

shell::Result<std::string> run_query_text(const Connection::Use& use, std::string_view sql,
                                          const std::vector<shell::Json>& params, RowForm form) {
  const bool arrays = form == RowForm::Arrays;
  std::string text;
  // Empty until the column names are known; execute reports them before the first row, so the row
  // callback can rely on it.
  std::optional<RowTextWriter> writer;
  bool first = true;
  auto ran = execute(
      use, sql, params,
      [&](const std::vector<std::string>& columns) {
        writer.emplace(columns);
        if (!arrays) {
          text = "[";
          return;
        }
        // Two rows of one column id end up as {"columns":["id"],"rows":[[1],[2]]}; the closing
        // brackets are added after the last row.
        text = "{\"columns\":";
        writer->append_names(text);
        text += ",\"rows\":[";
      },
      [&](sqlite3_stmt* statement) {
        if (!first) text += ',';
        first = false;
        if (arrays) writer->append_values(statement, text); else writer->append_row(statement, text);
      });
  // Returns before the closing brackets are added, so unfinished JSON never reaches the caller.
  if (!ran) return shell::Error{ran.error()};
  text += arrays ? "]}" : "]";
  return text;
}

}  // namespace orbalune
