/*
 * Splits a DSN string into checked parts and builds from them the text, URL and header that a
 * report is sent with. parse_dsn cuts the input from left to right, tests the parts against the
 * characters they may hold, and returns nothing at the first mismatch. The builders join the
 * stored parts without escaping, so they rely on a Dsn that has passed through parse_dsn.
 */
#include "crashreport/dsn.hpp"

#include <algorithm>
#include <cctype>

namespace crashreport {

namespace {

bool is_loopback(std::string_view host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// Empty text fails, so a missing key, host, port or project number is rejected here. The cast is
// needed because the ctype tests are undefined for negative char values.
bool all_of(std::string_view text, int (*test)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

int is_host_char(int c) { return std::isalnum(c) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':'; }
int is_key_char(int c) { return std::isalnum(c); }
int is_path_char(int c) { return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.'; }

}  // namespace

std::optional<Dsn> parse_dsn(std::string_view text) {
  Dsn dsn;
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  dsn.scheme = std::string(text.substr(0, scheme_end));
  if (dsn.scheme != "https" && dsn.scheme != "http") return std::nullopt;
  std::string_view rest = text.substr(scheme_end + 3);
  auto at = rest.find('@');
  auto first_slash = rest.find('/');
  // An '@' after the first slash belongs to the path, so it cannot mark the end of the key.
  if (at == std::string_view::npos || first_slash == std::string_view::npos || at > first_slash) return std::nullopt;
  std::string_view user = rest.substr(0, at);
  // A secret part (key:secret) is an old form; it would put a secret into every request.
  if (!all_of(user, &is_key_char)) return std::nullopt;
  dsn.public_key = std::string(user);
  std::string_view authority = rest.substr(at + 1, first_slash - at - 1);
  std::string_view host = authority;
  auto colon = authority.rfind(':');
  // The last colon starts a port only when no ']' follows it: in "[::1]" it is part of the host,
  // in "[::1]:8000" it ends the host.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    if (!all_of(port, [](int c) { return std::isdigit(c); }) || port.size() > 5) return std::nullopt;
    dsn.port = std::string(port);
  }
  if (!all_of(host, &is_host_char)) return std::nullopt;
  dsn.host = std::string(host);
  if (dsn.scheme == "http" && !is_loopback(dsn.host)) return std::nullopt;
  std::string_view path = rest.substr(first_slash + 1);
  if (path.find('?') != std::string_view::npos || path.find('#') != std::string_view::npos) return std::nullopt;
  auto last_slash = path.rfind('/');
  std::string_view project = last_slash == std::string_view::npos ? path : path.substr(last_slash + 1);
  // The prefix keeps its trailing slash so that envelope_url can append to it directly: "base/42"
  // splits into "base/" and "42", which gives "/base/api/42/envelope/".
  std::string_view prefix = last_slash == std::string_view::npos ? std::string_view() : path.substr(0, last_slash + 1);
  if (!all_of(project, [](int c) { return std::isdigit(c); })) return std::nullopt;
  if (!prefix.empty() && (!all_of(prefix, &is_path_char) || prefix.find("..") != std::string_view::npos || prefix.find("//") != std::string_view::npos))
    return std::nullopt;
  dsn.path = std::string(prefix);
  dsn.project_id = std::string(project);
  return dsn;
}

namespace {

std::string origin(const Dsn& dsn) {
  return dsn.scheme + "://" + dsn.host + (dsn.port.empty() ? "" : ":" + dsn.port);
}

}  // namespace

std::string dsn_text(const Dsn& dsn) {
  return dsn.scheme + "://" + dsn.public_key + "@" + dsn.host + (dsn.port.empty() ? "" : ":" + dsn.port) + "/" + dsn.path +
         dsn.project_id;
}

std::string envelope_url(const Dsn& dsn) { return origin(dsn) + "/" + dsn.path + "api/" + dsn.project_id + "/envelope/"; }

std::string auth_header(const Dsn& dsn, std::string_view client) {
  return "Sentry sentry_version=7, sentry_key=" + dsn.public_key + ", sentry_client=" + std::string(client);
}

}  // namespace crashreport
