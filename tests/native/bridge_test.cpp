/*
 * Exercises the path from a page's call to native code and back: command routing, argument errors,
 * the permission check, events and replies from workers. The BridgeTest cases send calls through a
 * headless app whose main window is already open, with a data directory of their own. The
 * remaining tests need no app: two pin down how a worker pool ends and becomes idle, and one how a
 * font name is written into a style sheet.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "headless_app.hpp"
#include "lib/share_usage.hpp"
#include "release_app.hpp"
#include "shell/worker_pool.hpp"
#include "ui_font_sheet.hpp"

namespace {

namespace fs = std::filesystem;

// Starts the app with its main window but does not run setup, so there is no database state behind
// the commands.
class BridgeTest : public testing_support::HeadlessAppTest {
 protected:
  void SetUp() override {
    data_home_ = fs::temp_directory_path() /
                 ("bridge-test-" + std::to_string(getpid()) + "-" + testing_support::test_name());
    fs::remove_all(data_home_);
    fs::create_directories(data_home_);
    // Has to come before start_app, so that the app never sees the user's real data directory.
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    start_app({"main"});
  }

  void TearDown() override {
    // Released before the directory is removed, while the files it may still use exist.
    testing_support::release_app(app_);
    fs::remove_all(data_home_);
  }

  // SetUp does not create this one; tests that expect the marker to be written make it first.
  fs::path data_dir() const { return data_home_ / "ai.kestrava.orbalune"; }

  fs::path data_home_;
};

TEST_F(BridgeTest, RoutesExactlyTheEightApplicationCommands) {
  for (const char* name : {"db_query", "db_exec", "db_transaction", "keychain_get", "keychain_set", "keychain_delete",
                           "open_note_window", "set_share_usage"}) {
    std::string error = rejection(call(name, {{"isSharing", true}}));
    // Any reply other than the not-found text will do: it shows that the name reached a handler,
    // even if that handler then refused the arguments.
    EXPECT_NE(error, std::string("Command ") + name + " not found");
  }
  // Names must match exactly, so a change of case, a blank at either end, a mere prefix and the
  // empty name are all unknown.
  for (const char* name : {"DB_QUERY", "db_query ", "Set_share_usage", " keychain_get", "db", ""}) {
    EXPECT_EQ(rejection(call(name, shell::Json::object())), std::string("Command ") + name + " not found");
  }
}

TEST_F(BridgeTest, ArgumentErrorsUseTheBridgeTexts) {
  EXPECT_EQ(rejection(call("set_share_usage", shell::Json::object())),
            "command set_share_usage missing required key isSharing");
  // Checked in pieces: the argument, the command and the JSON library's reason must appear, while
  // the words between them may change.
  std::string invalid = rejection(call("set_share_usage", {{"isSharing", "yes"}}));
  EXPECT_NE(invalid.find("`isSharing`"), std::string::npos) << invalid;
  EXPECT_NE(invalid.find("`set_share_usage`"), std::string::npos) << invalid;
  EXPECT_NE(invalid.find("type must be boolean"), std::string::npos) << invalid;
}

TEST_F(BridgeTest, ShareUsageWritesTheMarkerAfterTheFlag) {
  fs::create_directories(data_dir());
  fs::path marker = data_dir() / "share-usage-off";

  EXPECT_EQ(call("set_share_usage", {{"isSharing", false}}), (shell::Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_FALSE(orbalune::SHARE_USAGE.load());
  EXPECT_TRUE(fs::is_regular_file(marker));

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next call.
  std::ofstream(marker) << "left over";
  EXPECT_TRUE(call("set_share_usage", {{"isSharing", false}}).at("ok").get<bool>());
  // Switching off again empties a marker that already has content.
  EXPECT_EQ(fs::file_size(marker), 0u);

  EXPECT_TRUE(call("set_share_usage", {{"isSharing", true}}).at("ok").get<bool>());
  EXPECT_TRUE(orbalune::SHARE_USAGE.load());
  EXPECT_FALSE(fs::exists(marker));
  // The marker is already gone, and removing it a second time still counts as success.
  EXPECT_TRUE(call("set_share_usage", {{"isSharing", true}}).at("ok").get<bool>());
}

TEST_F(BridgeTest, ShareUsageReportsAnUnwritableMarkerButKeepsTheNewFlag) {
  // A non-empty directory in the marker's place can be neither truncated nor removed, even by
  // root, which ignores read-only permissions.
  fs::create_directories(data_dir() / "share-usage-off" / "child");
  // The flag is a global that outlives each test, so it is set here to make the change to false
  // below a real one.
  orbalune::SHARE_USAGE.store(true);
  std::string off_error = rejection(call("set_share_usage", {{"isSharing", false}}));
  EXPECT_NE(off_error.find("Is a directory"), std::string::npos) << off_error;
  // The call was rejected, yet the flag changed: it is stored before the marker is touched and is
  // not put back.
  EXPECT_FALSE(orbalune::SHARE_USAGE.load());

  std::string on_error = rejection(call("set_share_usage", {{"isSharing", true}}));
  EXPECT_NE(on_error.find("not empty"), std::string::npos) << on_error;
  EXPECT_TRUE(orbalune::SHARE_USAGE.load());
}

TEST_F(BridgeTest, PluginCallsAreCheckedAgainstThePermissionTable) {
  EXPECT_EQ(call("plugin:app|version", shell::Json::object()), (shell::Json{{"ok", true}, {"value", "0.1.0"}}));
  // A known plugin with a command that was not granted gets the permission text; an unknown plugin
  // gets a text of its own.
  EXPECT_EQ(rejection(call("plugin:window|set_size", shell::Json::object())),
            "Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(rejection(call("plugin:nosuch|thing", shell::Json::object())), "plugin nosuch not found");
  EXPECT_EQ(rejection(call("plugin:global-shortcut|register", shell::Json::object())),
            "Command plugin:global-shortcut|register not allowed by ACL");

  ASSERT_TRUE(app_->create_window(window("note-42")).ok());
  // The last argument names the calling window, and with no label in the arguments that window is
  // the one hidden.
  EXPECT_TRUE(call("plugin:window|hide", shell::Json::object(), "note-42").at("ok").get<bool>());
  EXPECT_FALSE(app_->window_state("note-42")->visible);

  // Outside the granted labels no shell command runs, yet the application's own still do.
  ASSERT_TRUE(app_->create_window(window("stranger")).ok());
  EXPECT_EQ(rejection(call("plugin:app|version", shell::Json::object(), "stranger")),
            "Command plugin:app|version not allowed by ACL");
  fs::create_directories(data_dir());
  EXPECT_TRUE(call("set_share_usage", {{"isSharing", true}}, "stranger").at("ok").get<bool>());
}

TEST_F(BridgeTest, PagesOffTheAppOriginOrWithoutTheTokenCallNothing) {
  // With the directory in place the command would succeed if it got through, so the rejection can
  // come only from the check.
  fs::create_directories(data_dir());
  // In turn: another origin, the app's address placed behind https, a host that merely begins like
  // the app's, and no address.
  for (const char* uri : {"http://127.0.0.1:9999/", "https://app://localhost/", "app://localhost.evil/", ""}) {
    auto reply = headless_->call("main", "set_share_usage", {{"isSharing", true}}, std::string(uri));
    EXPECT_EQ(rejection(reply), "Command set_share_usage not allowed by ACL") << uri;
  }
  // The address is left at its default here, so the token is the only thing wrong.
  auto forged = headless_->call("main", "plugin:app|version", shell::Json::object(), std::nullopt, "00");
  EXPECT_EQ(rejection(forged), "Command plugin:app|version not allowed by ACL");
}

TEST_F(BridgeTest, EventsReachListeningPagesAsData) {
  ASSERT_TRUE(app_->create_window(window("note-1")).ok());
  std::vector<shell::Json> native;
  app_->listen("orbalune://db-changed", [&](const shell::Json& payload) { native.push_back(payload); });
  ASSERT_TRUE(call("plugin:event|listen", {{"event", "orbalune://db-changed"}}, "note-1").at("ok").get<bool>());

  // The text would close a string literal and run a call if it were pasted into script unescaped;
  // it has to arrive as plain data.
  shell::Json payload{{"origin", "abc"}, {"tables", {"tasks"}}, {"text", "\"); alert(1); ("}};
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "orbalune://db-changed"}, {"payload", payload}}).at("ok").get<bool>());
  // A reference and not a copy, so the last check also sees anything delivered later.
  auto& delivered = headless_->window("note-1")->events;
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "orbalune://db-changed");
  EXPECT_EQ(shell::Json::parse(delivered[0].second), payload);
  // Sending an event does not subscribe the sender.
  EXPECT_TRUE(headless_->window("main")->events.empty());
  EXPECT_EQ(native, std::vector<shell::Json>{payload});

  ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "orbalune://db-changed"}}, "note-1").at("ok").get<bool>());
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "orbalune://db-changed"}, {"payload", 1}}).at("ok").get<bool>());
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(BridgeTest, AsyncCommandsReplyFromTheWorkerPoolWhileTheMainThreadRuns) {
  // No set-up ran here, so the database command answers from its worker without state.
  std::string error = rejection(call("db_query", {{"sql", "select 1"}, {"params", shell::Json::array()}}));
  EXPECT_EQ(error, shell::state_missing_text("db_query", "database"));
}

}  // namespace

TEST(WorkerPool, ATaskHoldingTheLastReferenceCanEndThePool) {
  // The pool's owner may be released by one of its own tasks; that must not join a thread with
  // itself (which aborts the process).
  for (int round = 0; round < 20; ++round) {
    // The rounds are repeated because timing decides which of the two resets drops the last
    // reference; the interesting case is the one where the task does.
    auto pool = std::make_shared<shell::WorkerPool>(8);
    std::promise<void> done;
    auto finished = done.get_future();
    pool->submit([pool, &done]() mutable {
      // Dropped inside the task and before the signal, so the pool may end on one of its own
      // threads.
      pool.reset();
      done.set_value();
    });
    pool.reset();
    finished.wait();
  }
}

TEST(WorkerPool, WaitingForIdleCoversQueuedAndRunningTasksAndTheirCaptures) {
  // Two threads for four tasks: two block while running and two stay queued, so both kinds are
  // covered.
  shell::WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto capture = std::make_shared<int>(0);
  std::weak_ptr<int> watched = capture;
  for (int i = 0; i < 4; ++i) pool.submit([released, capture] { released.wait(); });
  // From here on only the tasks' copies keep the value alive, which lets the weak pointer show
  // when the last one goes.
  capture.reset();
  // The tasks are still blocked, so the wait has to give up after its 20 milliseconds.
  EXPECT_FALSE(pool.wait_idle(std::chrono::milliseconds(20)));
  EXPECT_FALSE(watched.expired());
  release.set_value();
  ASSERT_TRUE(pool.wait_idle(std::chrono::seconds(10)));
  // The captures go before the pool counts as idle: they may own what the waiter ends next.
  EXPECT_TRUE(watched.expired());
  // An idle pool answers at once, even with no time to wait.
  EXPECT_TRUE(pool.wait_idle(std::chrono::milliseconds(0)));
}

TEST(UiFontSheet, TheFamilyStaysOneCssString) {
  // Control characters become hex escapes closed by a blank. Without it, the newline in
  // "Line\nBreak" would give \0aBreak, where CSS reads the B as another hex digit.
  const struct {
    std::string family;
    std::string value;
  } cases[] = {
      {"DejaVu Sans", R"x("DejaVu Sans")x"},
      // A quote or backslash in a name must not end the string and start rules of its own.
      {R"x(A"; } body { color: red; } :root { x: "B\C)x", R"x("A\"; } body { color: red; } :root { x: \"B\\C")x"},
      {"Line\nBreak\x7f", R"x("Line\0a Break\7f ")x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::ui_font_style_sheet(c.family), ":root { --webshell-ui-font: " + c.value + "; }") << c.family;
}
