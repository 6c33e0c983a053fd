#pragma once
#include <string>
#include <string_view>

namespace shell {

/// A user style sheet that hands `family` to pages as the custom property `--webshell-ui-font`,
/// so a page can name the desktop's font without asking the engine for `system-ui` first.
std::string ui_font_style_sheet(std::string_view family);

}  // namespace shell
