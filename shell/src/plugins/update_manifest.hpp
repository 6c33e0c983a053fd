#pragma once
// The update description the endpoint answers and the version order it is judged by.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace shell {

struct SemanticVersion {
  unsigned long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // empty for a release
  std::string text;                     // as given, without a leading "v"
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
/// Negative, zero or positive as `a` precedes, equals or follows `b` (build metadata ignored).
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct UpdateManifest {
  SemanticVersion version;
  std::string url;        // https address of the archive
  std::string signature;  // the signature file's text
  std::string notes;
  std::string pub_date;
  Json raw;
};

/// {"version", "url", "signature" (Base64 of the signature file), optional "notes", "pub_date"}.
std::optional<UpdateManifest> parse_update_manifest(std::string_view body);

}  // namespace shell
