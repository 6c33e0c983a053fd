#pragma once
// Checks update archives against a minisign public key: the key id must match, the signature
// ("Ed" over the bytes, or "ED" over their BLAKE2b-512 hash) must verify, and so must the
// global signature over the signature and its trusted comment.

#include <array>
#include <cstdint>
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

/// Standard Base64 with padding; fails on anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace shell
