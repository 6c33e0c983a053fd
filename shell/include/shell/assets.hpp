#pragma once
// Serving the embedded asset table to a window: path resolution with the entry-page fallback,
// content types and the content-security policy of served pages. Pure functions, so the rules
// are testable without a webview.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

struct ServedAsset {
  std::string key;  // the key that was served, with its leading "/"
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;
};

std::string percent_decode(std::string_view text);

/// Decompressed bytes of one entry, or nothing when the key is absent or the blob is corrupt.
std::optional<std::string> asset_bytes(const AppContext& context, std::string_view key);

std::string content_type_for(std::string_view key, std::string_view body);

/// The policy text: directives in their configured order, the page's script hashes appended to
/// "script-src".
std::string policy_text(const std::vector<CspDirective>& policy, const std::vector<std::string>& page_hashes);

/// The hash sources that apply to one page: every script file's, then the page's inline ones.
std::vector<std::string> page_script_hashes(const AppContext& context, std::string_view page_key);

Result<ServedAsset> serve_asset(const AppContext& context, std::string_view request_path);

}  // namespace shell
