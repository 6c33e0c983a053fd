/*
 * Reads minisign keys and signature files and verifies them with libsodium. parse_signature_file
 * checks the layout and the key id for both public verifiers; verify_minisign then checks the
 * message and the global signature, verify_trusted_comment the global signature alone. The trusted
 * comment is handed out only after the global signature holds, and trusted_comment_field is meant
 * to read that result. The only state kept between calls is whether libsodium started.
 */
#include "plugins/update_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// A final newline adds no empty line, but blank lines in between are kept, so callers can rely on
// line positions. "a\r\nb\n" gives "a" and "b".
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

// Walks from the last byte to the first, high half before low half: the bytes 01 02 03 04 05 06 07
// 08 print as "0807060504030201".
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

// sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static runs it
// once even with several threads, and a failure is remembered for the life of the process.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return make_error("the cryptography library failed to start");
  // Four characters decode to at most three bytes, and the extra three cover the division's
  // remainder: 8 characters get 9 bytes of room for at most 6. The real length is set after
  // decoding.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, libsodium stops at the first character it does not know and still
  // reports success. Comparing `end` with the end of the text is what refuses trailing text, even
  // a lone newline.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return make_error("invalid Base64 text");
  out.resize(length);
  return out;
}

// Base64 is undone twice: once for the setting, which wraps the whole key file, and once for the
// key on that file's second line.
Result<MinisignKey> parse_minisign_key_setting(std::string_view base64_text) {
  auto text = decode_base64(base64_text);
  if (!text) return make_error("the update public key is not Base64 text");
  auto lines = lines_of(text.value());
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return make_error("the update public key is not a minisign public key");
  auto raw = decode_base64(lines[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key, hence the
  // offsets 2 and 10 below.
  if (!raw || raw.value().size() != 42 || raw.value().compare(0, 2, "Ed") != 0)
    return make_error("the update public key is not a minisign Ed25519 public key");
  MinisignKey key;
  std::copy_n(raw.value().begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.value().begin() + 10, 32, key.public_key.begin());
  return key;
}

namespace {

struct SignatureFile {
  // Set from string literals only, so the view stays valid after the decoded bytes are gone. It
  // stays empty for an unknown algorithm.
  std::string_view algorithm;
  std::array<std::uint8_t, 8> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

Result<SignatureFile> parse_signature_file(const MinisignKey& key, std::string_view signature_text) {
  if (!sodium_ready()) return make_error("the cryptography library failed to start");
  auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return make_error("The update signature is malformed");
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The sizes
  // must be settled here, as the copies below do not check them.
  if (!raw || raw.value().size() != 74 || !global || global.value().size() != crypto_sign_BYTES)
    return make_error("The update signature is malformed");
  SignatureFile file;
  const std::string& bytes = raw.value();
  if (bytes.compare(0, 2, "Ed") == 0) file.algorithm = "Ed";
  else if (bytes.compare(0, 2, "ED") == 0) file.algorithm = "ED";
  std::copy_n(bytes.begin() + 2, 8, file.key_id.begin());
  std::copy_n(bytes.begin() + 10, crypto_sign_BYTES, file.signature.begin());
  std::copy_n(global.value().begin(), crypto_sign_BYTES, file.global_signature.begin());
  file.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  // Tested before the algorithm, so a file from another key is reported as such. The id only
  // selects the key and proves nothing; the proof is in the signature checks.
  if (file.key_id != key.key_id)
    return make_error("The update was signed with another key (" + hex_id(file.key_id) + ", expected " +
                      hex_id(key.key_id) + ")");
  if (file.algorithm.empty()) return make_error("The update signature uses an unsupported algorithm");
  return file;
}

Result<void> verify_global_signature(const MinisignKey& key, const SignatureFile& file) {
  // The global signature covers the 64 signature bytes followed directly by the comment text,
  // without its "trusted comment: " prefix. This ties the comment to one particular signature.
  std::vector<unsigned char> signed_comment(file.signature.begin(), file.signature.end());
  signed_comment.insert(signed_comment.end(), file.trusted_comment.begin(), file.trusted_comment.end());
  if (crypto_sign_verify_detached(file.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return make_error("The update signature's trusted comment has been altered");
  return {};
}

}  // namespace

Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_text,
                                    std::span<const std::uint8_t> message) {
  auto file = parse_signature_file(key, signature_text);
  if (!file) return Error{file.error()};
  const auto& parsed = file.value();
  int verified = -1;
  if (parsed.algorithm == "Ed") {
    verified = crypto_sign_verify_detached(parsed.signature.data(), message.data(), message.size(), key.public_key.data());
  } else {
    // The digest must have the full 64 bytes: BLAKE2b mixes the output length into the hash, so a
    // shorter one would not match what was signed.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(parsed.signature.data(), digest, sizeof digest, key.public_key.data());
  }
  if (verified != 0) return make_error("The update signature does not match the downloaded file");
  if (auto global = verify_global_signature(key, parsed); !global) return Error{global.error()};
  return parsed.trusted_comment;
}

// The signature over the archive itself is not checked here, so success says nothing about the
// archive's bytes; verify_minisign must still run on them.
Result<std::string> verify_trusted_comment(const MinisignKey& key, std::string_view signature_text) {
  auto file = parse_signature_file(key, signature_text);
  if (!file) return Error{file.error()};
  if (auto global = verify_global_signature(key, file.value()); !global) return Error{global.error()};
  return file.value().trusted_comment;
}

std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  std::optional<std::string> found;
  while (!comment.empty()) {
    std::size_t start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    std::size_t end = comment.find_first_of(" \t");
    std::string_view field = comment.substr(0, end);
    comment.remove_prefix(end == std::string_view::npos ? comment.size() : end);
    // The size test keeps the index in range. For the name "version", the field "version:0.2.0"
    // gives "0.2.0", "versions:1" does not match and "version:" gives an empty string.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      if (found) return std::nullopt;  // two values: neither is the signed one
      found = std::string(field.substr(name.size() + 1));
    }
  }
  return found;
}

}  // namespace shell
