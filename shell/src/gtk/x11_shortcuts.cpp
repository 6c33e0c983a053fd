/*
 * Makes system-wide keyboard shortcuts work on X11 by grabbing keys on the root window and
 * watching raw X events through a GDK filter. grab() asks the server for the key and records it in
 * grabs_; the filter matches key events against those records and queues Pressed and Released
 * callbacks for the main loop. The filter is added with the first successful grab and stays until
 * the destructor. It also notes when one of these grabs causes a focus loss, and the next key
 * event clears that note.
 */
#include "x11_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace shell {

struct X11Shortcuts::Grab {
  Shortcut shortcut;
  KeyCode keycode = 0;
  unsigned modifiers = 0;  // X modifier mask
  std::function<void(ShortcutState)> on_change;
  // True from the reported press to its release. It silences auto-repeat and lets the release
  // match without its modifiers.
  bool down = false;
};

namespace {

// The modifiers that count when a press is compared with a grab. With Control and Num Lock on Mod2
// the state is 0x14, and the mask leaves 0x04, plain Control.
constexpr unsigned kRelevantMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
// Stays -1 without XInput, a value no real extension opcode has, so the test in the filter then
// fails.
int input_extension_opcode = -1;

Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  // Null when GDK runs on another backend such as Wayland; callers must check.
  return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

unsigned x_modifiers(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & modifier::kControl) mask |= ControlMask;
  if (modifiers & modifier::kShift) mask |= ShiftMask;
  if (modifiers & modifier::kAlt) mask |= Mod1Mask;
  if (modifiers & modifier::kSuper) mask |= Mod4Mask;
  return mask;
}

// The modifier bit Num Lock sets on this keyboard (usually Mod2).
unsigned num_lock_mask(Display* display) {
  // The map has eight rows of max_keypermod keycodes. With four per row, a match at index 16 to 19
  // is row 4 and gives 1 << 4, which is Mod2Mask. Unused slots hold 0, so the loop is skipped when
  // the keyboard has no Num Lock key.
  unsigned mask = 0;
  KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return Mod2Mask;
  for (int modifier = 0; modifier < 8 && num_lock; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

// The grab must hold whatever the lock keys are, so it is made for each of their combinations.
std::vector<unsigned> lock_variants(Display* display) {
  unsigned num = num_lock_mask(display);
  // With Num Lock on Mod2 these are 0, 2, 16 and 18.
  return {0u, static_cast<unsigned>(LockMask), num, LockMask | num};
}

// The task holds its own copy of the callback, so a grab released before the idle handler runs
// does not pull it away; the callback may then still run once.
void post_change(std::function<void(ShortcutState)> on_change, ShortcutState state) {
  // Out of the event filter, so the handler may use the toolkit freely.
  auto* task = new std::function<void()>([on_change = std::move(on_change), state] { on_change(state); });
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool key_is_down(Display* display, KeyCode keycode) {
  char keys[32];
  XQueryKeymap(display, keys);
  // The server returns one bit per keycode: keycode 38 is bit 6 of byte 4.
  return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

bool any_grab_held(Display* display, const std::vector<std::unique_ptr<X11Shortcuts::Grab>>& grabs) {
  for (const auto& grab : grabs)
    if (key_is_down(display, grab->keycode)) return true;
  return false;
}

}  // namespace

GdkFilterReturn X11Shortcuts::filter(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11Shortcuts*>(data);
  auto* grabs = &self->grabs_;
  auto* event = static_cast<XEvent*>(raw);
  // Our own grab taking the keyboard: the toolkit reports a loss of focus, which is noted so the
  // window's owner is not told (a window that hides on losing focus would otherwise hide on the
  // very press meant to hide it, and then show again).
  if (event->type == FocusOut && event->xfocus.mode == NotifyGrab) {
    // Checking that a grabbed key is down tells our own grab from one made by another program.
    if (any_grab_held(event->xfocus.display, *grabs)) self->grab_taking_focus_ = true;
    return GDK_FILTER_CONTINUE;
  }
  if (event->type == GenericEvent && event->xcookie.extension == input_extension_opcode && event->xcookie.data) {
    // The same check for focus events that arrive through XInput2. The event type is tested before
    // mode is read, since the data has this layout only for focus events.
    auto* focus = static_cast<XIFocusOutEvent*>(event->xcookie.data);
    if (event->xcookie.evtype == XI_FocusOut && (focus->mode == XINotifyGrab || focus->mode == XINotifyPassiveGrab) &&
        any_grab_held(event->xcookie.display, *grabs))
      self->grab_taking_focus_ = true;
    return GDK_FILTER_CONTINUE;
  }
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  self->grab_taking_focus_ = false;
  const XKeyEvent& key = event->xkey;
  for (const auto& grab : *grabs) {
    if (grab->keycode != key.keycode) continue;
    if (event->type == KeyPress) {
      // Other modifiers must match exactly: Control+Shift+K does not trigger a grab of Control+K.
      // The search goes on, as another grab may use the same key.
      if ((key.state & kRelevantMask) != grab->modifiers) continue;
      if (grab->down) return GDK_FILTER_REMOVE;  // auto-repeat
      grab->down = true;
      post_change(grab->on_change, ShortcutState::Pressed);
      return GDK_FILTER_REMOVE;
    }
    // The modifiers may already be up when the key is released.
    if (!grab->down) continue;
    grab->down = false;
    post_change(grab->on_change, ShortcutState::Released);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

X11Shortcuts::X11Shortcuts() {
  if (Display* display = x_display()) {
    // Held keys then repeat presses only, without a release between them.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    int first_event = 0, first_error = 0;
    if (!XQueryExtension(display, "XInputExtension", &input_extension_opcode, &first_event, &first_error))
      input_extension_opcode = -1;
  }
}

// Each call to release() removes one entry, so the loop ends.
X11Shortcuts::~X11Shortcuts() {
  while (!grabs_.empty()) release(grabs_.back()->shortcut);
  if (filtering_) gdk_window_remove_filter(nullptr, &X11Shortcuts::filter, this);
}

Result<void> X11Shortcuts::grab(const Shortcut& shortcut, std::function<void(ShortcutState)> on_change) {
  Display* display = x_display();
  if (!display) return make_error("global shortcuts need an X11 display");
  KeyCode keycode = XKeysymToKeycode(display, shortcut.key);
  if (!keycode) return make_error("no key for the shortcut " + shortcut_text(shortcut) + " on this keyboard");
  const unsigned modifiers = x_modifiers(shortcut.modifiers);
  Window root = DefaultRootWindow(display);
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned variant : lock_variants(display))
    XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey reports errors later, so the sync brings them in while the trap is still set.
  XSync(display, False);
  if (int error = gdk_x11_display_error_trap_pop(gdk_display); error != 0) {
    gdk_x11_display_error_trap_push(gdk_display);
    // Some lock variants may have been grabbed before the error, so all are undone and errors from
    // this are ignored.
    for (unsigned variant : lock_variants(display)) XUngrabKey(display, keycode, modifiers | variant, root);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (error == BadAccess) return make_error("the shortcut " + shortcut_text(shortcut) + " is held by another application");
    return make_error("the shortcut " + shortcut_text(shortcut) + " could not be grabbed (X error " + std::to_string(error) + ")");
  }
  auto grab = std::make_unique<Grab>();
  grab->shortcut = shortcut;
  grab->keycode = keycode;
  grab->modifiers = modifiers;
  grab->on_change = std::move(on_change);
  grabs_.push_back(std::move(grab));
  // One filter serves all grabs; adding it once matches the single removal in the destructor.
  if (!filtering_) {
    gdk_window_add_filter(nullptr, &X11Shortcuts::filter, this);
    filtering_ = true;
  }
  return {};
}

// Does nothing for an unknown shortcut. Without an X display only the record is dropped.
void X11Shortcuts::release(const Shortcut& shortcut) {
  Display* display = x_display();
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
    if ((*it)->shortcut.modifiers != shortcut.modifiers || (*it)->shortcut.key != shortcut.key) continue;
    if (display) {
      GdkDisplay* gdk_display = gdk_display_get_default();
      gdk_x11_display_error_trap_push(gdk_display);
      for (unsigned variant : lock_variants(display))
        XUngrabKey(display, (*it)->keycode, (*it)->modifiers | variant, DefaultRootWindow(display));
      gdk_x11_display_error_trap_pop_ignored(gdk_display);
    }
    grabs_.erase(it);
    // Returning at once matters: the iterator is no longer valid, and in the destructor's call the
    // argument refers to the entry just erased.
    return;
  }
}

}  // namespace shell
