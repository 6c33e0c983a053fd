#pragma once
#include <optional>
#include <string>

namespace shell {

/// The installed family the desktop's interface font setting resolves to ("Sans 10" names an
/// alias; the answer is the family fontconfig picks for it), if there is one. Main thread only.
std::optional<std::string> desktop_ui_font_family();

}  // namespace shell
