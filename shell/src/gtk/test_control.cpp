/*
 * Lets a test driver inspect and operate the running application over a Unix socket, in builds
 * with the test hooks. Each accepted connection runs a loop on GLib callbacks: a line is read,
 * parsed and handled, and then the next read is started. Most operations answer before that next
 * read, but script evaluation and snapshots answer from a later callback, so their replies can be
 * overtaken and must be matched by id. The shared Connection is kept alive by whichever read or
 * pending request still holds it, and is released when the last one ends.
 */
#ifdef WEBSHELL_TEST_HOOKS
#include "test_control.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <memory>

#include "gtk_desktop.hpp"
#include "shell/json.hpp"

namespace shell {

namespace {

// One request per line, one JSON reply per line: {"id", "ok", "value" | "error"}.
struct Connection {
  GSocketConnection* socket = nullptr;
  GDataInputStream* input = nullptr;
  // Borrowed from the socket's stream, which is why the destructor releases the input and the
  // socket but not this.
  GOutputStream* output = nullptr;
  // Not owned; the target has to outlive every connection.
  TestControlTarget* target = nullptr;
  ~Connection() {
    g_object_unref(input);
    g_object_unref(socket);
  }
};

void read_next(std::shared_ptr<Connection> connection);

void write_reply(const std::shared_ptr<Connection>& connection, const Json& reply) {
  // Without indentation the dump is a single line, and line breaks inside strings are escaped, so
  // the final newline is the only one and marks the end of the reply. Invalid UTF-8 is replaced,
  // where the default setting would throw.
  std::string line = reply.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // Blocks until all bytes are handed over, so a client that stops reading can hold up the main
  // loop.
  g_output_stream_write_all(connection->output, line.data(), line.size(), nullptr, nullptr, nullptr);
}

struct EvalRequest {
  std::shared_ptr<Connection> connection;
  Json id;
};

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the request that was released when the call was started, so it is freed on every
  // way out.
  std::unique_ptr<EvalRequest> request(static_cast<EvalRequest*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    write_reply(request->connection, {{"id", request->id}, {"ok", false}, {"error", error ? error->message : "failed"}});
    if (error) g_error_free(error);
    return;
  }
  // Stays null when the script returns nothing or a value that has no JSON form, so the client
  // sees "value": null with ok true.
  Json parsed = nullptr;
  if (!jsc_value_is_undefined(value)) {
    char* json = jsc_value_to_json(value, 0);
    if (json) parsed = Json::parse(json, nullptr, false);
    g_free(json);
  }
  g_object_unref(value);
  write_reply(request->connection, {{"id", request->id}, {"ok", true}, {"value", parsed}});
}

struct SnapshotRequest {
  std::shared_ptr<Connection> connection;
  Json id;
  std::string path;
};

void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotRequest> request(static_cast<SnapshotRequest*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    write_reply(request->connection, {{"id", request->id}, {"ok", false}, {"error", error ? error->message : "failed"}});
    if (error) g_error_free(error);
    return;
  }
  // The file is written by this process, so a relative path is resolved against its working
  // directory, not the client's.
  cairo_status_t written = cairo_surface_write_to_png(surface, request->path.c_str());
  // The surface is ours to release, and the status is kept apart from it so that it can still be
  // reported afterwards.
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    write_reply(request->connection, {{"id", request->id}, {"ok", false}, {"error", cairo_status_to_string(written)}});
    return;
  }
  write_reply(request->connection, {{"id", request->id}, {"ok", true}, {"value", request->path}});
}

void handle(const std::shared_ptr<Connection>& connection, const Json& request) {
  // The id is echoed as it came, whatever its JSON type; a request without one gets null back.
  Json id = request.value("id", Json());
  std::string op = request.value("op", "");
  // Requests that name no window act on the one labelled "main".
  std::string label = request.value("window", "main");
  TestControlTarget& target = *connection->target;
  auto fail = [&](const std::string& message) { write_reply(connection, {{"id", id}, {"ok", false}, {"error", message}}); };
  if (op == "windows") {
    write_reply(connection, {{"id", id}, {"ok", true}, {"value", target.test_labels()}});
  } else if (op == "window") {
    auto state = target.test_state(label);
    if (!state) return fail("no window " + label);
    GtkWindow* window = target.test_window(label);
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    WebKitWebView* view = target.test_view(label);
    // Null until the view has something to load, and reported then as an empty string.
    const char* uri = webkit_web_view_get_uri(view);
    write_reply(connection, {{"id", id},
                             {"ok", true},
                             {"value",
                              {{"visible", state->visible},
                               {"focused", state->focused},
                               {"minimized", state->minimized},
                               {"title", state->title},
                               {"width", state->width},
                               {"height", state->height},
                               {"x", x},
                               {"y", y},
                               {"uri", uri ? uri : ""},
                               {"pid", static_cast<long>(getpid())}}}});
  } else if (op == "eval") {
    WebKitWebView* view = target.test_view(label);
    if (!view) return fail("no window " + label);
    // The text is run as the body of an async function, so it needs a return to give a result, and
    // a returned promise is awaited: "return 1 + 1" replies with the value 2.
    std::string script = request.value("script", "");
    auto pending = std::make_unique<EvalRequest>(EvalRequest{connection, id});
    // The length of -1 means the script ends at its NUL. Ownership of the request passes to the
    // callback here, and the reply is written there.
    webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   &on_eval_done, pending.release());
  } else if (op == "snapshot") {
    // The page as the window shows it, written as a PNG file for review.
    WebKitWebView* view = target.test_view(label);
    if (!view) return fail("no window " + label);
    std::string path = request.value("path", "");
    if (path.empty()) return fail("snapshot needs a path");
    auto pending = std::make_unique<SnapshotRequest>(SnapshotRequest{connection, id, path});
    // Covers only the visible part of the page, not its full scroll height, and leaves the page
    // background transparent where nothing is painted.
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                                 nullptr, &on_snapshot_done, pending.release());
  } else if (op == "open") {
    // A further window of the application's own pages, e.g. for cross-window tests.
    WindowConfig config;
    // The label serves as the title too, so a test can tell its windows apart by either.
    config.label = label;
    config.url = request.value("url", "index.html");
    config.title = label;
    if (auto opened = target.test_open(config); !opened) return fail(opened.error());
    write_reply(connection, {{"id", id}, {"ok", true}, {"value", nullptr}});
  } else if (op == "tray") {
    // The user's tray actions: "click", "right-click", or "menu" with an item id.
    Desktop* desktop = target.test_desktop();
    if (!desktop) return fail("no desktop");
    if (auto done = test_tray_action(*desktop, request.value("action", ""), request.value("item", "")); !done)
      return fail(done.error());
    // A successful action replies with the kind of tray in use, so a test can learn which
    // implementation it has exercised.
    write_reply(connection, {{"id", id}, {"ok", true}, {"value", test_tray_kind(*desktop)}});
  } else if (op == "close") {
    GtkWindow* window = target.test_window(label);
    if (!window) return fail("no window " + label);
    // Asks for the close as the user's close button would, so the window's own handlers still run
    // and may refuse. The reply confirms the request, not that the window is gone.
    gtk_window_close(window);
    write_reply(connection, {{"id", id}, {"ok", true}, {"value", nullptr}});
  } else if (op == "resize") {
    GtkWindow* window = target.test_window(label);
    if (!window) return fail("no window " + label);
    // A missing width or height becomes 1, the smallest size GTK accepts. The window manager may
    // apply the change later or adjust it, so a test should read the size back with "window".
    gtk_window_resize(window, request.value("width", 1), request.value("height", 1));
    write_reply(connection, {{"id", id}, {"ok", true}, {"value", nullptr}});
  } else {
    fail("unknown op " + op);
  }
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  // GIO carries only a raw pointer, so the shared pointer travels in a small heap object. It is
  // copied out here and the holder is freed on return.
  std::unique_ptr<std::shared_ptr<Connection>> holder(static_cast<std::shared_ptr<Connection>*>(data));
  std::shared_ptr<Connection> connection = *holder;
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  // End of stream and read errors both arrive as null. No further read is started, so the
  // connection closes once no pending evaluation or snapshot still holds it.
  if (!line) return;  // closed
  Json request = Json::parse(line, nullptr, false);
  g_free(line);
  // A line that is not valid JSON, or is not an object, gets no reply, and reading goes on with
  // the next line. Parsing is told not to throw, as an exception must not pass through GLib's C
  // code.
  if (request.is_object()) handle(connection, request);
  read_next(connection);
}

void read_next(std::shared_ptr<Connection> connection) {
  auto holder = std::make_unique<std::shared_ptr<Connection>>(connection);
  g_data_input_stream_read_line_async(connection->input, G_PRIORITY_DEFAULT, nullptr, &on_line, holder.release());
}

gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
  auto connection = std::make_shared<Connection>();
  // The signal only lends the socket for the duration of the handler, so a reference is taken to
  // keep it open for the asynchronous reads.
  connection->socket = G_SOCKET_CONNECTION(g_object_ref(socket));
  connection->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)));
  connection->output = g_io_stream_get_output_stream(G_IO_STREAM(socket));
  connection->target = static_cast<TestControlTarget*>(data);
  read_next(connection);
  // TRUE marks the connection as handled and stops further handlers of the signal.
  return TRUE;
}

}  // namespace

Result<void> start_test_control(const std::string& socket_path, TestControlTarget& target) {
  // A socket file left by an earlier run would make the bind fail with the address in use. When
  // there is none, the failed unlink does not matter.
  unlink(socket_path.c_str());
  GSocketService* service = g_socket_service_new();  // lives for the process
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GError* error = nullptr;
  gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                 G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!added) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return make_error("test control socket: " + message);
  }
  // The target is passed on as a plain pointer, so it must stay valid for as long as connections
  // can arrive.
  g_signal_connect(service, "incoming", G_CALLBACK(&on_incoming), &target);
  g_socket_service_start(service);
  return {};
}

}  // namespace shell
#endif
