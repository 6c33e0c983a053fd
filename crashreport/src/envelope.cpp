/*
 * Packs an event into newline-separated JSON parts (envelope header, item header, payload) and
 * formats the UTC time used in that header.
 */
#include "crashreport/envelope.hpp"

#include <ctime>

namespace crashreport {

std::string make_envelope(const nlohmann::json& event, const Dsn& dsn, std::string_view sent_at, const SdkInfo& sdk) {
  nlohmann::json header = {
      {"event_id", event.value("event_id", "")},
      {"dsn", dsn_text(dsn)},
      {"sent_at", sent_at},
      {"sdk", {{"name", sdk.name}, {"version", sdk.version}}},
  };
  // Dumped before the item header, which needs its byte count. Invalid UTF-8 is replaced instead
  // of making dump throw.
  std::string payload = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  nlohmann::json item = {{"type", "event"}, {"length", payload.size()}};
  return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
}

std::string utc_timestamp(long long unix_ms) {
  std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  // Milliseconds go where strftime stopped: 1500 ends in "00:00:01.500Z".
  std::snprintf(text + length, sizeof text - length, ".%03lldZ", unix_ms % 1000);
  return text;
}

}  // namespace crashreport
