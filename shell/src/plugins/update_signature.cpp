#include "plugins/update_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the little-endian id as one number.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 7; i >= 0; --i) {
    out.push_back(digits[id[i] >> 4]);
    out.push_back(digits[id[i] & 15]);
  }
  return out;
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return make_error("the cryptography library failed to start");
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return make_error("invalid Base64 text");
  out.resize(length);
  return out;
}

Result<MinisignKey> parse_minisign_key_setting(std::string_view base64_text) {
  auto text = decode_base64(base64_text);
  if (!text) return make_error("the update public key is not Base64 text");
  auto lines = lines_of(text.value());
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return make_error("the update public key is not a minisign public key");
  auto raw = decode_base64(lines[1]);
  if (!raw || raw.value().size() != 42 || raw.value().compare(0, 2, "Ed") != 0)
    return make_error("the update public key is not a minisign Ed25519 public key");
  MinisignKey key;
  std::copy_n(raw.value().begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.value().begin() + 10, 32, key.public_key.begin());
  return key;
}

Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_text,
                                    std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return make_error("the cryptography library failed to start");
  auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return make_error("The update signature is malformed");
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  if (!raw || raw.value().size() != 74 || !global || global.value().size() != crypto_sign_BYTES)
    return make_error("The update signature is malformed");
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.value().data());
  std::string_view algorithm(raw.value().data(), 2);
  std::array<std::uint8_t, 8> key_id;
  std::copy_n(bytes + 2, 8, key_id.begin());
  const unsigned char* signature = bytes + 10;
  if (key_id != key.key_id)
    return make_error("The update was signed with another key (" + hex_id(key_id) + ", expected " + hex_id(key.key_id) + ")");

  int verified = -1;
  if (algorithm == "Ed") {
    verified = crypto_sign_verify_detached(signature, message.data(), message.size(), key.public_key.data());
  } else if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, digest, sizeof digest, key.public_key.data());
  } else {
    return make_error("The update signature uses an unsupported algorithm");
  }
  if (verified != 0) return make_error("The update signature does not match the downloaded file");

  std::string_view trusted = lines[2].substr(kTrusted.size());
  std::vector<unsigned char> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.value().data()), signed_comment.data(),
                                  signed_comment.size(), key.public_key.data()) != 0)
    return make_error("The update signature's trusted comment has been altered");
  return std::string(trusted);
}

}  // namespace shell
