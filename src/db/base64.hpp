#pragma once
// Standard Base64 (A-Z a-z 0-9 + /) with "=" padding. Decoding is strict: canonical padding is
// required and a last symbol carrying stray low bits is refused, so every byte string has exactly
// one accepted text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace orbalune {

std::string encode_base64(std::span<const std::uint8_t> bytes);

/// Fails with "Invalid symbol {byte}, offset {index}.", "Invalid input length: {length}",
/// "Invalid last symbol {byte}, offset {index}." or "Invalid padding".
shell::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace orbalune
