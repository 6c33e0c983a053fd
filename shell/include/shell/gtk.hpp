#pragma once
#include <filesystem>
#include <memory>

#include "shell/backend.hpp"

namespace shell {

struct GtkBackendOptions {
  std::filesystem::path data_directory;  // web storage lives here, shared by every window
  std::string user_agent;
  bool developer_tools = false;
};

/// GTK 3 + WebKitGTK backend: one web context and website data manager for all windows, which
/// share one web process while it runs (a page whose process dies is loaded again), the
/// app's scheme registered secure and CORS-enabled. Call from the main thread.
std::unique_ptr<Backend> make_gtk_backend(GtkBackendOptions options);

}  // namespace shell
