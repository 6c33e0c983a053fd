#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

/// Name of the script message handler every window's pages post calls to.
inline constexpr const char* kMessageHandlerName = "webshell";

/// Large replies are fetched from addresses under this path of the app's own origin …
inline constexpr std::string_view kReplyPath = "/__webshell/reply/";
/// … with the bridge's token in this request header.
inline constexpr const char* kReplyTokenHeader = "X-Webshell-Token";
/// Replies of at least this many bytes take that way; smaller ones come back with their message.
/// Fetched from the scheme, replies of 0.3 to 1.5 MB reached the page two to three times slower than
/// with their message, so only very large ones go there.
inline constexpr std::size_t kFetchedReplyBytes = 16 * 1024 * 1024;

/// The script that gives a page `window.__webshell` (label, invoke, listen) and the entry point
/// through which native code hands it events as data.
std::string bridge_script(const std::string& label, const std::string& token);

}  // namespace shell
