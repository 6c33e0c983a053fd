/*
 * Turns the endpoint's JSON answer into a checked UpdateManifest and puts semantic versions in
 * order. parse_update_manifest is a row of gates (JSON shape, version, https address, Base64), and
 * the first failure gives nothing, so a caller never holds a half-checked manifest. The signature
 * is only decoded here; verifying it is left to the functions that hold the key. Nothing is shared
 * between calls.
 */
#include "plugins/update_manifest.hpp"

#include <cctype>

#include "plugins/update_signature.hpp"
#include "plugins/url_scope.hpp"

namespace shell {

namespace {

// Nine digits at most keep the value at or below 999999999, which fits a 32-bit unsigned long, so
// the loop cannot overflow. A leading zero is refused unless it is the whole number: "10" gives 10
// and "0" gives 0, but "01" gives nothing.
std::optional<unsigned long> number(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  unsigned long value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value;
}

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one; the callers
// refuse them through number or identifier_ok. The views point into `text`, which must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool identifier_ok(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  SemanticVersion version;
  version.text = std::string(text);
  std::string_view core = text;
  // Build metadata is cut off before the dash is looked for, because it may hold dashes itself:
  // "1.2.3+a-b" would otherwise gain the prerelease "b".
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    for (auto part : split(core.substr(plus + 1), '.'))
      if (!identifier_ok(part)) return std::nullopt;
    core = core.substr(0, plus);
  }
  // Only the first dash separates, so "1.0.0-rc-1.2" has the prerelease identifiers "rc-1" and
  // "2".
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    for (auto part : split(core.substr(dash + 1), '.')) {
      if (!identifier_ok(part)) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    core = core.substr(0, dash);
  }
  auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  auto major = number(numbers[0]), minor = number(numbers[1]), patch = number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // With equal numbers a release follows its own prereleases: 1.0.0 comes after 1.0.0-rc.1.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    auto nx = number(x), ny = number(y);
    if (nx && ny) {
      if (*nx != *ny) return *nx < *ny ? -1 : 1;
    } else if (nx || ny) {
      return nx ? -1 : 1;  // numeric identifiers sort first
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the longer list follows: "rc" comes before "rc.1".
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

std::optional<UpdateManifest> parse_update_manifest(std::string_view body) {
  // With exceptions switched off, a syntax error comes back as a discarded value, which the next
  // line tests.
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // The outer optional separates a wrong type from an absent field: missing or null gives an empty
  // string, while a number gives nothing and so refuses the whole manifest.
  auto optional_text = [&](const char* key) -> std::optional<std::string> {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version_text = text("version");
  auto url = text("url");
  auto signature = text("signature");
  auto notes = optional_text("notes");
  auto pub_date = optional_text("pub_date");
  if (!version_text || !url || !signature || !notes || !pub_date) return std::nullopt;
  auto version = parse_semantic_version(*version_text);
  if (!version) return std::nullopt;
  auto parsed_url = parse_web_url(*url);
  if (!parsed_url || parsed_url->scheme != "https") return std::nullopt;
  auto signature_text = decode_base64(*signature);
  if (!signature_text) return std::nullopt;
  return UpdateManifest{std::move(*version), std::move(*url), std::move(signature_text.value()), std::move(*notes),
                        std::move(*pub_date), std::move(json)};
}

}  // namespace shell
