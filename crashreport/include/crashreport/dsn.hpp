#pragma once
// The address of a crash-report project: {scheme}://{key}@{host}[:{port}]/{path/}{project}.
#include <optional>
#include <string>
#include <string_view>

namespace crashreport {

struct Dsn {
  std::string scheme;      // "https", or "http" for a loopback host
  std::string public_key;
  std::string host;
  std::string port;        // empty for the scheme's default
  std::string path;        // "" or "some/path/" (leading slash removed, trailing slash kept)
  std::string project_id;
};

/// A valid address, or none: reports then go nowhere. Plain http is accepted only to a loopback
/// host, so a report never crosses a network unencrypted.
std::optional<Dsn> parse_dsn(std::string_view text);

/// The address text again, as the envelope header names it.
std::string dsn_text(const Dsn& dsn);

/// Where envelopes are posted: …/{path/}api/{project}/envelope/.
std::string envelope_url(const Dsn& dsn);

/// The value of the X-Sentry-Auth header, the form the web client's reports carry.
std::string auth_header(const Dsn& dsn, std::string_view client);

}  // namespace crashreport
