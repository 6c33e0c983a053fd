/*
 * Exercises the program's start from building the context to running the event loop, and checks
 * the contents of the generated context. Startup runs pass a small context from make_context
 * through build_app onto a headless backend, with on_run_event handling the loop's events. Cases
 * that must end the process run in a death-test child, so exit code 101 and the message on stderr
 * can be checked while the test runner lives on. XDG_DATA_HOME and SHARE_USAGE are shared by the
 * whole process, so a test sets the variable before it starts an app.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "generated_context.hpp"
#include "lib/run.hpp"
#include "lib/share_usage.hpp"
#include "shell/assets.hpp"
#include "shell/headless.hpp"
#include "test_context.hpp"

namespace {

namespace fs = std::filesystem;

// Has the signature of a context factory so its address can be passed to
// build_context_on_large_stack; the exception text must reappear in the message on stderr.
shell::AppContext throwing_context() { throw std::runtime_error("table corrupt"); }

TEST(StartupDeathTest, ContextFailureExits101) {
  EXPECT_EXIT(orbalune::build_context_on_large_stack(&throwing_context), ::testing::ExitedWithCode(101),
              "creating the generated context failed: table corrupt");
}

// Runs the event loop of an app built the way the program builds it, on the headless backend.
int run_headless(shell::AppContext context) {
  auto app = orbalune::build_app(std::move(context), std::make_unique<shell::HeadlessBackend>());
  if (!app) shell::fatal("error while building the app: " + app.error());
  // The exit is requested before the loop starts, so run_loop comes back with code 0 instead of
  // waiting for events that a headless run never gets.
  app.value().exit(0);
  return app.value().run_loop(&orbalune::on_run_event);
}

// The data directory is placed below a regular file, so creating it fails with "Not a directory".
// The variable is set in the parent and inherited by the child that EXPECT_EXIT starts.
TEST(StartupDeathTest, SetupFailureEndsWithTheSetupMessage) {
  testing_support::AssetStore store;
  fs::path blocker = fs::temp_directory_path() / ("startup-blocker-" + std::to_string(getpid()));
  std::ofstream(blocker) << "a file where a directory must go";
  setenv("XDG_DATA_HOME", (blocker / "data").c_str(), 1);
  EXPECT_EXIT(run_headless(testing_support::make_context(store, {{"/index.html", "x"}})),
              ::testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: Not a directory");
  fs::remove(blocker);
}

TEST(StartupDeathTest, WindowFailureEndsWithTheWindowError) {
  testing_support::AssetStore store;
  auto context = testing_support::make_context(store, {{"/index.html", "x"}});
  // A second window with the same label makes window creation fail, since labels have to be unique
  // within an app.
  context.windows.push_back(context.windows.front());
  EXPECT_EXIT(run_headless(std::move(context)), ::testing::ExitedWithCode(101),
              "^Failed to setup app: a window with label `main` already exists");
}

TEST(Startup, FirstStartCreatesTheDataDirectoryAndReadsTheMarker) {
  testing_support::AssetStore store;
  fs::path home = fs::temp_directory_path() / ("startup-home-" + std::to_string(getpid()));
  // Clears what an earlier run with the same process id may have left, because the test needs a
  // start where no directory exists yet.
  fs::remove_all(home);
  setenv("XDG_DATA_HOME", (home / "nested" / "share").c_str(), 1);
  EXPECT_EQ(run_headless(testing_support::make_context(store, {{"/index.html", "x"}})), 0);
  fs::path dir = home / "nested" / "share" / "ai.kestrava.orbalune";
  EXPECT_TRUE(fs::is_directory(dir));
  // The intermediate directories are checked too: each level made on the way must be exactly 0700,
  // not just the last one.
  for (const fs::path& made : {home / "nested", home / "nested" / "share", dir})
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  // Without a marker sharing is on. The run happens in this process, not in a death-test child, so
  // the flag it sets can be read here.
  EXPECT_TRUE(orbalune::SHARE_USAGE.load());
  EXPECT_FALSE(fs::exists(dir / "orbalune.sqlite3"));

  // Any entry of the marker's name turns sharing off, a directory included.
  fs::create_directories(dir / "share-usage-off");
  // This second start finds the directory already there, must still succeed, and reads the marker
  // afresh, turning the flag from true to false.
  EXPECT_EQ(run_headless(testing_support::make_context(store, {{"/index.html", "x"}})), 0);
  EXPECT_FALSE(orbalune::SHARE_USAGE.load());
  fs::remove_all(home);
}

TEST(Startup, PluginsAreRegisteredInOrder) {
  testing_support::AssetStore store;
  auto app = orbalune::build_app(testing_support::make_context(store, {{"/index.html", "x"}}),
                                 std::make_unique<shell::HeadlessBackend>());
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.value().plugin_names(),
            (std::vector<std::string>{"single-instance", "deep-link", "notification", "opener", "updater", "autostart",
                                      "global-shortcut"}));
}

TEST(Startup, ReopenBringsTheMainWindowForward) {
  testing_support::AssetStore store;
  auto backend = std::make_unique<shell::HeadlessBackend>();
  // Kept because the unique_ptr is moved into the app below, while the test still has to reach the
  // window's state.
  auto* headless = backend.get();
  auto app = orbalune::build_app(testing_support::make_context(store, {{"/index.html", "x"}}), std::move(backend));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(app.value().create_window(app.value().context().windows.front()).ok());
  ASSERT_TRUE(app.value().hide_window("main").ok());
  // Hidden and minimized are separate states, so both are set up here; reopening has to undo each
  // of them and also give the window focus.
  headless->window("main")->state.minimized = true;
  orbalune::on_run_event(app.value(), shell::RunEvent::Reopen);
  auto state = app.value().window_state("main");
  EXPECT_TRUE(state->visible);
  EXPECT_FALSE(state->minimized);
  EXPECT_TRUE(state->focused);
}

TEST(CompiledContext, LeavesTheStaticHostsDeploymentFilesOut) {
  auto context = generated_context();
  for (const char* key : {"/_headers", "/_redirects"}) EXPECT_FALSE(shell::asset_bytes(context, key).has_value()) << key;
  EXPECT_TRUE(shell::asset_bytes(context, "/index.html").has_value());
}

TEST(CompiledContext, DescribesTheProductAndItsMainWindow) {
  shell::AppContext context = generated_context();
  EXPECT_EQ(context.identity.product_name, "Orbalune");
  EXPECT_EQ(context.identity.version, "0.1.0");
  EXPECT_EQ(context.identity.identifier, "ai.kestrava.orbalune");
  EXPECT_EQ(context.identity.package_name, "orbalune-desktop");
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& main = context.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Orbalune");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(std::tie(main.width, main.height), std::make_tuple(1180, 780));
  EXPECT_EQ(main.min_width, 760);
  EXPECT_EQ(main.min_height, 520);
  ASSERT_TRUE(context.default_window_icon.has_value());
  // Four bytes per RGBA pixel make this 1024 pixels.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);
  EXPECT_EQ(context.permissions.size(), 128u);
  EXPECT_TRUE(std::is_sorted(context.permissions.begin(), context.permissions.end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; }));
  std::vector<std::string> plugin_names;
  for (const auto& [name, settings] : context.plugin_settings.items()) plugin_names.push_back(name);
  EXPECT_EQ(plugin_names, (std::vector<std::string>{"deep-link", "updater"}));

  std::size_t scripts = 0;
  // The comparison adds 0 or 1, so this counts the .js assets; there must be one script hash for
  // each.
  for (const auto& asset : context.assets) scripts += asset.key.ends_with(".js");
  EXPECT_EQ(context.script_hashes.size(), scripts);
  // No asset has this path, so the entry page is served in its place, with a policy that must name
  // each script hash.
  auto entry = shell::serve_asset(context, "/window/quick-add");
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry.value().key, "/index.html");
  EXPECT_NE(entry.value().body.find("<div id=\"root\"></div>"), std::string::npos);
  for (const auto& hash : context.script_hashes)
    EXPECT_NE(entry.value().content_security_policy->find(hash), std::string::npos);
}

}  // namespace
