/*
 * Strips crash events before they are passed on, working on a by-value copy; an empty optional
 * means the event is to be discarded.
 */
#include "crash_filters.hpp"

#include "lib/share_usage.hpp"

namespace orbalune {

std::optional<shell::Json> drop_breadcrumb(shell::Json) { return std::nullopt; }

std::optional<shell::Json> scrub_crash_event(shell::Json event) {
  // Read for each event, so a change of the flag applies to the next one.
  if (!SHARE_USAGE.load(std::memory_order_relaxed)) return std::nullopt;
  if (!event.is_object()) return event;
  for (const char* field : {"message", "logentry", "request", "user"}) event.erase(field);
  event["breadcrumbs"] = shell::Json::array();
  event["extra"] = shell::Json::object();
  event.erase("server_name");
  if (auto exception = event.find("exception"); exception != event.end()) {
    // The format allows the list on its own as well as under "values".
    shell::Json* values = exception->is_object() && exception->contains("values") ? &(*exception)["values"] : &*exception;
    // Only "value" goes; an entry's other fields stay.
    if (values->is_array())
      for (shell::Json& entry : *values)
        if (entry.is_object()) entry.erase("value");
  }
  return event;
}

}  // namespace orbalune
