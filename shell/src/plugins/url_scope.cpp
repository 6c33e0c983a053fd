/*
 * Decides whether a URL is covered by a list of patterns by running both through one strict parser
 * and comparing the parsed parts. url_in_scope parses the URL once, then each pattern in turn
 * until one matches. parse_web_url cuts the text from left to right, lowercases scheme and host,
 * and asks small yes-or-no checks about the host and the path. A refusal at any step is an empty
 * optional, so neither a refused URL nor a refused pattern can match.
 */
#include "plugins/url_scope.hpp"

#include <algorithm>
#include <cctype>

#include "shell/permissions.hpp"

namespace shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;  // empty label, leading or doubled dot
      label = 0;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  return label > 0;  // a trailing dot names the same host by other text: refuse it
}

// "%2e" and "%2E" are dots to a server, so a segment made of them walks up like "..".
bool is_dot_segment(std::string_view segment) {
  std::string decoded;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
        (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      decoded.push_back('.');
      i += 2;
    } else {
      decoded.push_back(segment[i]);
    }
  }
  // "%2e." decodes to ".." and is refused, while "..." passes as an ordinary name.
  return decoded == "." || decoded == "..";
}

bool safe_path(std::string_view path) {
  std::size_t start = 0;
  // The bound is inclusive so the segment after a final slash is looked at too: "/a/" gives "",
  // "a" and "".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (is_dot_segment(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  // An encoded slash or backslash could turn into a separator on the far side.
  std::string lowered = lower(path);
  return lowered.find("%2f") == std::string::npos && lowered.find("%5c") == std::string::npos;
}

}  // namespace

std::optional<ParsedUrl> parse_web_url(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '\\') return std::nullopt;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  ParsedUrl url;
  url.scheme = lower(text.substr(0, colon));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string_view after = text.substr(colon + 1);
  if (!after.starts_with("//")) return std::nullopt;
  after.remove_prefix(2);
  // Cut here first, so an "@" or ":" later in the path or query is not taken for user information
  // or a port.
  std::size_t authority_end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, authority_end);
  std::string_view rest = authority_end == std::string_view::npos ? std::string_view() : after.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // user information
  std::string_view host = authority;
  url.port = url.scheme == "https" ? 443 : 80;
  if (std::size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    std::string_view digits = authority.substr(port_colon + 1);
    // Five digits at most keep the sum below within int.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    url.port = port;
  }
  url.host = lower(host);
  if (!valid_host(url.host)) return std::nullopt;
  // A bare "?x=1" becomes "/?x=1", so it compares equal to the same address written with the
  // slash.
  if (rest.empty() || rest.front() != '/') url.rest = "/" + std::string(rest); else url.rest = std::string(rest);
  std::string_view path = url.rest;
  // Only the path is checked; dots and "%2f" in a query are left alone.
  path = path.substr(0, path.find_first_of("?#"));
  if (!safe_path(path)) return std::nullopt;
  return url;
}

bool url_in_scope(std::string_view text, const std::vector<std::string>& patterns) {
  auto url = parse_web_url(text);
  if (!url) return false;
  for (const auto& pattern_text : patterns) {
    // valid_host refuses "*", so a pattern with a wildcard in its host is skipped; wildcards work
    // only in the rest.
    auto pattern = parse_web_url(pattern_text);
    if (!pattern) continue;
    if (pattern->scheme == url->scheme && pattern->host == url->host && pattern->port == url->port &&
        glob_matches(pattern->rest, url->rest))
      return true;
  }
  return false;
}

}  // namespace shell
