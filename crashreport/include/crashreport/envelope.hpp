#pragma once
// One event in the service's envelope format: a header line, an item header with the event's
// byte length, and the event.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crashreport/dsn.hpp"

namespace crashreport {

struct SdkInfo {
  std::string name;
  std::string version;
};

std::string make_envelope(const nlohmann::json& event, const Dsn& dsn, std::string_view sent_at, const SdkInfo& sdk);

/// An RFC 3339 UTC time with milliseconds, as events and envelopes carry it.
std::string utc_timestamp(long long unix_ms);

}  // namespace crashreport
