/*
 * Converts values between page JSON and SQLite in both directions. Blobs travel as an object with
 * one base64 string under the same key each way, so a blob read by one query can be passed back as
 * a parameter of another. Text leaving the database first has invalid UTF-8 replaced, because JSON
 * strings must be valid Unicode.
 */
#include "values.hpp"

#include <cmath>
#include <limits>
#include <span>

#include "base64.hpp"

namespace orbalune {

namespace {

constexpr std::string_view kBlobKey = "$blob";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `i`, or 0 with `consumed` set to how many bytes
// form the invalid maximal subpart that one U+FFFD replaces.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  // These bounds apply to the second byte only; later bytes take the full 0x80 to 0xBF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A smaller second byte would be an overlong form of a code point that fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 and above would encode the surrogates U+D800 to U+DFFF, which UTF-8 excludes.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // Rules out overlong forms of code points that fit in three bytes.
    if (lead == 0xF0) low = 0x90;
    // F4 90 and above would lie past U+10FFFF, the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, or a lead that no valid sequence uses, such as C0 or FF.
    consumed = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const bool in_range = i + k < s.size() && byte(i + k) >= (k == 1 ? low : 0x80) && byte(i + k) <= (k == 1 ? high : 0xBF);
    if (!in_range) {
      // The offending byte is not consumed: in E2 82 41 the check fails at k = 2, so two bytes
      // become one U+FFFD and 41 is then read as A.
      consumed = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

// Copies valid stretches whole and breaks only at invalid bytes. For 61 FF 62, the bad byte at 1
// flushes a, adds U+FFFD and sets copied to 2; the tail then adds b.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t copied = 0;  // bytes before this offset are already in `out`
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    if (std::size_t length = valid_sequence(bytes, i, consumed); length > 0) {
      i += length;
      continue;
    }
    if (out.empty()) out.reserve(bytes.size() + 8);
    out.append(bytes.substr(copied, i - copied));
    out.append(kReplacement);
    i += consumed;
    copied = i;
  }
  // Each replacement consumes at least one byte, so zero here means that nothing was invalid.
  if (copied == 0) return std::string(bytes);
  out.append(bytes.substr(copied));
  return out;
}

shell::Result<SqlValue> json_to_sql_value(const shell::Json& value) {
  switch (value.type()) {
    case shell::Json::value_t::null:
      return SqlValue{nullptr};
    case shell::Json::value_t::boolean:
      // SQLite has no boolean storage class, so true and false become 1 and 0.
      return SqlValue{std::int64_t{value.get<bool>() ? 1 : 0}};
    case shell::Json::value_t::number_integer:
      return SqlValue{value.get<std::int64_t>()};
    case shell::Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return SqlValue{static_cast<std::int64_t>(number)};
      // Values above 9223372036854775807 do not fit SQLite's signed integer and become reals,
      // which can round: 18446744073709551615 turns into 18446744073709551616.
      return SqlValue{static_cast<double>(number)};
    }
    case shell::Json::value_t::number_float:
      return SqlValue{value.get<double>()};
    case shell::Json::value_t::string:
      return SqlValue{value.get<std::string>()};
    case shell::Json::value_t::array:
      return shell::make_error("unsupported parameter array");
    case shell::Json::value_t::object: {
      auto blob = value.find(kBlobKey);
      // The only object accepted is one with a string under the blob key; other members beside it
      // are not looked at.
      if (blob == value.end() || !blob->is_string()) return shell::make_error("unsupported parameter object");
      auto bytes = decode_base64(blob->get_ref<const std::string&>());
      if (!bytes) return shell::make_error(bytes.error());
      return SqlValue{Blob{std::move(bytes).value()}};
    }
    default:
      // Binary values never come out of a parsed page message.
      return shell::make_error("unsupported parameter object");
  }
}

// append_value in row_text.cpp writes the same mapping as text, so a change to one needs the same
// change in the other.
shell::Json column_to_json(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
      const double number = sqlite3_column_double(statement, column);
      return std::isfinite(number) ? shell::Json(number) : shell::Json(nullptr);
    }
    case SQLITE_TEXT: {
      // Fetched before the size, since the byte count refers to the form this call produced.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      return lossy_utf8(std::string_view(text ? text : "", static_cast<std::size_t>(size)));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      std::span<const std::uint8_t> bytes = data ? std::span(data, static_cast<std::size_t>(size))
                                                 : std::span<const std::uint8_t>();
      return shell::Json::object({{std::string(kBlobKey), encode_base64(bytes)}});
    }
    default:
      return nullptr;
  }
}

}  // namespace orbalune
