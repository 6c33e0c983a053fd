#include "ui_font_sheet.hpp"

namespace shell {

std::string ui_font_style_sheet(std::string_view family) {
  // A CSS string: quotes and backslashes escaped, line breaks and other controls (which would end
  // or bend the string) written as code points.
  std::string quoted = "\"";
  for (unsigned char c : family) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      static constexpr char hex[] = "0123456789abcdef";
      quoted += '\\';
      quoted += hex[c >> 4];
      quoted += hex[c & 0xf];
      quoted += ' ';
    } else {
      quoted += static_cast<char>(c);
    }
  }
  quoted += '"';
  return ":root { --webshell-ui-font: " + quoted + "; }";
}

}  // namespace shell
