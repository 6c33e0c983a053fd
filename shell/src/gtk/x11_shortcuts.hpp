#pragma once
// System-wide shortcuts as passive key grabs on the X root window.

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/desktop.hpp"

namespace shell {

class X11Shortcuts {
 public:
  X11Shortcuts();
  ~X11Shortcuts();
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  Result<void> grab(const Shortcut& shortcut, std::function<void(ShortcutState)> on_change);
  void release(const Shortcut& shortcut);

  /// Whether the focus change being reported is one of our grabs taking the keyboard (the press
  /// of a grabbed shortcut follows), not the user leaving the window.
  bool grab_taking_focus() const { return grab_taking_focus_; }

  struct Grab;

 private:
  static GdkFilterReturn filter(GdkXEvent* raw, GdkEvent* event, gpointer data);
  std::vector<std::unique_ptr<Grab>> grabs_;
  bool filtering_ = false;
  bool grab_taking_focus_ = false;
};

}  // namespace shell
