#pragma once
// Address patterns compared on parsed URLs, never on raw text: a pattern admits a URL only when
// scheme, host and port are the same and the rest (path, query, fragment) matches the pattern's
// rest, where "*" stands for any run of characters.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = 0;        // the scheme's default when absent
  std::string rest;    // path (at least "/"), query and fragment as written
};

/// Parses an absolute http or https URL strictly. Refused: other schemes, user information,
/// "." or ".." path segments (also percent-encoded), backslashes, spaces and control characters,
/// and hosts that are not plain names or IPv4 addresses.
std::optional<ParsedUrl> parse_web_url(std::string_view text);

/// Whether `url` is admitted by one of `patterns` ("https://host/path/*").
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

}  // namespace shell
