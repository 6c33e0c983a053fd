/*
 * Parses a message once while a callback watches for repeated keys. A stack of frames mirrors the
 * open objects and arrays, so the path to a repeat can be read off it.
 */
#include "page_message.hpp"

#include <set>

#include "shell/app.hpp"

namespace shell {

PageMessage parse_page_message(std::string_view text) {
  struct Frame {
    bool array = false;
    std::set<std::string> keys;
    std::string key;          // an object's member being read
    std::size_t index = 0;    // an array's element being read
  };
  std::vector<Frame> frames;
  PageMessage message;
  const auto element_read = [&] {
    if (!frames.empty() && frames.back().array) ++frames.back().index;
  };
  Json::parser_callback_t note = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        frames.push_back(Frame{event == Json::parse_event_t::array_start, {}, {}, 0});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        // Popped first, so the index that advances belongs to the array around the finished
        // container.
        frames.pop_back();
        element_read();
        break;
      case Json::parse_event_t::key: {
        Frame& object = frames.back();
        object.key = parsed.get<std::string>();
        // Only the first repeat is recorded. Each object has its own key set, so equal names in
        // sibling objects do not clash.
        if (!object.keys.insert(object.key).second && !message.repeated_key) {
          std::vector<std::string> path;
          // For a repeat in the second element of `statements`, that array's index is already 1,
          // giving args, statements, 1, sql.
          for (const Frame& frame : frames) path.push_back(frame.array ? std::to_string(frame.index) : frame.key);
          message.repeated_key = std::move(path);
        }
        break;
      }
      case Json::parse_event_t::value:
        element_read();
        break;
    }
    return true;
  };
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  message.value = Json::parse(text, note, false);
  return message;
}

// {"args", "statements", "0", "sql"}: the argument `statements`, the field `sql` in statements/0.
std::string repeated_key_text(std::string_view command, const std::vector<std::string>& path) {
  // The path needs at least two entries, since path[1] is read below.
  std::string problem = "duplicate field `" + path.back() + "`";
  if (path.size() > 2) {
    problem += " in ";
    for (std::size_t i = 1; i + 1 < path.size(); ++i) problem += (i > 1 ? "/" : "") + path[i];
  }
  return invalid_args_text(command, path[1], problem);
}

}  // namespace shell
