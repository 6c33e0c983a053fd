/*
 * Converts between bytes and Base64 text in groups of three bytes and four symbols. Encoding
 * writes whole groups, then one or two left-over bytes with padding. Decoding turns the quads
 * before the last into bytes through a table built at compile time, then reads the last one symbol
 * by symbol, because only it may hold padding or unused bits.
 */
#include "base64.hpp"

#include <array>

namespace orbalune {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  // Symbol values stop at 63, so 0xFF cannot clash with one; "=" stays invalid here and is handled
  // apart.
  for (auto& entry : table) entry = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = make_decode_table();

shell::Error invalid_symbol(std::size_t offset, std::uint8_t byte) {
  return shell::make_error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing bytes count as zero: 0x4D gives "TQ==", its second symbol ending in four zero
    // bits.
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kPad;
  }
  return out;
}

shell::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::size_t length = text.size();
  const std::size_t remainder = length % 4;
  // A stray last character (a newline, say) is the likelier fault than the length itself.
  if (remainder == 1 && at(length - 1) != kPad && kDecodeTable[at(length - 1)] == kInvalid)
    return invalid_symbol(length - 1, at(length - 1));

  // Every quad but the last is plain data; the last may carry padding.
  std::size_t body = length - remainder;
  // Holds back a full last quad for the tail loop: 8 characters give a body of 4, and 6 give 4 as
  // well with 2 left over.
  if (remainder == 0 && body >= 4) body -= 4;
  std::vector<std::uint8_t> out;
  out.reserve(length / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint8_t value = kDecodeTable[at(i + k)];
      if (value == kInvalid) return invalid_symbol(i + k, at(i + k));
      group = (group << 6) | value;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    out.push_back(static_cast<std::uint8_t>(group));
  }

  std::uint32_t bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  std::size_t first_padding = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t k = 0; body + k < length; ++k) {
    std::uint8_t byte = at(body + k);
    if (byte == kPad) {
      // Padding may only follow two or three symbols of the last quad.
      if (k < 2) return invalid_symbol(body + (padding > 0 ? first_padding : k), byte);
      if (padding == 0) first_padding = k;
      ++padding;
      continue;
    }
    // Data after padding is blamed on the first "=": "TQ=A" reports offset 2.
    if (padding > 0) return invalid_symbol(body + first_padding, kPad);
    std::uint8_t value = kDecodeTable[byte];
    if (value == kInvalid) return invalid_symbol(body + k, byte);
    // Packs symbols from the top bit down, so four of them fill bits 31 to 8.
    bits |= std::uint32_t{value} << (26 - 6 * symbols);
    ++symbols;
    last_symbol = byte;
  }
  // Empty text passes and yields no bytes; one lone symbol has only 6 bits, too few for a byte.
  if (length > 0 && symbols < 2) return shell::make_error("Invalid input length: " + std::to_string(body + symbols));
  // Two or three symbols need padding up to four, so "TQ" and "TQ=" fail here.
  if ((padding + symbols) % 4 != 0) return shell::make_error("Invalid padding");

  const std::size_t tail_bytes = symbols * 6 / 8;
  // Masks the bits below the whole bytes. "TR==" has 12 bits, so one byte is kept and the mask is
  // 0x00FFFFFF; the final 1 bit of "R" falls in it and the text is refused.
  const std::uint32_t unused_bits = tail_bytes == 0 ? ~std::uint32_t{0} : (~std::uint32_t{0} >> (tail_bytes * 8));
  if ((bits & unused_bits) != 0)
    return shell::make_error("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                             std::to_string(body + symbols - 1) + ".");
  for (std::size_t b = 0; b < tail_bytes; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * b)));
  return out;
}

}  // namespace orbalune
