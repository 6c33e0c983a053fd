// The floor for the shell's figures: a bare WebKitGTK program that serves one page from a custom
// scheme and answers script messages at once. It runs the same page-side measurement as the
// shell benchmark and prints its result as one JSON line.
//   bench_bare_webview                       the round-trip measurement, then it quits
//   bench_bare_webview --page-script <file>  start-up: the file runs at the start of the page, whose
//                                            console goes to standard output; it runs until killed
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>floor</title>
<script type="module" src="/bench.js"></script></head><body><div id="root"><h1>floor</h1></div></body></html>)HTML";

// Same shape of call as the shell's bridge: a JSON text out, a JSON text back.
const char* kScript = R"JS(
const port = window.webkit.messageHandlers.bench;
const call = (cmd, args) => port.postMessage(JSON.stringify({ cmd, args })).then((raw) => {
  const reply = JSON.parse(raw); if (reply.ok) return reply.value; throw reply.error; });
window.benchCall = call;
)JS";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  JSCValue* result;
  if (message.rfind("{\"done\":", 0) == 0) {
    std::printf("%s\n", message.c_str() + 8);
    std::fflush(stdout);
    gtk_main_quit();
    result = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":null}");
  } else {
    result = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":\"0.1.0\"}");
  }
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  bool script = path == "/bench.js";
  const char* body = script ? kScript : kPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(std::strlen(body)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(body)),
                                   script ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  std::string page_script;
  if (argc == 3 && std::strcmp(argv[1], "--page-script") == 0) {
    gchar* text = nullptr;
    if (!g_file_get_contents(argv[2], &text, nullptr, nullptr)) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
    page_script = text;
    g_free(text);
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", &on_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, !page_script.empty());
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  if (!page_script.empty()) {
    WebKitUserScript* start_script = webkit_user_script_new(
        page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, start_script);
    webkit_user_script_unref(start_script);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
    gtk_main();
    return 0;
  }
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  // The measuring script is run by the harness through the page once it has loaded; here the
  // page drives itself the same way.
  const char* driver = R"JS(
    (async () => {
      await new Promise((r) => (document.readyState === "complete" ? r() : addEventListener("load", r)));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")
        ?? performance.getEntriesByType("paint")[0];
      const firstPaint = paint ? performance.timeOrigin + paint.startTime : null;
      const samples = [];
      for (let b = 0; b < 100; b++) { const t = performance.now(); for (let i = 0; i < 20; i++) await window.benchCall("plugin:app|version", {}); samples.push((performance.now() - t) / 20); }
      window.webkit.messageHandlers.bench.postMessage('{"done":' + JSON.stringify({ firstPaint, samples }));
    })();)JS";
  WebKitUserScript* user_script = webkit_user_script_new(driver, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  gtk_main();
  return 0;
}
