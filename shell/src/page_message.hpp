#pragma once
// Reading a page's command message. JSON lets an object name a key twice and a parser keeps one
// of the values, so which one a command would see is left to chance: the first such key is noted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace shell {

struct PageMessage {
  Json value;  // discarded when the text is not JSON
  /// The path to the first key an object repeats, e.g. {"args", "statements", "0", "sql"}.
  std::optional<std::vector<std::string>> repeated_key;
};

PageMessage parse_page_message(std::string_view text);

/// The refusal of a call whose arguments repeat a key, in the form of the other argument errors.
/// `path` starts with "args" and the argument's name.
std::string repeated_key_text(std::string_view command, const std::vector<std::string>& path);

}  // namespace shell
