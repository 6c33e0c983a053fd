#pragma once
// The tray icon: a StatusNotifierItem (with its menu over D-Bus) where a tray host is registered
// on the session bus, else a GtkStatusIcon.

#include <memory>

#include "shell/desktop.hpp"

namespace shell {

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const char* kind() const = 0;
  /// What the user's actions come down to; the toolkit's signals call these too.
  virtual void activate_item(const std::string& id) = 0;
  virtual void icon_event(const TrayIconEvent& event) = 0;
  virtual void open_menu() = 0;
};

Result<std::unique_ptr<Tray>> make_tray(TrayConfig config);

}  // namespace shell
