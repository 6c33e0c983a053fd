#pragma once
// Checks update archives against a minisign public key: the key id must match, the signature
// ("Ed" over the bytes, or "ED" over their BLAKE2b-512 hash) must verify, and so must the
// global signature over the signature and its trusted comment.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

/// The key as configured: the standard Base64 of the two-line public-key file.
Result<MinisignKey> parse_minisign_key_setting(std::string_view base64_text);

/// `signature_text` is the four-line signature file. On success gives the trusted comment.
Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_text,
                                    std::span<const std::uint8_t> message);

/// The trusted comment alone, once the key id and the global signature over it hold: what a
/// release says of itself can be read before its archive is fetched.
Result<std::string> verify_trusted_comment(const MinisignKey& key, std::string_view signature_text);

/// The value of the one `name:value` field of a trusted comment (fields are separated by spaces or
/// tabs); nothing when the field is missing or given twice.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

/// Standard Base64 with padding; fails on anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace shell
