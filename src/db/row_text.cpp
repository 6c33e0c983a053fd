/*
 * Writes SQLite rows as JSON text by appending to a string the caller owns. The writer sorts,
 * deduplicates and escapes the column names once, and each row then walks that same key list, so
 * names and values line up in both the object form and the array form. Values are written
 * according to the storage class SQLite reports for the column.
 */
#include "row_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>

#include "base64.hpp"
#include "values.hpp"

namespace orbalune {

namespace {

// Copies runs of ordinary characters in one go and breaks only at a character that needs escaping.
// For a"b the quote at index 1 flushes a, adds the escaped quote and sets plain_from to 2; the
// final append adds b.
void append_escaped(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare as
    // less than 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain_from, i - plain_from));
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Only control characters below 0x20 get here, so two hex digits are enough: 0x1f ends in
        // 001f.
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.substr(plain_from));
}

// The shortest text that reads back as the same double, with ".0" on integral values so it stays
// a real number for a reader that tells the two apart.
void append_real(double value, std::string& out) {
  // The longest shortest-form double takes 24 characters, so the conversion fits.
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // 5.0 is first written as 5 and gets the suffix, while 0.5 and 1e+23 already read as real.
  // Infinity and NaN must be filtered out by the caller, since their text would get the suffix
  // too.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_value(sqlite3_stmt* statement, int column, std::string& out) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
      // A signed 64-bit integer needs at most 20 characters, sign included.
      char buffer[24];
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, sqlite3_column_int64(statement, column));
      out.append(buffer, end);
      return;
    }
    case SQLITE_FLOAT: {
      const double number = sqlite3_column_double(statement, column);
      // JSON has no notation for infinity or NaN.
      if (std::isfinite(number)) append_real(number, out); else out += "null";
      return;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      // Asked for after the text call, because the byte count refers to the form that call
      // produced. It also keeps text with embedded zero bytes whole.
      const int size = sqlite3_column_bytes(statement, column);
      append_json_string(std::string_view(text ? text : "", static_cast<std::size_t>(size)), out);
      return;
    }
    case SQLITE_BLOB: {
      // SQLite returns a null pointer for a zero-length blob, which becomes an empty span below.
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      std::span<const std::uint8_t> bytes =
          data ? std::span(data, static_cast<std::size_t>(size)) : std::span<const std::uint8_t>();
      out += "{\"$blob\":\"";
      out += encode_base64(bytes);
      out += "\"}";
      return;
    }
    default:
      out += "null";
  }
}

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  out += '"';
  // Pure ASCII is already valid UTF-8, so the common case avoids the copy that lossy_utf8 makes.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    append_escaped(text, out);
  else
    append_escaped(lossy_utf8(text), out);
  out += '"';
}

RowTextWriter::RowTextWriter(const std::vector<std::string>& column_names) {
  std::map<std::string, int> last_column;  // byte order, later column wins
  // Columns id, name, id give id -> 2 and name -> 1, so column 0 is not written.
  for (std::size_t i = 0; i < column_names.size(); ++i) last_column[column_names[i]] = static_cast<int>(i);
  for (const auto& [name, column] : last_column) {
    std::string quoted;
    append_json_string(name, quoted);
    quoted += ':';
    keys_.push_back({std::move(quoted), column});
  }
}

void RowTextWriter::append_row(sqlite3_stmt* statement, std::string& out) const {
  out += '{';
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i) out += ',';
    out += keys_[i].quoted;
    append_value(statement, keys_[i].column, out);
  }
  out += '}';
}

void RowTextWriter::append_names(std::string& out) const {
  out += '[';
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i) out += ',';
    out += keys_[i].name();
  }
  out += ']';
}

// Must walk keys_ in the same order as append_names, as readers match values to names by position
// alone.
void RowTextWriter::append_values(sqlite3_stmt* statement, std::string& out) const {
  out += '[';
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i) out += ',';
    append_value(statement, keys_[i].column, out);
  }
  out += ']';
}

}  // namespace orbalune
