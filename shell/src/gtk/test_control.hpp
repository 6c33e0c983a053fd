#pragma once
// A control socket for end-to-end tests of the real windows: evaluate script in a page, read a
// window's state, close a window. It exists only in builds made with WEBSHELL_TEST_HOOKS.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/desktop.hpp"

namespace shell {

class TestControlTarget {
 public:
  virtual ~TestControlTarget() = default;
  virtual WebKitWebView* test_view(const std::string& label) = 0;
  virtual GtkWindow* test_window(const std::string& label) = 0;
  virtual std::vector<std::string> test_labels() = 0;
  virtual std::optional<WindowState> test_state(const std::string& label) = 0;
  virtual Result<void> test_open(const WindowConfig& config) = 0;
  virtual Desktop* test_desktop() = 0;
};

#ifdef WEBSHELL_TEST_HOOKS
Result<void> start_test_control(const std::string& socket_path, TestControlTarget& target);
#endif

}  // namespace shell
