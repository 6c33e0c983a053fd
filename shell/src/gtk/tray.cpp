/*
 * Puts an icon with a menu in the desktop's tray, by one of two routes. make_tray asks the session
 * bus whether a tray host is registered; if so it publishes the icon and menu as D-Bus objects,
 * and if that fails or there is no host it falls back to a GtkStatusIcon. Both routes share a base
 * that builds one GtkMenu from the configuration and turns clicks into the configuration's
 * callbacks. D-Bus menu clicks are also sent through that GtkMenu, so both routes end in the same
 * handler. The D-Bus route must export its objects before it registers with the watcher, and
 * registers again when the watcher changes owner.
 */
#include "tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace shell {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Registration sends only the bus name, not a path, so the item has to sit at the path where tray
// hosts look for it.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Hosts learn this path from the item's Menu property, so the two stay in step through this
// constant.
constexpr const char* kMenuPath = "/MenuBar";

// The menu shared by both kinds of icon; activating an item reports its id.
class TrayBase : public Tray {
 public:
  explicit TrayBase(TrayConfig config) : config_(std::move(config)) {
    menu_ = gtk_menu_new();
    // A new widget's reference is floating; sinking it makes this object an owner, which the unref
    // in the destructor pairs with.
    g_object_ref_sink(menu_);
    for (const auto& item : config_.menu) {
      GtkWidget* widget = item.is_separator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      if (!item.is_separator()) {
        // The widget gets its own copy of the id, freed with the widget. Separators get none, and
        // that missing id is how activate_item and on_item_activate pass over them.
        g_object_set_data_full(G_OBJECT(widget), "tray-item-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(&TrayBase::on_item_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    }
    gtk_widget_show_all(menu_);
  }
  ~TrayBase() override {
    // Destroying the menu takes its items and their signal handlers with it, so no handler is left
    // holding a pointer to this object. The unref then drops the reference taken in the
    // constructor.
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }

  // Finds items by the id stored on each widget and fires their "activate" signal, which leads to
  // on_item_activate and the configured callback. An unknown id does nothing. The loop does not
  // stop at a match, so items that share an id are each activated.
  void activate_item(const std::string& id) override {
    // Through the menu item itself, so its enabled state holds.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* child = children; child; child = child->next) {
      auto* data = static_cast<const char*>(g_object_get_data(G_OBJECT(child->data), "tray-item-id"));
      if (data && id == data && gtk_widget_get_sensitive(GTK_WIDGET(child->data)))
        gtk_menu_item_activate(GTK_MENU_ITEM(child->data));
    }
    // Frees the list only; the widgets in it still belong to the menu.
    g_list_free(children);
  }

  // Both kinds of icon report through here. With menu_on_left_click set, a left release opens the
  // menu and is not reported, while the left press before it still reaches on_icon_event. Double
  // clicks and other buttons are reported as usual.
  void icon_event(const TrayIconEvent& event) override {
    if (config_.menu_on_left_click && event.kind == TrayIconEvent::Kind::Click && event.button == MouseButton::Left &&
        event.state == MouseButtonState::Up) {
      open_menu();
      return;
    }
    if (config_.on_icon_event) config_.on_icon_event(event);
  }

  void open_menu() override { gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr); }

 protected:
  static void on_item_activate(GtkMenuItem* widget, gpointer data) {
    auto* self = static_cast<TrayBase*>(data);
    auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "tray-item-id"));
    if (id && self->config_.on_menu) self->config_.on_menu(id);
  }

  // Returns a new reference the caller must drop, or null when no icon is configured. The data is
  // 8-bit RGBA without row padding, so a row takes width * 4 bytes: 64 for an icon 16 pixels wide.
  GdkPixbuf* make_pixbuf() const {
    if (!config_.icon) return nullptr;
    const Icon& icon = *config_.icon;
    // g_bytes_new copies the pixels and the pixbuf keeps its own reference to the copy, so the
    // pixbuf does not depend on config_ staying in place.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
  }

  TrayConfig config_;
  GtkWidget* menu_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// GtkStatusIcon, for sessions without a StatusNotifier host.

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
class StatusIconTray final : public TrayBase {
 public:
  explicit StatusIconTray(TrayConfig config) : TrayBase(std::move(config)) {
    GdkPixbuf* pixbuf = make_pixbuf();
    // Without a configured image an empty status icon is still made, so the signals below have an
    // object to connect to.
    icon_ = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
    if (pixbuf) g_object_unref(pixbuf);
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&StatusIconTray::on_press), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&StatusIconTray::on_release), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIconTray::on_popup), this);
    gtk_status_icon_set_visible(icon_, TRUE);
  }
  ~StatusIconTray() override { g_object_unref(icon_); }
  const char* kind() const override { return "status-icon"; }

 private:
  static MouseButton button_of(guint button) {
    // X buttons 2 and 3 are middle and right; every other number counts as left.
    return button == 3 ? MouseButton::Right : button == 2 ? MouseButton::Middle : MouseButton::Left;
  }
  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    TrayIconEvent tray_event;
    // GDK sends the ordinary presses of a double click as well as the GDK_2BUTTON_PRESS event, so
    // a listener sees Click events before the DoubleClick.
    tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click;
    tray_event.button = button_of(event->button);
    tray_event.state = MouseButtonState::Down;
    self->icon_event(tray_event);
    return event->button == 3 ? FALSE : TRUE;  // a right press opens the menu through popup-menu
  }
  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    // Reported as a Click with state Up, the combination icon_event waits for before it opens the
    // menu on a left click.
    self->icon_event({TrayIconEvent::Kind::Click, button_of(event->button), MouseButtonState::Up});
    return TRUE;
  }
  static void on_popup(GtkStatusIcon*, guint, guint, gpointer data) { static_cast<StatusIconTray*>(data)->open_menu(); }

  GtkStatusIcon* icon_ = nullptr;
};
G_GNUC_END_IGNORE_DEPRECATIONS

// ---------------------------------------------------------------------------------------------
// StatusNotifierItem with a com.canonical.dbusmenu menu.

constexpr const char* kItemXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// GDBus checks incoming calls against this description before on_menu_call runs. A method added
// here needs a branch there, and the argument types must agree with the format strings used to
// unpack and reply.
constexpr const char* kMenuXml = R"XML(
<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
  </interface>
</node>)XML";

// Exports the item and its menu on the session bus and answers the host's calls from config_. The
// callbacks receive a raw pointer to this object, so it must stay at one address while registered.
// After construction publish() has to succeed before the icon can be shown.
class StatusNotifierTray final : public TrayBase {
 public:
  // Takes over the caller's reference to the bus; the destructor releases it.
  StatusNotifierTray(TrayConfig config, GDBusConnection* bus) : TrayBase(std::move(config)), bus_(bus) {}

  // Each id or pointer is tested because publish() may have stopped at any step, leaving the later
  // ones at zero or null. The bus reference goes last, since the unregister calls still use the
  // connection.
  ~StatusNotifierTray() override {
    if (item_id_) g_dbus_connection_unregister_object(bus_, item_id_);
    if (menu_id_) g_dbus_connection_unregister_object(bus_, menu_id_);
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (name_id_) g_bus_unown_name(name_id_);
    if (item_info_) g_dbus_node_info_unref(item_info_);
    if (menu_info_) g_dbus_node_info_unref(menu_info_);
    g_object_unref(bus_);
  }

  const char* kind() const override { return "status-notifier"; }

  // Works in a fixed order: parse the interfaces, export both objects, own the bus name, then
  // register with the watcher. The host may query the item as soon as it hears of it, so the
  // objects must already be there. On failure it returns at once and leaves the cleanup to the
  // destructor.
  Result<void> publish() {
    GError* error = nullptr;
    item_info_ = g_dbus_node_info_new_for_xml(kItemXml, &error);
    // Runs only if the first parse worked, so error is never set twice.
    if (item_info_) menu_info_ = g_dbus_node_info_new_for_xml(kMenuXml, &error);
    if (error) return fail(error);
    // The null entry is the property setter; the properties are declared read-only, so none is
    // needed.
    static const GDBusInterfaceVTable item_vtable{&StatusNotifierTray::on_item_call, &StatusNotifierTray::on_item_get,
                                                  nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{&StatusNotifierTray::on_menu_call, &StatusNotifierTray::on_menu_get,
                                                  nullptr, {}};
    item_id_ = g_dbus_connection_register_object(bus_, kItemPath, item_info_->interfaces[0], &item_vtable, this,
                                                 nullptr, &error);
    if (!item_id_) return fail(error);
    menu_id_ = g_dbus_connection_register_object(bus_, kMenuPath, menu_info_->interfaces[0], &menu_vtable, this,
                                                 nullptr, &error);
    if (!menu_id_) return fail(error);
    // The process id keeps names of different processes apart: process 4321 asks for
    // org.kde.StatusNotifierItem-4321-1. The name is kept in a member because on_watcher_appeared
    // sends it again.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                            nullptr, nullptr);
    // Blocks the calling thread for up to five seconds. Waiting for the answer is what lets
    // make_tray know whether to fall back to a status icon.
    GVariant* reply = g_dbus_connection_call_sync(bus_, kWatcherName, kWatcherPath, kWatcherName,
                                                  "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return fail(error);
    g_variant_unref(reply);
    // Noted before the watch starts, because the watch also reports an owner that already exists.
    // Without this the first report would register the item a second time.
    if (const char* owner = watcher_owner()) registered_with_ = owner;
    // A tray host that restarts forgets its items: register again with each new watcher.
    watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &StatusNotifierTray::on_watcher_appeared, nullptr, this, nullptr);
    return {};
  }

 private:
  // Asks the bus for the unique name behind the watcher's well-known name. Returns null if the
  // call fails, for instance when nobody owns the name; otherwise the pointer refers to
  // watcher_owner_ and holds until the next call.
  const char* watcher_owner() {
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kWatcherName),
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return nullptr;
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // The "&s" format lends a pointer into reply, so the text must be copied before reply is
    // released.
    watcher_owner_ = owner;
    g_variant_unref(reply);
    return watcher_owner_.c_str();
  }

  // Runs when the watch starts and at each later change of owner. If the item registered with
  // :1.20 and the watcher comes back as :1.95, the names differ and the item registers again; a
  // report of :1.20 is ignored.
  static void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    if (self->registered_with_ == owner) return;
    self->registered_with_ = owner;
    // Sent without waiting, since this runs from the main loop. No reply handler is given, so a
    // refusal goes unnoticed here.
    g_dbus_connection_call(self->bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, nullptr, nullptr);
  }

  // Takes ownership of the error and frees it, so callers must not touch it afterwards. A null
  // error still gives a message.
  static Result<void> fail(GError* error) {
    std::string message = std::string("tray icon: ") + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(message);
  }

  // Builds the list of icon images the host reads: one entry, or an empty array if no icon is
  // configured.
  GVariant* pixmaps() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (config_.icon) {
      // ARGB32 in network byte order.
      const Icon& icon = *config_.icon;
      // Moves alpha from the last byte of each pixel to the first. The RGBA bytes 10 20 30 FF
      // become FF 10 20 30. The loop condition stops before an incomplete last pixel, so it does
      // not read past the end.
      std::vector<guint8> argb(icon.rgba.size());
      for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
        argb[i] = icon.rgba[i + 3];
        argb[i + 1] = icon.rgba[i];
        argb[i + 2] = icon.rgba[i + 1];
        argb[i + 3] = icon.rgba[i + 2];
      }
      // The array is copied into the variant, so the local vector may go away when this function
      // returns.
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&builder, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_builder_end(&builder);
  }

  static GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

  // Answers property reads; GDBus takes over the variant returned. Each type must match the one
  // declared in kItemXml, so a new property that is not a string needs its own branch before the
  // final empty string.
  static GVariant* on_item_get(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                               gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    std::string_view property(name);
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : self->config_.id.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return self->pixmaps();
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
    if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "", "");
    // Tells the host that the item is only a menu in the same case where icon_event opens the menu
    // on a left click.
    if (property == "ItemIsMenu") return g_variant_new_boolean(self->config_.menu_on_left_click);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    return g_variant_new_string("");  // Title and the icon names: none
  }

  static void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                           GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    std::string_view name(method);
    // The bus call has no separate press and release, so one event with state Up stands for the
    // whole click. That is also the state that opens the menu when menu_on_left_click is set. The
    // coordinates are not used, and Scroll just gets the empty reply below.
    if (name == "Activate") self->icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, MouseButtonState::Up});
    else if (name == "SecondaryActivate")
      self->icon_event({TrayIconEvent::Kind::Click, MouseButton::Middle, MouseButtonState::Up});
    else if (name == "ContextMenu") self->open_menu();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Menu ids: 0 is the root, item i of the configuration is i + 1.
  GVariant* item_properties(int id) const {
    // An id outside the menu gives an empty dictionary, not an error. With three items, ids 1 to 3
    // map to entries 0 to 2, and 4 or -1 gives nothing. Testing id > 0 first keeps a negative id
    // from turning into a huge unsigned number.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (id > 0 && static_cast<std::size_t>(id) <= config_.menu.size()) {
      const TrayMenuItem& item = config_.menu[static_cast<std::size_t>(id - 1)];
      if (item.is_separator()) {
        g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(item.text.c_str()));
        g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
      }
      g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
  }

  // Builds a node as id, properties and children. Only the root has children, so the recursion
  // ends after one level whatever the depth. Depth 0 gives the node alone; a negative depth means
  // no limit, so layout(0, -1) with two items returns the root holding nodes 1 and 2.
  GVariant* layout(int id, int depth) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0)
      for (int child = 1; child <= static_cast<int>(config_.menu.size()); ++child)
        g_variant_builder_add(&children, "v", layout(child, depth - 1));
    return g_variant_new("(i@a{sv}@av)", id, item_properties(id), g_variant_builder_end(&children));
  }

  // Answers the host's menu calls. Each branch must reply to its invocation exactly once, because
  // the reply also gives up the invocation.
  static void on_menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    std::string_view name(method);
    if (name == "GetLayout") {
      gint32 parent = 0, depth = -1;
      // The requested property names are skipped, so the reply carries all properties of each
      // node. The revision can stay at 1 because the menu is not changed after construction.
      g_variant_get(parameters, "(ii^a&s)", &parent, &depth, nullptr);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, self->layout(parent, depth)));
    } else if (name == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(parameters, "(ai^a&s)", &ids, nullptr);
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id)) g_variant_builder_add(&builder, "(i@a{sv})", id, self->item_properties(id));
      // The "ai" format hands out an iterator that the caller has to free.
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const char* property = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &property);
      GVariant* properties = self->item_properties(id);
      GVariant* value = g_variant_lookup_value(properties, property, nullptr);
      // The dictionary is still floating, so it is sunk first and then released. The looked-up
      // value has its own reference and outlives it.
      g_variant_unref(g_variant_ref_sink(properties));
      if (!value) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      // The reply holds its own reference to the value, so the one from the lookup is dropped
      // here.
      g_variant_unref(value);
    } else if (name == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      // Replying before the click is handled keeps the host from waiting on whatever the menu
      // callback does.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (std::strcmp(event, "clicked") == 0) self->click_menu_id(id);
    } else if (name == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      // Clicks are gathered first and run after the reply. For the events (2, "hovered") and (3,
      // "clicked") the list holds just 3.
      std::vector<int> clicked;
      gint32 id = 0;
      const char* event = nullptr;
      GVariant* payload = nullptr;
      guint32 timestamp = 0;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &timestamp)) {
        if (std::strcmp(event, "clicked") == 0) clicked.push_back(id);
        // Each step of the iterator hands over a new reference to the payload, while the event
        // name is only borrowed.
        g_variant_unref(payload);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      for (int item : clicked) self->click_menu_id(item);
    } else if (name == "AboutToShow") {
      // FALSE says the layout need not be fetched again before showing, which holds because the
      // menu is fixed.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
      GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      GVariant* errors = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, errors));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
    }
  }

  static GVariant* on_menu_get(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                               gpointer) {
    std::string_view property(name);
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    // The default answer is a string array, so a new property of another type needs its own branch
    // above.
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
  }

  // The id comes from another process and may be any integer, so it is checked against the menu
  // before indexing. The root, separators and disabled items are ignored. From here the click
  // takes the same path as one in the GTK menu.
  void click_menu_id(int id) {
    if (id <= 0 || static_cast<std::size_t>(id) > config_.menu.size()) return;
    const TrayMenuItem& item = config_.menu[static_cast<std::size_t>(id - 1)];
    if (!item.is_separator() && item.enabled) activate_item(item.id);
  }

  GDBusConnection* bus_;
  GDBusNodeInfo* item_info_ = nullptr;
  GDBusNodeInfo* menu_info_ = nullptr;
  // For this and the other numeric ids, 0 means not registered, which the destructor relies on.
  guint item_id_ = 0;
  guint menu_id_ = 0;
  guint name_id_ = 0;
  std::string bus_name_;
  guint watch_id_ = 0;
  // Storage behind the pointer that watcher_owner() returns.
  std::string watcher_owner_;
  std::string registered_with_;  // the watcher's unique name when the item last registered
};

// A StatusNotifier host (a panel that shows such items) is registered with the watcher.
GDBusConnection* session_bus_with_tray_host() {
  // Gives the caller a reference to the connection, or null if there is no session bus or no
  // registered host. The reference is passed on to StatusNotifierTray.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  bool registered = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The value arrives as a variant from another process, so its type is checked before it is
    // read as a boolean. A failed call leaves registered false.
    registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  if (registered) return bus;
  g_object_unref(bus);
  return nullptr;
}

}  // namespace

Result<std::unique_ptr<Tray>> make_tray(TrayConfig config) {
  if (GDBusConnection* bus = session_bus_with_tray_host()) {
    // The configuration is copied here, not moved, because the fallback below still needs it if
    // publishing fails. In that case the tray is destroyed at the end of this block, which
    // withdraws whatever it had exported.
    auto tray = std::make_unique<StatusNotifierTray>(config, bus);
    auto published = tray->publish();
    if (published) return std::unique_ptr<Tray>(std::move(tray));
    // A host that will not take the item: the icon of the X tray protocol still serves.
    std::fprintf(stderr, "tray: %s; using a status icon instead\n", published.error().c_str());
  }
  return std::unique_ptr<Tray>(std::make_unique<StatusIconTray>(std::move(config)));
}

}  // namespace shell
