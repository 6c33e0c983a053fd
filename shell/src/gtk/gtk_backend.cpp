/*
 * Runs the shell's windows on GTK and WebKitGTK: it opens windows, carries messages and events
 * between pages and the host, serves the app's files under its own scheme and stores downloads.
 * start has to come first, as it sets the context and host that the rest relies on; run then turns
 * the GTK loop until quit. Signals arrive in static handlers that get a Window or the backend as
 * their data and pass the news on to the BackendHost. GTK work belongs on the thread that called
 * start, and post brings tasks there.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "../bridge_script.hpp"
#include "../download_files.hpp"
#include "../ui_font_sheet.hpp"
#include "desktop_font.hpp"
#include "gobject_ptr.hpp"
#include "gtk_desktop.hpp"
#include "shell/data_dir.hpp"
#include "shell/gtk.hpp"
#include "test_control.hpp"

namespace shell {

namespace {

constexpr const char* kDownloadEvent = "webshell://download";
// In microseconds, the unit of g_get_monotonic_time, so the value is 10,000,000.
constexpr std::int64_t kCrashReloadInterval = 10 * G_USEC_PER_SEC;

using TaskBox = std::function<void()>;

// G_SOURCE_REMOVE makes the source run once; GLib then calls free_task, so the task is not deleted
// here.
gboolean run_task(gpointer data) {
  (*static_cast<TaskBox*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is removed, even if the task never ran, which makes it the one
// place that frees the box.
void free_task(gpointer data) { std::unique_ptr<TaskBox> owned(static_cast<TaskBox*>(data)); }

class GtkBackend final : public Backend, public TestControlTarget {
 public:
  explicit GtkBackend(GtkBackendOptions options) : options_(std::move(options)) {}

  // Handlers are disconnected before the cancel or destroy they would react to:
  // on_download_finished and on_destroy would otherwise erase entries from the map being walked
  // and call the host while the backend is going away. Temporary files of unfinished downloads are
  // deleted as well.
  ~GtkBackend() override {
    for (auto& [download, entry] : downloads_) {
      g_signal_handlers_disconnect_by_data(download, this);
      webkit_download_cancel(download);
      std::error_code ignored;
      if (!entry->temporary.empty()) std::filesystem::remove(entry->temporary, ignored);
    }
    for (auto& [label, window] : windows_) {
      g_signal_handlers_disconnect_by_data(window->widget, window.get());
      gtk_widget_destroy(window->widget);
    }
  }

  // context and host are kept as plain pointers and have to outlive the backend. The order
  // matters: the X11 choice comes before gtk_init_check, the desktop after it, and the private
  // folders exist before WebKit is given their paths. After an error the set-up is incomplete, so
  // no window may be opened.
  Result<void> start(const AppContext& context, BackendHost& host) override {
    context_ = &context;
    host_ = &host;
    main_thread_ = std::this_thread::get_id();
    // Global key grabs and window placement rely on X11; under Wayland sessions this uses XWayland.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK: no display available");
    desktop_ = make_gtk_desktop();

    std::string data_dir = (options_.data_directory / "webdata").string();
    std::string cache_dir = (options_.data_directory / "webcache").string();
    // Web storage holds the user's records and session: the engine would make these folders with
    // the umask.
    for (const std::string& dir : {data_dir, cache_dir})
      if (auto created = create_private_directories(dir); !created)
        return make_error("cannot create " + dir + ": " + created.error());
    data_manager_ = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    web_context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data_manager_.get()));
    webkit_web_context_register_uri_scheme(web_context_.get(), context.scheme.c_str(), &GtkBackend::on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, context.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context.scheme.c_str());
    // Downloads are announced on the context rather than on a view, so this one handler serves all
    // windows.
    g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(&GtkBackend::on_download_started), this);
#ifdef WEBSHELL_TEST_HOOKS
    if (const char* allowed = std::getenv("WEBSHELL_TEST_ALLOW_NAVIGATION")) test_navigation_prefix_ = allowed;
    // Benchmarks watch every window's page from its first script on.
    if (const char* path = std::getenv("WEBSHELL_TEST_PAGE_SCRIPT")) {
      gchar* text = nullptr;
      if (!g_file_get_contents(path, &text, nullptr, nullptr))
        return make_error(std::string("cannot read the test page script ") + path);
      test_page_script_ = text;
      g_free(text);
    }
    if (const char* socket = std::getenv("WEBSHELL_TEST_CONTROL"))
      if (auto started = start_test_control(socket, *this); !started) return started;
#endif
    return {};
  }

  // Builds the window from the inside out: the content manager with its scripts, the view, then
  // the GTK window around it. The entry joins windows_ near the end, so the early return for a
  // failed bridge leaves nothing behind and process_owner cannot pick the window being built.
  Result<void> create_window(const WindowConfig& config, const std::string& page_script) override {
    auto window = std::make_unique<Window>();
    window->owner = this;
    window->label = config.label;
    window->created = ++windows_created_;

    window->content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(window->content.get(),
                                                                                 kMessageHandlerName, nullptr))
      return make_error("failed to register the command bridge for window " + config.label);
    // The scripts and the font sheet are limited to addresses that match these patterns. allow
    // holds pointers into the strings, so patterns has to be complete before the loop and live
    // until the last call that uses allow. The null entry ends the list for WebKit.
    std::vector<std::string> patterns{app_root(*context_) + "*"};
    if (context_->dev_url) patterns.push_back(page_root(*context_) + "*");
    std::vector<const char*> allow;
    for (const auto& pattern : patterns) allow.push_back(pattern.c_str());
    allow.push_back(nullptr);
    // Injection at document start puts page_script ahead of the page's own scripts, and the
    // top-frame setting keeps it out of embedded frames.
    WebKitUserScript* script = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(window->content.get(), script);
    webkit_user_script_unref(script);
    // Named outright, the desktop's font spares each web process its own search for `system-ui`.
    if (!ui_font_sheet_) {
      auto family = desktop_ui_font_family();
      // An empty string records that no family was found, so later windows skip the search instead
      // of repeating it.
      ui_font_sheet_ = family ? ui_font_style_sheet(*family) : std::string();
    }
    if (!ui_font_sheet_->empty()) {
      WebKitUserStyleSheet* sheet =
          webkit_user_style_sheet_new(ui_font_sheet_->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_STYLE_LEVEL_USER, allow.data(), nullptr);
      webkit_user_content_manager_add_style_sheet(window->content.get(), sheet);
      webkit_user_style_sheet_unref(sheet);
    }
#ifdef WEBSHELL_TEST_HOOKS
    if (!test_page_script_.empty()) {
      WebKitUserScript* test_script =
          webkit_user_script_new(test_page_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
      webkit_user_content_manager_add_script(window->content.get(), test_script);
      webkit_user_script_unref(test_script);
    }
#endif
    // The part after "::" has to equal kMessageHandlerName, the name registered above, or no
    // message reaches the handler.
    g_signal_connect(window->content.get(), "script-message-with-reply-received::webshell",
                     G_CALLBACK(&GtkBackend::on_script_message), window.get());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, options_.user_agent.c_str());
    webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (!options_.hardware_acceleration)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef WEBSHELL_TEST_HOOKS
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
    // Every window shows the app's own pages with the same rights, so a further window joins the
    // web process of the oldest one still running instead of starting its own. The settings, the
    // content manager (page script, token, message handler) and the policies stay the window's own.
    Window* sharing = process_owner();
    // A related view takes its context from the view it joins; WebKit refuses both at once.
    window->view = WEBKIT_WEB_VIEW(
        sharing ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", sharing->view, "user-content-manager",
                               window->content.get(), "settings", settings, nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                               window->content.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), window.get());
    g_signal_connect(window->view, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), window.get());
    g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(&GtkBackend::on_web_process_terminated),
                     window.get());

    window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window->widget);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, config.width, config.height);
    if (config.min_width || config.min_height) {
      // A missing side becomes 0, which sets no lower bound: a min_width of 400 alone gives 400 by
      // 0.
      GdkGeometry geometry{};
      geometry.min_width = config.min_width.value_or(0);
      geometry.min_height = config.min_height.value_or(0);
      gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (config.resizable) {
      gtk_window_set_resizable(gtk_window, TRUE);
    } else {
      // A non-resizable GTK window takes its content's natural size; fixed hints keep the
      // configured one.
      GdkGeometry fixed{};
      // Equal minimum and maximum, say 800 by 600, leave no room to resize. This call replaces the
      // minimum hints set above.
      fixed.min_width = fixed.max_width = config.width;
      fixed.min_height = fixed.max_height = config.height;
      gtk_window_set_geometry_hints(gtk_window, nullptr, &fixed,
                                    static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_accept_focus(gtk_window, TRUE);
    if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    // The visual has to be set before the widget is realised, so this comes before the window is
    // shown.
    if (config.transparent) make_transparent(*window);
    if (context_->default_window_icon) set_icon(gtk_window, *context_->default_window_icon);
    // The container takes over the view's floating reference, so the view needs no unref of its
    // own here.
    gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));
    // The handlers get the plain Window address, which stays the same when the unique_ptr moves
    // into windows_.
    g_signal_connect(window->widget, "delete-event", G_CALLBACK(&GtkBackend::on_delete), window.get());
    g_signal_connect(window->widget, "destroy", G_CALLBACK(&GtkBackend::on_destroy), window.get());
    g_signal_connect(window->widget, "focus-in-event", G_CALLBACK(&GtkBackend::on_focus_in), window.get());
    g_signal_connect(window->widget, "focus-out-event", G_CALLBACK(&GtkBackend::on_focus_out), window.get());
    g_signal_connect(window->widget, "window-state-event", G_CALLBACK(&GtkBackend::on_state), window.get());

    window->start_url = page_root(*context_) + config.url;
    webkit_web_view_load_uri(window->view, window->start_url.c_str());
    // The view is shown even inside a hidden window, because show_window later calls
    // gtk_widget_show on the outer widget alone, and that does not show children.
    gtk_widget_show(GTK_WIDGET(window->view));
    Window* raw = window.get();
    windows_[config.label] = std::move(window);
    if (config.visible) {
      gtk_widget_show(raw->widget);
      if (config.focus) gtk_window_present(gtk_window);
    }
    return {};
  }

  bool has_window(const std::string& label) const override { return windows_.count(label) > 0; }

  // Nullopt means there is no such window. minimized is what on_state stored last; the other
  // values are asked from GTK at the moment of the call.
  std::optional<WindowState> window_state(const std::string& label) const override {
    const Window* window = find(label);
    if (!window) return std::nullopt;
    WindowState state;
    GtkWindow* gtk_window = GTK_WINDOW(window->widget);
    state.visible = gtk_widget_get_visible(window->widget);
    state.focused = gtk_window_is_active(gtk_window);
    state.minimized = window->minimized;
    state.title = gtk_window_get_title(gtk_window) ? gtk_window_get_title(gtk_window) : "";
    gtk_window_get_size(gtk_window, &state.width, &state.height);
    return state;
  }

  // An unknown label is ignored without an error, here and in the other window commands below.
  void show_window(const std::string& label) override {
    if (Window* window = find(label)) gtk_widget_show(window->widget);
  }
  void hide_window(const std::string& label) override {
    if (Window* window = find(label)) gtk_widget_hide(window->widget);
  }
  void focus_window(const std::string& label) override {
    if (Window* window = find(label)) gtk_window_present(GTK_WINDOW(window->widget));
  }
  void unminimize_window(const std::string& label) override {
    if (Window* window = find(label)) gtk_window_deiconify(GTK_WINDOW(window->widget));
  }
  // Centres in the work area, which leaves out panels, of the primary monitor, or of the first one
  // if none is marked primary. With an area at 0,30 of 1920 by 1050 and a window of 800 by 600, x
  // is (1920 - 800) / 2 = 560 and y is 30 + (1050 - 600) / 2 = 255.
  void center_window(const std::string& label) override {
    Window* window = find(label);
    if (!window) return;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window->widget), &width, &height);
    gtk_window_move(GTK_WINDOW(window->widget), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  }
  // Acts like the window's close button: "delete-event" follows, so on_delete can still let the
  // host keep the window open.
  void close_window(const std::string& label) override {
    if (Window* window = find(label)) gtk_window_close(GTK_WINDOW(window->widget));
  }
  // No button event is at hand here, so the pointer's present screen position stands in for it,
  // with button 1 as the assumed button.
  void begin_move_drag(const std::string& label) override {
    Window* window = find(label);
    if (!window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window->widget), 1, x, y, GDK_CURRENT_TIME);
  }
  void toggle_maximize(const std::string& label) override {
    Window* window = find(label);
    if (!window) return;
    GtkWindow* gtk_window = GTK_WINDOW(window->widget);
    if (gtk_window_is_maximized(gtk_window)) gtk_window_unmaximize(gtk_window); else gtk_window_maximize(gtk_window);
  }

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }

  // Does not wait for the page: on_dispatch_done collects the result later. The payload reaches
  // the page as a string of JSON, not as a parsed object.
  void dispatch_event(const std::string& label, const std::string& event, const std::string& payload_json) override {
    Window* window = find(label);
    if (!window) return;
    // The payload travels as a call argument, so no page ever evaluates text built from it.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    // The dictionary's keys become the variables event and payload in this body, so the names have
    // to change together. A page without __webshell_dispatch drops the event.
    static constexpr const char* body = "if (window.__webshell_dispatch) window.__webshell_dispatch(event, payload);";
    webkit_web_view_call_async_javascript_function(window->view, body, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, &GtkBackend::on_dispatch_done, nullptr);
  }

  // Can be called from other threads: GLib adds the source to the default main context, which
  // gtk_main serves. Tasks posted this way run in the order they were added. The box passes to the
  // source, and free_task ends it.
  void post(std::function<void()> task) override {
    auto owned = std::make_unique<TaskBox>(std::move(task));
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, owned.release(), &free_task);
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  // on_ready is posted rather than called, so it runs inside the loop; a quit from it then works,
  // as gtk_main_quit needs a running loop.
  int run(std::function<void()> on_ready) override {
    post(std::move(on_ready));
    // A request to terminate (the session ending, `kill`) ends the loop as a quit does, so what the
    // program holds open is closed in order instead of cut off.
    std::vector<guint> signal_sources;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      signal_sources.push_back(g_unix_signal_add(signal, &GtkBackend::on_termination_signal, this));
    gtk_main();
    for (guint source : signal_sources) g_source_remove(source);
    return exit_code_;
  }

  void quit(int code) override {
    exit_code_ = code;
    gtk_main_quit();
  }

  // TestControlTarget
  WebKitWebView* test_view(const std::string& label) override {
    Window* window = find(label);
    return window ? window->view : nullptr;
  }
  GtkWindow* test_window(const std::string& label) override {
    Window* window = find(label);
    return window ? GTK_WINDOW(window->widget) : nullptr;
  }
  std::vector<std::string> test_labels() override { return window_labels(); }
  std::optional<WindowState> test_state(const std::string& label) override { return window_state(label); }
  Result<void> test_open(const WindowConfig& config) override { return host_->open_window(config); }
  Desktop* test_desktop() override { return desktop_.get(); }

  Desktop* desktop() override { return desktop_.get(); }

 private:
  // The record of one window. Its address is the data pointer of the signal handlers, so it is
  // held by unique_ptr and has to stay alive and in place while its widget and view can still emit
  // signals.
  struct Window {
    GtkBackend* owner = nullptr;
    std::string label;
    std::string start_url;
    GtkWidget* widget = nullptr;      // owned by GTK's toplevel list until destroyed
    WebKitWebView* view = nullptr;    // owned by the window
    GObjectPtr<WebKitUserContentManager> content;
    bool minimized = false;
    std::uint64_t created = 0;                  // order of creation
    bool web_process_running = true;            // false from a dead web process until the next load
    std::optional<std::int64_t> crash_reloaded;  // monotonic time of the last reload after a crash
  };

  // A view related to one whose process has died would start that page's process again under it,
  // and its own page would never load.
  Window* process_owner() const {
    // The map is sorted by label, so age has to come from created. With window 1 (process dead), 2
    // and 3 the answer is 2. Null, when no process is running, makes create_window build a view on
    // the context itself.
    Window* oldest = nullptr;
    for (const auto& [label, window] : windows_)
      if (window->web_process_running && (!oldest || window->created < oldest->created)) oldest = window.get();
    return oldest;
  }

  Window* find(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  // "about:blank" counts as an own page here, for navigations and downloads;
  // on_web_process_terminated rules it out again for itself.
  bool is_own_page(std::string_view uri) const {
    if (is_app_page(*context_, uri)) return true;
#ifdef WEBSHELL_TEST_HOOKS
    if (!test_navigation_prefix_.empty() && uri.starts_with(test_navigation_prefix_)) return true;
#endif
    return uri == "about:blank";
  }

  // "blob:" followed by the origin of a page of ours: an object the page made itself.
  bool is_own_blob(std::string_view uri) const {
    constexpr std::string_view prefix = "blob:";
    return uri.starts_with(prefix) && is_app_page(*context_, uri.substr(prefix.size()));
  }

  Window* window_of_view(WebKitWebView* view) const {
    for (const auto& [label, window] : windows_)
      if (window->view == view) return window.get();
    return nullptr;
  }

  // Lives in downloads_ from "download-started" to "finished". temporary stays empty until a file
  // has been made for it, and failed marks a download that must not be moved into place.
  struct Download {
    GObjectPtr<WebKitDownload> download;
    std::string label;
    std::string name;
    std::filesystem::path folder;
    std::filesystem::path temporary;
    bool failed = false;
  };

  Download* find_download(WebKitDownload* download) {
    auto it = downloads_.find(download);
    return it == downloads_.end() ? nullptr : it->second.get();
  }

  // Only a page of ours may download, and only what it made itself.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    Window* window = view ? self->window_of_view(view) : nullptr;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // Both the object's address and the page now shown have to be ours. A refused download is
    // cancelled before it gets an entry or handlers, so no outcome event is sent for it.
    if (!window || !uri || !self->is_own_blob(uri) || !page || !self->is_own_page(page)) {
      webkit_download_cancel(download);
      return;
    }
    auto entry = std::make_unique<Download>();
    // The signal only lends the object; the added reference keeps it, and with it the map key,
    // valid until the entry goes.
    entry->download = GObjectPtr<WebKitDownload>::retain(download);
    entry->label = window->label;
    self->downloads_[download] = std::move(entry);
    g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkBackend::on_download_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(&GtkBackend::on_download_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(&GtkBackend::on_download_finished), self);
  }

  // Returning TRUE says the destination is dealt with, also after a cancel. The data goes to a
  // temporary file first, and on_download_finished gives it its real name.
  static gboolean on_download_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    Download* entry = self->find_download(download);
    if (!entry) {
      webkit_download_cancel(download);
      return TRUE;
    }
    entry->name = plain_file_name(suggested ? suggested : "");
    entry->folder = download_directory();
    auto temporary = create_temporary_file(entry->folder, entry->name);
    if (!temporary) {
      // Marked before the cancel, so the entry already counts as failed when on_download_finished
      // runs.
      entry->failed = true;
      webkit_download_cancel(download);
      return TRUE;
    }
    entry->temporary = temporary.value();
    gchar* destination = g_filename_to_uri(entry->temporary.c_str(), nullptr, nullptr);
    // The temporary file is ours, made empty just now.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination);
    g_free(destination);
    return TRUE;
  }

  static void on_download_failed(WebKitDownload* download, GError*, gpointer data) {
    if (Download* entry = static_cast<GtkBackend*>(data)->find_download(download)) entry->failed = true;
  }

  // Emitted after "failed" too; the outcome goes to the window that started the download.
  static void on_download_finished(WebKitDownload* download, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    auto it = self->downloads_.find(download);
    if (it == self->downloads_.end()) return;
    // The entry leaves the map before the host is told, and the local pointer keeps its names and
    // paths for the rest of the handler.
    std::unique_ptr<Download> entry = std::move(it->second);
    self->downloads_.erase(it);
    g_signal_handlers_disconnect_by_data(download, self);
    std::string file = entry->name.empty() ? "download" : entry->name;
    Json outcome{{"ok", false}, {"file", file}};
    if (!entry->failed && !entry->temporary.empty()) {
      // The saved name can differ from the one asked for, such as "report (1).pdf", so the page is
      // told the final one, with the last part of the folder's path. If the move fails, outcome
      // keeps ok false.
      if (auto saved = move_into_place(entry->temporary, entry->folder, entry->name)) {
        gchar* folder = g_filename_display_basename(entry->folder.c_str());
        outcome = Json{{"ok", true}, {"file", saved.value().filename().string()}, {"folder", folder}};
        g_free(folder);
      }
    }
    std::error_code ignored;
    // After a successful move nothing is left under this path and the call does nothing; otherwise
    // it deletes the partial file.
    if (!entry->temporary.empty()) std::filesystem::remove(entry->temporary, ignored);
    self->host_->emit_to_window(entry->label, kDownloadEvent, outcome);
  }

  // Needs a visual with an alpha channel and a running compositor; if one is lacking the window
  // stays opaque. The view's background is cleared too, as the view paints over the window's own.
  static void make_transparent(Window& window) {
    GdkScreen* screen = gtk_widget_get_screen(window.widget);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(window.widget, visual);
      gtk_widget_set_app_paintable(window.widget, TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(window.view, &clear);
    }
  }

  static void set_icon(GtkWindow* window, const Icon& icon) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // Eight bits per sample and four samples per pixel make a row width * 4 bytes, 128 for an icon
    // 32 wide; rgba has to hold height such rows.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }

  // Ends the request with an error, not a response: the page sees a failed load, and 404 is just
  // the error's code.
  static void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
    GError* error = g_error_new_literal(g_quark_from_static_string("webshell-asset"), 404, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // Answers a request for an address under the app's scheme. One that does not start with the
  // app's root is refused before the host is asked, and a null path is served as "/". Both ways
  // out finish the request.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    Result<ServedAsset> served = std::string_view(uri ? uri : "").starts_with(app_root(*self->context_))
                                     ? self->host_->serve(path ? path : "/")
                                     : Result<ServedAsset>(make_error(std::string("asset not found: ") + (uri ? uri : "")));
    if (!served) return finish_not_found(request, served.error());
    ServedAsset& asset = served.value();
    // g_bytes_new copies the body, since WebKit may read the stream after this handler has
    // returned and served is gone.
    GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    if (asset.content_security_policy)
      soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_termination_signal(gpointer data) {
    static_cast<GtkBackend*>(data)->quit(0);
    // The source stays installed because run removes each id itself after the loop; removed here,
    // that id would no longer be valid there.
    return G_SOURCE_CONTINUE;
  }

  // Passes a page's message to the host with a callback for the answer. Anything but a string
  // arrives there as an empty message. TRUE tells WebKit that the reply is taken care of, now or
  // later.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* window = static_cast<Window*>(data);
    GtkBackend* self = window->owner;
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string message = text ? text : "";
    g_free(text);
    // The address is read from the view, so it does not depend on what the message says about its
    // sender.
    const char* uri = webkit_web_view_get_uri(window->view);
    // The added reference lets the host answer after this handler has returned. The shared_ptr
    // keeps the callback copyable, and its last copy releases the reference.
    auto held_reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                                &webkit_script_message_reply_unref);
    // The reply goes back as the text of an error message: WebKit carries that as plain text,
    // where a returned value is first built as a script value in this process and serialised,
    // which took twice as long for a large reply. The bridge script knows the reply by its shape.
    self->host_->on_page_message(window->label, uri ? uri : "", message, [held_reply](std::string json) {
      webkit_script_message_reply_return_error_message(held_reply.get(), json.c_str());
    });
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // TRUE means decided here, while FALSE leaves the choice to WebKit's default, as for responses
    // and own pages. Requests for a new window are refused whatever their address.
    auto* window = static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Tested before is_own_page, so an own blob address becomes a download whatever that test
    // would say; on_download_started then checks it again together with the page.
    if (uri && window->owner->is_own_blob(uri)) {
      // A page's object address never replaces the page: it is a file the page hands over.
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (uri && window->owner->is_own_page(uri)) return FALSE;
    // Pages never leave the application's own origin; outside links go through the opener.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A new document (a reload or navigation) or a dead web process: the old page is gone. A finished
  // load is told too, for work that waits until a page is up.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<Window*>(data);
    // A load event shows that a web process is at work again, so process_owner may offer this
    // window once more.
    window->web_process_running = true;
    if (event == WEBKIT_LOAD_STARTED) window->owner->host_->on_page_reset(window->label);
    if (event == WEBKIT_LOAD_FINISHED) window->owner->host_->on_page_loaded(window->label);
  }

  // Windows share a web process, so one crash takes every page down: each window loads its page
  // again in a new process, unless it already did so moments ago and the page itself is the cause.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* window = static_cast<Window*>(data);
    // Cleared before the host is told, so a window opened during that call would not join the dead
    // process.
    window->web_process_running = false;
    window->owner->host_->on_page_reset(window->label);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const std::int64_t now = g_get_monotonic_time();
    // After a reload at 0 s, a death at 4 s leaves the page down, while one at 12 s loads it
    // again. The first death has no earlier reload to compare with and goes straight on.
    if (window->crash_reloaded && now - *window->crash_reloaded < kCrashReloadInterval) return;
    window->crash_reloaded = now;
    // A page that died before its first commit has nothing to reload: its own address is loaded.
    const char* current = webkit_web_view_get_uri(view);
    // "about:blank" passes is_own_page but holds nothing to return to, so it gives way to
    // start_url, as does a foreign or missing address.
    const bool own = current && window->owner->is_own_page(current) && std::string_view(current) != "about:blank";
    webkit_web_view_load_uri(view, own ? current : window->start_url.c_str());
  }

  // TRUE stops GTK from destroying the window, so the host decides; on FALSE the default handler
  // destroys it and on_destroy follows.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    return window->owner->host_->on_close_requested(window->label) ? TRUE : FALSE;
  }

  // The record is moved out of the map and lives to the end of this handler, which still works
  // with it. The host is told after the erase, so has_window already answers false for this label.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    GtkBackend* self = window->owner;
    std::string label = window->label;
    auto it = self->windows_.find(label);
    if (it == self->windows_.end()) return;
    std::unique_ptr<Window> owned = std::move(it->second);
    self->windows_.erase(it);
    self->host_->on_window_destroyed(label);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    window->owner->host_->on_window_focus(window->label, true);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    // A system-wide shortcut's key grab takes the keyboard for a moment; the user stays here.
    if (window->owner->desktop_ && focus_taken_by_shortcut(*window->owner->desktop_)) return FALSE;
    window->owner->host_->on_window_focus(window->label, false);
    return FALSE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // new_window_state is the full state after the change, so the flag is right whichever bit
    // changed.
    static_cast<Window*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  static void on_dispatch_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    // The page's result is of no use here, but it has to be fetched so that it and a possible
    // error can be released.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);  // the page may have navigated away meanwhile
  }

  GtkBackendOptions options_;
  // This pointer and host_ are borrowed, and null until start has run.
  const AppContext* context_ = nullptr;
  BackendHost* host_ = nullptr;
  std::thread::id main_thread_;
  int exit_code_ = 0;
  std::unique_ptr<Desktop> desktop_;
  // Members are destroyed in reverse order, so the web context is released before the data manager
  // it was made with.
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::uint64_t windows_created_ = 0;
  std::map<WebKitDownload*, std::unique_ptr<Download>> downloads_;
  // Made once, at the first window: the desktop font does not change while windows open.
  std::optional<std::string> ui_font_sheet_;
#ifdef WEBSHELL_TEST_HOOKS
  std::string test_navigation_prefix_;
  std::string test_page_script_;
#endif
};

}  // namespace

// The result is not usable yet: GTK is initialised in start, which has to succeed before windows
// are created or run is called.
std::unique_ptr<Backend> make_gtk_backend(GtkBackendOptions options) {
  return std::make_unique<GtkBackend>(std::move(options));
}

}  // namespace shell
