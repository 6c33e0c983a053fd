// Start-up's setup steps and the activation paths on the headless backend: the tray, its menu,
// window events, deep links, the quick-add window and its shortcut, and the rollback of a
// transaction a window's page left open.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "db/commands.hpp"
#include "db/database.hpp"
#include "headless_app.hpp"
#include "lib/setup.hpp"
#include "lib/tray.hpp"
#include "lib/window_events.hpp"
#include "quick_add/quick_add_window.hpp"
#include "release_app.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using shell::ShortcutState;
using Kind = shell::TrayIconEvent::Kind;
using shell::MouseButton;
using shell::MouseButtonState;

// Gives each test its own data directory and leaves starting the app to the test, because some
// tests run without setup and one starts several apps in turn.
class ActivationTest : public testing_support::HeadlessAppTest {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate
    // directories.
    home_ = fs::temp_directory_path() / ("activation-test-" + std::to_string(getpid()) + "-" + testing_support::test_name());
    fs::remove_all(home_);
    // Set before any app starts, so the database opened during setup lands in the test's
    // directory.
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    // The app goes first, so its connections are no longer using the directory when it is deleted.
    testing_support::release_app(app_);
    fs::remove_all(home_);
  }

  // The program's app with its main window, as the shell has it when it runs setup.
  void start() {
    start_app({"main"});
    // A fatal assertion inside start_app returns only from start_app, so it is checked here before
    // headless_ is used.
    if (HasFatalFailure()) return;
    desktop_ = &headless_->desktop_fake();
  }

  // Returns the result instead of asserting on it, because the failure cases need the error text.
  shell::Result<void> setup() { return orbalune::setup_app(*app_, orbalune::quick_add_shortcut()); }

  // The program's hidden panel made by setup, its page loaded.
  void set_up_loaded() {
    ASSERT_TRUE(setup().ok());
    headless_->finish_load("quick-add");
  }

  // A window that does not exist counts as not visible, so a false result alone does not prove
  // that the window is still there.
  bool visible(const std::string& label) {
    auto state = app_->window_state(label);
    return state && state->visible;
  }

  void hide_main() { ASSERT_TRUE(app_->hide_window("main").ok()); }

  fs::path home_;
  // Borrowed from the running headless app and set again by each start(); it must not be used
  // after that app is released.
  shell::HeadlessDesktop* desktop_ = nullptr;
};

TEST_F(ActivationTest, SetupBuildsTheTrayTheHiddenQuickAddWindowAndTheShortcut) {
  start();
  ASSERT_TRUE(setup().ok());

  ASSERT_EQ(desktop_->trays.size(), 1u);
  const shell::TrayConfig& tray = desktop_->trays.front();
  EXPECT_EQ(tray.id, "tray");
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : tray.menu) items.emplace_back(item.id, item.text);
  // The whole menu is compared in order, including the entry with neither id nor text between
  // Quick Add and Quit.
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                       {"open", "Open Orbalune"}, {"quick-add", "Quick Add"}, {"", ""}, {"quit", "Quit Orbalune"}}));
  EXPECT_FALSE(tray.menu_on_left_click);

  auto* quick_add = headless_->window("quick-add");
  // Fatal, because the lines below read through the pointer.
  ASSERT_NE(quick_add, nullptr);
  const shell::WindowConfig& config = quick_add->config;
  EXPECT_EQ(config.url, "window/quick-add");
  EXPECT_EQ(config.title, "Quick Add");
  EXPECT_EQ(std::tie(config.width, config.height), std::make_tuple(640, 150));
  EXPECT_FALSE(config.visible || config.resizable || config.decorations);
  EXPECT_TRUE(config.transparent && config.always_on_top && config.center);
  EXPECT_FALSE(visible("quick-add"));

  const shell::Shortcut shortcut = orbalune::quick_add_shortcut();
  EXPECT_EQ(shortcut.modifiers, 0x208u);  // Control | Shift
  EXPECT_EQ(shortcut.key, 0x20u);
  // The id packs both parts: 0x208 shifted left by 16 bits is 0x2080000, and with the key 0x20 it
  // becomes 0x2080020.
  EXPECT_EQ(shortcut.id, (0x208u << 16) | 0x20u);
  EXPECT_TRUE(desktop_->is_grabbed(shortcut));
}

// Each failing step ends setup with its own text, and the steps after it never run.
TEST_F(ActivationTest, EachFailingStepStopsSetupWithItsText) {
  // The arrange function runs after the app has started and before setup. The two flags describe
  // the state after the failure, whoever brought it about: in the case of the existing window and
  // in that of the registered shortcut, arrange made the thing itself.
  struct Case {
    const char* name;
    std::function<void(shell::App&, shell::HeadlessDesktop&)> arrange;
    std::string error;
    bool quick_add_made;
    bool grabbed;
  };
  // The flags show the order of the steps. A tray failure leaves no panel, a window failure leaves
  // no grab, and a shortcut failure finds the panel already made.
  const std::vector<Case> cases{
      {"tray", [](shell::App&, shell::HeadlessDesktop& desktop) { desktop.tray_error = "tray host went away"; }, "tray host went away", false,
       false},
      {"quick-add window",
       [](shell::App& app, shell::HeadlessDesktop&) { ASSERT_TRUE(app.create_window(orbalune::quick_add_window_config()).ok()); },
       "a window with label `quick-add` already exists", true, false},
      {"shortcut refused", [](shell::App&, shell::HeadlessDesktop& desktop) { desktop.refuse_grabs = true; },
       "the shortcut Control+Shift+Space is held by another application", true, false},
      {"shortcut already registered",
       [](shell::App& app, shell::HeadlessDesktop&) {
         // Taking the shortcut through the plugin first makes setup's own registration the second
         // one; the grab that remains afterwards is this one.
         auto* shortcuts = dynamic_cast<shell::GlobalShortcuts*>(app.plugin("global-shortcut"));
         ASSERT_TRUE(shortcuts->register_shortcut(app, orbalune::quick_add_shortcut()).ok());
       },
       "the shortcut Control+Shift+Space is already registered", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh app, since the state, windows and grabs of the one before would
    // change the outcome. On the first pass start() has not run yet.
    testing_support::release_app(app_);
    start();
    c.arrange(*app_, *desktop_);
    auto done = setup();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(headless_->window("quick-add") != nullptr, c.quick_add_made);
    EXPECT_EQ(desktop_->is_grabbed(orbalune::quick_add_shortcut()), c.grabbed);
    // The database state was registered before the failing step and stays.
    EXPECT_NE(orbalune::find_database_state(*app_), nullptr);
  }
}

TEST_F(ActivationTest, OnlyTheReleaseOfALeftClickOnTheTrayShowsTheMainWindow) {
  start();
  ASSERT_TRUE(setup().ok());
  // The Enter, Move and Leave events carry Left and Up as well, so only the check of the kind can
  // turn them away.
  const std::vector<std::pair<shell::TrayIconEvent, bool>> cases{
      {{Kind::Click, MouseButton::Left, MouseButtonState::Up}, true},
      {{Kind::Click, MouseButton::Left, MouseButtonState::Down}, false},
      {{Kind::Click, MouseButton::Right, MouseButtonState::Up}, false},
      {{Kind::Click, MouseButton::Middle, MouseButtonState::Up}, false},
      {{Kind::DoubleClick, MouseButton::Left, MouseButtonState::Down}, false},
      {{Kind::Enter, MouseButton::Left, MouseButtonState::Up}, false},
      {{Kind::Move, MouseButton::Left, MouseButtonState::Up}, false},
      {{Kind::Leave, MouseButton::Left, MouseButtonState::Up}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // Hidden again for every case, because an earlier case may have shown it.
    hide_main();
    // Minimised as well as hidden, so the accepted click has to show, unminimise and focus the
    // window to pass.
    headless_->window("main")->state.minimized = true;
    desktop_->click_tray(cases[i].first);
    EXPECT_EQ(visible("main"), cases[i].second);
    if (cases[i].second) {
      EXPECT_FALSE(app_->window_state("main")->minimized);
      EXPECT_TRUE(app_->window_state("main")->focused);
    }
  }
}

TEST_F(ActivationTest, TrayMenuItemsOpenToggleAndQuit) {
  start();
  set_up_loaded();
  hide_main();
  // Ids are compared exactly: a capital letter, a trailing blank, the tray's own id and the empty
  // id all match no branch.
  for (const char* ignored : {"Open", "open ", "tray", ""}) desktop_->choose_tray_item(ignored);
  EXPECT_FALSE(visible("main"));
  EXPECT_FALSE(visible("quick-add"));

  desktop_->choose_tray_item("open");
  EXPECT_TRUE(visible("main"));
  desktop_->choose_tray_item("quick-add");
  EXPECT_TRUE(visible("quick-add"));
  EXPECT_TRUE(app_->window_state("quick-add")->focused);
  // The same item now finds the panel visible, so the toggle takes its hiding branch.
  desktop_->choose_tray_item("quick-add");
  EXPECT_FALSE(visible("quick-add"));

  // Still empty here, which shows that none of the earlier choices asked the app to exit.
  EXPECT_FALSE(headless_->exit_code());
  desktop_->choose_tray_item("quit");
  // Runs the loop until the exit code appears instead of expecting it as soon as the item is
  // chosen.
  EXPECT_TRUE(headless_->pump([&] { return headless_->exit_code().has_value(); }));
  EXPECT_EQ(headless_->exit_code(), 0);
}

TEST_F(ActivationTest, ClosingHidesMainAndQuickAddOnlyAndQuickAddHidesWhenItLosesFocus) {
  start();
  set_up_loaded();
  // Stands for the windows whose label hides_on_close does not list.
  ASSERT_TRUE(app_->create_window(window("note-1")).ok());
  orbalune::toggle_quick_add(*app_);
  ASSERT_TRUE(visible("quick-add"));

  // For main and quick-add the handler sets prevent_close and hides the window; for note-1 it
  // leaves the request alone, so that window is destroyed.
  for (const char* label : {"main", "quick-add", "note-1"}) headless_->request_close(label);
  EXPECT_NE(headless_->window("main"), nullptr);
  EXPECT_NE(headless_->window("quick-add"), nullptr);
  EXPECT_EQ(headless_->window("note-1"), nullptr);
  EXPECT_FALSE(visible("main"));
  EXPECT_FALSE(visible("quick-add"));

  ASSERT_TRUE(app_->show_window("main").ok());
  // The close only hid the panel and its page is still loaded, so this toggle shows it at once
  // without waiting for a load.
  orbalune::toggle_quick_add(*app_);
  // Losing the focus hides the panel alone; main stays visible, and its event does not touch the
  // panel either.
  headless_->set_focus_state("main", false);
  EXPECT_TRUE(visible("main"));
  EXPECT_TRUE(visible("quick-add"));
  headless_->set_focus_state("quick-add", false);
  EXPECT_FALSE(visible("quick-add"));
}

TEST_F(ActivationTest, ADeepLinkEventShowsTheMainWindowOnlyForAListOfValidUrls) {
  start();
  ASSERT_TRUE(setup().ok());
  const std::vector<std::pair<Json, bool>> cases{
      {Json::array({"orbalune://auth/callback?token=x"}), true},
      {Json::array({"orbalune://auth/callback?token=x", "https://example.com/a"}), true},
      {Json::array({"orbalune://auth/callback?token=x", "not a url"}), false},
      {Json::array({"orbalune:"}), false},
      {Json::array({"1http://x"}), false},
      {Json::array({42}), false},
      {Json::array({Json::array({"orbalune://x"})}), false},
      {Json("orbalune://auth/callback?token=x"), false},
      {Json{{"url", "orbalune://x"}}, false},
      {Json(), false},
  };
  for (const auto& [payload, shows] : cases) {
    SCOPED_TRACE(payload.dump());
    hide_main();
    // Sent as an event and not by calling handle_open_url, so the listener's registration is
    // tested too.
    app_->emit("deep-link://new-url", payload);
    EXPECT_EQ(visible("main"), shows);
  }
}

TEST_F(ActivationTest, OnlyAPressOfExactlyTheRegisteredShortcutTogglesQuickAdd) {
  start();
  set_up_loaded();
  const shell::Shortcut registered = orbalune::quick_add_shortcut();

  // Through the grab, as the desktop delivers it.
  ASSERT_TRUE(desktop_->press(registered, ShortcutState::Pressed));
  EXPECT_TRUE(visible("quick-add"));
  // The release must change nothing; otherwise the panel would be gone as soon as the keys were
  // let go.
  ASSERT_TRUE(desktop_->press(registered, ShortcutState::Released));
  EXPECT_TRUE(visible("quick-add"));
  ASSERT_TRUE(desktop_->press(registered, ShortcutState::Pressed));
  EXPECT_FALSE(visible("quick-add"));

  // Each variant differs from the registered shortcut in a single field, so each tests one
  // comparison. The panel is hidden at this point, so a wrong match would show it.
  shell::Shortcut other_id = registered;
  other_id.id += 1;
  shell::Shortcut other_key = registered;
  other_key.key = 'k';
  for (const auto& pressed : {other_id, other_key}) {
    orbalune::handle_quick_add_shortcut(*app_, registered, pressed, ShortcutState::Pressed);
    EXPECT_FALSE(visible("quick-add"));
  }
}

// Shown before its page exists, the panel would never hear the focus again once hidden and shown.
TEST_F(ActivationTest, ToggleMakesAMissingQuickAddWindowAndShowsItOnceItsPageHasLoaded) {
  // Setup is left out on purpose: the toggle has to make the window itself.
  start();
  ASSERT_EQ(headless_->window("quick-add"), nullptr);
  orbalune::toggle_quick_add(*app_);
  ASSERT_NE(headless_->window("quick-add"), nullptr);
  // The window exists, but its page has not loaded, so the toggle has only noted the request in
  // show_when_loaded.
  EXPECT_FALSE(visible("quick-add"));
  // The load event consumes the noted request and shows the panel.
  headless_->finish_load("quick-add");
  EXPECT_TRUE(visible("quick-add"));
  EXPECT_TRUE(app_->window_state("quick-add")->focused);
  orbalune::toggle_quick_add(*app_);
  EXPECT_FALSE(visible("quick-add"));

  // Pressed twice while the page loads again, the panel stays hidden; once more, it shows on load.
  headless_->reset_page("quick-add");
  // With page_loaded cleared by the reset, these two calls take show_when_loaded to true and back
  // to false.
  orbalune::toggle_quick_add(*app_);
  orbalune::toggle_quick_add(*app_);
  headless_->finish_load("quick-add");
  EXPECT_FALSE(visible("quick-add"));
  headless_->reset_page("quick-add");
  orbalune::toggle_quick_add(*app_);
  EXPECT_FALSE(visible("quick-add"));
  headless_->finish_load("quick-add");
  EXPECT_TRUE(visible("quick-add"));
  // Shown while its page loads again, a press hides it, and the load does not bring it back.
  headless_->reset_page("quick-add");
  // The panel is visible, so the toggle hides it and also clears any waiting request, leaving the
  // load nothing to act on.
  orbalune::toggle_quick_add(*app_);
  headless_->finish_load("quick-add");
  EXPECT_FALSE(visible("quick-add"));
}

TEST_F(ActivationTest, APageResetRollsBackWhatThePageLeftOpenBeforeAnotherWindowWrites) {
  start();
  ASSERT_TRUE(setup().ok());
  ASSERT_TRUE(app_->create_window(window("note-1")).ok());
  // A failed assertion in here leaves only the lambda; the test goes on after it.
  auto ok = [&](const Json& reply) { ASSERT_TRUE(reply.at("ok").get<bool>()) << reply.dump(); };
  // The label selects the window whose connection runs the statement, which is how one test plays
  // two windows.
  auto exec = [&](const std::string& sql, const std::string& label) {
    return call("db_exec", {{"sql", sql}, {"params", Json::array()}}, label);
  };
  // Committed on its own before the transaction begins, so the table outlives the rollback.
  ok(exec("CREATE TABLE t (v INTEGER)", "main"));
  // In SQLite, IMMEDIATE takes the write lock at once and not at the first write.
  ok(exec("BEGIN IMMEDIATE", "main"));
  ok(exec("INSERT INTO t VALUES (1)", "main"));

  // Stands for a reload in mid-transaction: the handler marks main's connection and has a worker
  // acquire it, which rolls the transaction back.
  headless_->reset_page("main");
  // Without the rollback this would wait out the busy timeout on main's write lock.
  const auto started = std::chrono::steady_clock::now();
  ok(call("db_transaction", {{"statements", Json::array({Json::array({"INSERT INTO t VALUES (2)", Json::array()})})}},
          "note-1"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  Json rows = call("db_query", {{"sql", "SELECT v FROM t"}, {"params", Json::array()}}, "main");
  // Only the 2 written from note-1 is left; the 1 from main's open transaction went with the
  // rollback.
  EXPECT_EQ(rows, (Json{{"ok", true}, {"value", Json::array({Json{{"v", 2}}})}}));

  // A reset of a window without a connection opens nothing.
  headless_->reset_page("quick-add");
  EXPECT_TRUE(call("db_query", {{"sql", "SELECT 1 AS one"}, {"params", Json::array()}}, "main").at("ok").get<bool>());
}


TEST_F(ActivationTest, ACommandOfAPageThatWentDoesNotRunInTheNextPagesTransaction) {
  start();
  ASSERT_TRUE(setup().ok());
  auto ok = [&](const Json& reply) { ASSERT_TRUE(reply.at("ok").get<bool>()) << reply.dump(); };
  auto exec = [&](const std::string& sql) { return call("db_exec", {{"sql", sql}, {"params", Json::array()}}, "main"); };
  ok(exec("CREATE TABLE t (v INTEGER)"));
  ok(exec("BEGIN IMMEDIATE"));
  ok(exec("INSERT INTO t VALUES (1)"));

  // The old page's COMMIT, received before the reload and run by a worker only after it.
  std::promise<std::string> reply;
  // The first function catches the reply for the test to read, and the second runs the responder's
  // tasks at once on the calling thread.
  shell::Responder responder([&](std::string json) { reply.set_value(std::move(json)); },
                             [](std::function<void()> task) { task(); });
  // Built by hand, because call() would run it at once; here it has to be held back until after
  // the reload.
  shell::Invoke stale{"db_exec", {{"sql", "COMMIT"}, {"params", Json::array()}}, "main", responder, 0};
  ASSERT_TRUE(app_->is_current_page(stale));
  headless_->reset_page("main");
  EXPECT_FALSE(app_->is_current_page(stale));

  // SQLite refuses a BEGIN inside an open transaction, so this success also shows that the old
  // page's transaction is gone.
  ok(exec("BEGIN IMMEDIATE"));
  ok(exec("INSERT INTO t VALUES (2)"));
  // Called directly, as a worker would run a command it had received earlier, so db_exec itself
  // has to notice that the page has changed.
  orbalune::db_exec(*app_, stale);
  EXPECT_EQ(rejection(Json::parse(reply.get_future().get())), "the page that sent this command is no longer loaded");
  // Left to run, the stale COMMIT ended this page's transaction, and this one failed.
  ok(exec("COMMIT"));
  // The 1 was rolled back with the old page and the 2 was committed by the new one.
  EXPECT_EQ(call("db_query", {{"sql", "SELECT v FROM t"}, {"params", Json::array()}}, "main"),
            (Json{{"ok", true}, {"value", Json::array({Json{{"v", 2}}})}}));

  // A closed window's queued commands end the same way.
  ASSERT_TRUE(app_->create_window(window("note-1")).ok());
  // Only asked about and never run: the shared responder's promise already holds a value, and
  // setting it again would throw.
  shell::Invoke closed{"db_query", {{"sql", "SELECT 1 AS one"}, {"params", Json::array()}}, "note-1", responder, 0};
  headless_->close_window("note-1");
  EXPECT_FALSE(app_->is_current_page(closed));
}

}  // namespace
