#include "run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "../generated_context.hpp"
#include "crash_report/crash_reports.hpp"
#include "db/database.hpp"
#include "router.hpp"
#include "setup.hpp"
#include "shell/data_dir.hpp"
#include "shell/desktop.hpp"
#include "shell/gtk.hpp"
#include "shell/signal_stack.hpp"
#include "quick_add/quick_add_window.hpp"
#include "window_events.hpp"

namespace orbalune {

namespace {

constexpr std::uint32_t kSpace = 0x20;  // the key's keysym

struct ContextSlot {
  shell::AppContext (*make)() = nullptr;
  std::optional<shell::AppContext> context;
};

void* context_thread_main(void* data) {
  auto* slot = static_cast<ContextSlot*>(data);
  shell::ThreadSignalStack signal_stack;
  try {
    slot->context = slot->make();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "creating the generated context failed: %s\n", error.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}

// The web processes read the script engine's settings from the environment they inherit. Pages
// here run their start-up script once and then short bursts per action; at the engine's usual bar
// its optimising compiler spent 0.3 s of CPU on a launch showing a busy day, on functions hot only
// while the first page is drawn (0.07 s with this bar). A higher bar leaves those to the quicker
// tier and still optimises what keeps running (a read of thousands of rows, a search over every
// task). A setting already in the environment wins.
void tune_script_engine() { setenv("JSC_thresholdForOptimizeAfterWarmUp", "10000", /*overwrite=*/0); }

}  // namespace

shell::Shortcut quick_add_shortcut() {
  std::uint32_t modifiers = shell::modifier::kControl | shell::modifier::kShift;
  return {modifiers, kSpace, (modifiers << 16) | kSpace};
}

shell::AppContext build_context_on_large_stack(shell::AppContext (*make)()) {
  ContextSlot slot{make, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int failed = pthread_create(&thread, &attributes, &context_thread_main, &slot);
  pthread_attr_destroy(&attributes);
  if (failed) shell::fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!slot.context) shell::fatal("creating the generated context failed");
  return std::move(*slot.context);
}

shell::Result<shell::App> build_app(shell::AppContext context, std::unique_ptr<shell::Backend> backend) {
  const shell::Shortcut shortcut = quick_add_shortcut();
  shell::AppBuilder builder;
  builder.plugin(shell::make_single_instance_plugin(&handle_second_instance))
      .plugin(shell::make_deep_link_plugin())
      .plugin(shell::make_notification_plugin())
      .plugin(shell::make_opener_plugin())
      .plugin(shell::make_updater_plugin())
      .plugin(shell::make_autostart_plugin(context.identity.product_name))
      .plugin(shell::make_global_shortcut_plugin(
          [shortcut](shell::App& app, const shell::Shortcut& pressed, shell::ShortcutState state) {
            handle_quick_add_shortcut(app, shortcut, pressed, state);
          }))
      .invoke_handler(&invoke_router)
      .setup([shortcut](shell::App& app) { return setup_app(app, shortcut); })
      .on_window_event(&handle_window_event);
  return builder.build(std::move(context), std::move(backend));
}

void on_run_event(shell::App& app, shell::RunEvent event) {
  if (event == shell::RunEvent::Reopen) show_main_window(app);
}

void run() {
  // Before any thread starts: setenv is not safe beside readers of the environment.
  tune_script_engine();
  start_crash_reports(generated_identity());
#ifdef ORBALUNE_TEST_HOOKS
  // Lets tests crash the process before setup_app has run.
  if (const char* crash = std::getenv("ORBALUNE_TEST_CRASH_BEFORE_SETUP"); crash && *crash) std::abort();
#endif
  shell::AppContext context = build_context_on_large_stack(&generated_context);
  auto data_dir = shell::app_data_dir(context.identity.identifier);
  shell::GtkBackendOptions options;
  options.data_directory = data_dir ? data_dir.value() : std::filesystem::temp_directory_path();
  options.user_agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) " +
                       context.identity.product_name + "/" + context.identity.version;
  // Text, lists and a time grid gain nothing from GL compositing, while it costs every launch a GL
  // context, shader compiles and layer textures in the web process (on software GL about a third
  // of the launch's CPU and 50-150 MB of memory).
  options.hardware_acceleration = false;
#ifdef ORBALUNE_DEV
  options.developer_tools = true;
#endif
  auto app = build_app(std::move(context), shell::make_gtk_backend(std::move(options)));
  if (!app) shell::fatal("error while building the app: " + app.error());
  const int code = app.value().run_loop(&on_run_event);
  close_database_at_exit(app.value());
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace orbalune
