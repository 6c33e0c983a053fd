#pragma once
// The read-only description of an application that the shell is built from. Everything here is
// compiled into the executable; nothing is read from a file at run time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct EmbeddedAsset {
  std::string_view key;  // "/assets/index-….js"
  std::span<const std::uint8_t> brotli;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct PermissionGrant {
  std::vector<std::string> windows;  // label globs
  std::optional<std::string> scope;  // name of a scope the command applies itself
};

struct PermissionEntry {
  std::string key;  // "plugin:window|close"
  std::vector<PermissionGrant> grants;
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::optional<Icon> default_window_icon;

  // Served under scheme://host/ ; every page of this origin is the application's own content.
  std::string scheme = "app";
  std::string host = "localhost";
  std::optional<std::string> dev_url;  // development builds only

  std::vector<EmbeddedAsset> assets;  // sorted by key
  std::vector<std::string> script_hashes;  // "'sha256-…'", sorted
  std::vector<std::pair<std::string, std::vector<std::string>>> page_inline_hashes;
  std::vector<CspDirective> csp;  // empty: no policy header

  Json plugin_settings = Json::object();
  std::vector<PermissionEntry> permissions;  // sorted by key
  Json permission_scopes = Json::object();   // scope name -> {"allow": [url patterns]}
};

/// "scheme://host/", under which the embedded assets are served.
inline std::string app_root(const AppContext& context) { return context.scheme + "://" + context.host + "/"; }

/// Where the application's pages come from: the development server when there is one.
inline std::string page_root(const AppContext& context) {
  if (!context.dev_url || context.dev_url->empty()) return app_root(context);
  return context.dev_url->back() == '/' ? *context.dev_url : *context.dev_url + "/";
}

/// Whether a page address is the application's own content.
inline bool is_app_page(const AppContext& context, std::string_view uri) {
  return uri.starts_with(app_root(context)) || uri.starts_with(page_root(context));
}

}  // namespace shell
