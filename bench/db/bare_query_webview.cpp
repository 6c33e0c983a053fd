// The floor for a large read from page script: a bare WebKitGTK program that, for each page call,
// steps the bench table's rows, serialises them with nlohmann-json in process and hands the text
// to the page as a plain script-message reply, which the page parses into row objects. It prints
// the page's timings as one JSON line.
//   bench_bare_query_webview <database file> <calls>
#include <gtk/gtk.h>
#include <sqlite3.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Opened read-only in main before the GTK loop starts, read again for each query message, and
// closed after the loop ends.
sqlite3* database = nullptr;

const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>floor</title></head><body>floor</body></html>)HTML";

// Reads the whole table anew on each call into one object per row, keyed by column name. Starting
// from array() makes an empty table serialise as [] and not null.
nlohmann::json read_rows() {
  nlohmann::json rows = nlohmann::json::array();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(database, "SELECT * FROM bench_rows", -1, &statement, nullptr);
  const int columns = sqlite3_column_count(statement);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    nlohmann::json row = nlohmann::json::object();
    for (int column = 0; column < columns; ++column) {
      const char* name = sqlite3_column_name(statement, column);
      // SQLite types each value, not the column, so the type is asked again in each row. NULLs and
      // blobs share the default case and become JSON null.
      switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: row[name] = sqlite3_column_int64(statement, column); break;
        case SQLITE_FLOAT: row[name] = sqlite3_column_double(statement, column); break;
        // The text belongs to the statement and is gone after the next step, so the row needs the
        // copy this assignment makes.
        case SQLITE_TEXT: row[name] = reinterpret_cast<const char*>(sqlite3_column_text(statement, column)); break;
        default: row[name] = nullptr;
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

// Runs on the GTK main loop, so the rows are read and serialised in full before the page gets its
// answer, and the page's timing covers both. A message starting with {"done": ends the loop; other
// text, even an empty one, is answered with the rows.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  std::string answer = "null";
  if (message.rfind("{\"done\":", 0) == 0) {
    // The prefix is 8 characters long. The page leaves off the outer closing brace, so
    // {"done":{"reads":[5.1]} prints as {"reads":[5.1]}, a whole JSON object.
    std::printf("%s\n", message.c_str() + 8);
    std::fflush(stdout);
    gtk_main_quit();
  } else {
    answer = nlohmann::json{{"ok", true}, {"value", read_rows()}}.dump();
  }
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

// Answers each path with the same page. The stream reads kPage in place and has no free function,
// which works because the text is static.
void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "usage: bench_bare_query_webview <database file with bench_rows> <calls>\n");
    return 2;
  }
  // The page's first call is a warm-up, so two are needed to leave one measured. A count that is
  // not a number reads as 0 and becomes 2.
  const std::string calls = std::to_string(std::max(2, std::atoi(argv[2])));
  // Must come before gtk_init, which opens the display.
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", &on_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The page reaches this name as messageHandlers.bench, and the signal's detail after :: must
  // match it.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  // The page times each call from the post to its row objects; the first call warms up.
  const std::string driver = R"JS(
    (async () => {
      await new Promise((r) => (document.readyState === "complete" ? r() : addEventListener("load", r)));
      const port = window.webkit.messageHandlers.bench;
      const reads = [];
      for (let i = 0; i < )JS" + calls + R"JS(; i++) {
        const start = performance.now();
        const reply = JSON.parse(await port.postMessage("query"));
        reads.push(performance.now() - start);
        if (!reply.ok || reply.value.length !== 10000 || Object.keys(reply.value[0]).length !== 8) throw new Error("rows");
      }
      port.postMessage('{"done":' + JSON.stringify({ reads }));
    })();)JS";
  // The driver expects 10,000 rows of 8 columns. On another shape it throws before posting its
  // done message, and gtk_main keeps running.
  WebKitUserScript* user_script = webkit_user_script_new(driver.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // Loaded last, once the scheme, the message handler and the driver script are in place.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
  sqlite3_close(database);
  return 0;
}
