/*
 * Turns a request path into a compiled-in asset, its content type and, for HTML, a content
 * security policy. The path is percent-decoded and expanded into a few candidate keys; the first
 * one found in the context's table is decompressed with Brotli and typed by its content or
 * extension. Lookups are binary searches, so the table must be sorted by key.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>

namespace shell {

namespace {

// Returns -1 for anything but a hex digit, because 0 is a valid result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const EmbeddedAsset* find_asset(const AppContext& context, std::string_view key) {
  auto it = std::lower_bound(context.assets.begin(), context.assets.end(), key,
                             [](const EmbeddedAsset& asset, std::string_view k) { return asset.key < k; });
  // lower_bound gives the first key that is not less than the wanted one, so a miss can land on a
  // neighbour and equality has to be tested.
  if (it == context.assets.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> decompress(std::span<const std::uint8_t> blob) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 64 * 1024> buffer{};
  std::size_t available_in = blob.size();
  const std::uint8_t* next_in = blob.data();
  // The whole input is offered in the first round, so a request for more input means the data is
  // cut short and ends in nullopt. Output comes in pieces of at most 64 KiB: an asset of 150 KiB
  // takes rounds of 64, 64 and 22.
  for (;;) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is examined, because the final, successful round carries bytes
    // too.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // corrupt or truncated
  }
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: %41 gives 4 * 16 + 1 = 65, the letter A, while %4 at the end or
    // %zz is kept as it stands. Decoded output is not read again, so %2541 becomes %41 and not A.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> asset_bytes(const AppContext& context, std::string_view key) {
  const EmbeddedAsset* asset = find_asset(context, key);
  if (!asset) return std::nullopt;
  return decompress(asset->brotli);
}

// The length tests keep memcmp within a short body. The signatures are compared by explicit
// length, as the first one begins with a null byte.
std::string content_type_for(std::string_view key, std::string_view body) {
  // Content that identifies itself wins over the name.
  if (body.size() >= 4 && std::memcmp(body.data(), "\0asm", 4) == 0) return "application/wasm";
  if (body.size() >= 8 && std::memcmp(body.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
  struct Mapping {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Mapping, 12> table{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  // Only the last part of the path is searched for a dot, so /v1.2/readme has no extension and
  // falls through to the generic binary type.
  std::size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    // Lowercased to match the table, so .PNG is treated like .png.
    std::string extension(name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& mapping : table)
      if (mapping.extension == extension) return std::string(mapping.type);
  }
  return "application/octet-stream";
}

// Directives are joined with "; " and their sources with spaces. The hashes are added to
// script-src alone, so a policy without that directive carries none.
std::string policy_text(const std::vector<CspDirective>& policy, const std::vector<std::string>& page_hashes) {
  std::string text;
  for (const auto& directive : policy) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const auto& source : directive.sources) text += " " + source;
    if (directive.name == "script-src")
      for (const auto& hash : page_hashes) text += " " + hash;
  }
  return text;
}

// Starts with the hashes that apply to every page and adds those listed for this key.
std::vector<std::string> page_script_hashes(const AppContext& context, std::string_view page_key) {
  std::vector<std::string> hashes = context.script_hashes;
  for (const auto& [page, inline_hashes] : context.page_inline_hashes)
    if (page == page_key) hashes.insert(hashes.end(), inline_hashes.begin(), inline_hashes.end());
  return hashes;
}

Result<ServedAsset> serve_asset(const AppContext& context, std::string_view request_path) {
  std::string_view path = request_path;
  // One trailing slash is dropped before decoding, so /docs/ and /docs give the same candidates:
  // /docs, /docs.html, /docs/index.html and finally /index.html.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string_view relative = decoded;
  if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  // The root path leaves nothing here and is given the entry page's name.
  std::string base = relative.empty() ? std::string("index.html") : std::string(relative);

  // Only keys of the table are ever served: a path full of "../" simply misses every key and
  // falls through to the entry page, so nothing outside the table can be reached.
  const std::array<std::string, 4> candidates{"/" + base, "/" + base + ".html", "/" + base + "/index.html",
                                              std::string("/index.html")};
  for (const auto& key : candidates) {
    const EmbeddedAsset* asset = find_asset(context, key);
    if (!asset) continue;
    auto body = decompress(asset->brotli);
    // A damaged asset ends the search with an error; falling through would serve the entry page in
    // its place.
    if (!body) return make_error("asset not found: " + key);
    ServedAsset served{key, std::move(*body), "", std::nullopt};
    served.content_type = content_type_for(key, served.body);
    // Whatever is served as a page runs as one, so every page carries the policy.
    if (served.content_type == "text/html" && !context.csp.empty())
      served.content_security_policy = policy_text(context.csp, page_script_hashes(context, key));
    return served;
  }
  // Reached only when the table lacks even /index.html.
  return make_error("asset not found: " + base);
}

}  // namespace shell
