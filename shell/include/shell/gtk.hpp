#pragma once
#include <filesystem>
#include <memory>

#include "shell/backend.hpp"

namespace shell {

struct GtkBackendOptions {
  std::filesystem::path data_directory;  // web storage lives here, shared by every window
  std::string user_agent;
  bool developer_tools = false;
  /// Off: pages are painted on the CPU and never composited with GL, which costs the web
  /// process no GL context, shader compiles or layer textures.
  bool hardware_acceleration = true;
};

/// GTK 3 + WebKitGTK backend: one web context and website data manager for all windows, which
/// share one web process while it runs (a page whose process dies is loaded again), the
/// app's scheme registered secure and CORS-enabled. Call from the main thread.
std::unique_ptr<Backend> make_gtk_backend(GtkBackendOptions options);

}  // namespace shell
