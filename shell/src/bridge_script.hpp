#pragma once
#include <string>

namespace shell {

/// Name of the script message handler every window's pages post calls to.
inline constexpr const char* kMessageHandlerName = "webshell";

/// The script that gives a page `window.__webshell` (label, invoke, listen) and the entry point
/// through which native code hands it events as data.
std::string bridge_script(const std::string& label, const std::string& token);

}  // namespace shell
