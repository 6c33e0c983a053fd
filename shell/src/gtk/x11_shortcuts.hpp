#pragma once
// System-wide shortcuts as passive key grabs on the X root window.

#include <functional>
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

  struct Grab;

 private:
  std::vector<std::unique_ptr<Grab>> grabs_;
  bool filtering_ = false;
};

}  // namespace shell
