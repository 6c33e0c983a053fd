// The compiled permission table as the program ships it, checked through the real bridge on the
// headless backend, and the opener's scope against hostile addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "generated_context.hpp"
#include "plugins/registered_plugin.hpp"
#include "release_app.hpp"
#include "shell/headless.hpp"
#include "shell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

const std::vector<std::string> kAppWindows{"main", "note-*", "quick-add"};

// Release builds leave the local development service out of the opener's scope.
#ifdef ORBALUNE_RELEASE
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif
const std::string kLocalSignIn = "http://127.0.0.1:3010/auth/oauth/github/start?client=desktop";

TEST(PermissionTable, HoldsEveryKeyWithTheAppWindowsGrant) {
  shell::AppContext context = generated_context();
  ASSERT_EQ(context.permissions.size(), 128u);
  std::map<std::string, int> per_group;
  for (const auto& entry : context.permissions) {
    std::string group = entry.key.substr(0, entry.key.find('|') + 1);
    ++per_group[group];
    bool event_set = group == "plugin:event|";
    EXPECT_EQ(entry.grants.size(), event_set ? 2u : 1u) << entry.key;
    for (const auto& grant : entry.grants) {
      EXPECT_EQ(grant.windows, kAppWindows) << entry.key;
      EXPECT_EQ(grant.scope, entry.key == "plugin:opener|open_url" ? std::optional<std::string>("opener") : std::nullopt)
          << entry.key;
    }
  }
  const std::map<std::string, int> expected{
      {"plugin:app|", 8},       {"plugin:event|", 4},     {"plugin:image|", 5},         {"plugin:menu|", 22},
      {"plugin:path|", 9},      {"plugin:resources|", 1}, {"plugin:tray|", 16},         {"plugin:webview|", 4},
      {"plugin:window|", 33},   {"plugin:autostart|", 3}, {"plugin:deep-link|", 1},     {"plugin:notification|", 17},
      {"plugin:opener|", 1},    {"plugin:updater|", 4},
  };
  EXPECT_EQ(per_group, expected);
  Json scope{"https://api.orbalune.app/auth/oauth/*", "https://orbalune.app/*"};
  if (!kReleaseBuild) scope.push_back("http://127.0.0.1:3010/auth/oauth/*");
  EXPECT_EQ(context.permission_scopes["opener"]["allow"], scope);
}

// The app's plugins that the table names; deep link and global shortcut only hold their names
// here, since what matters is whether the check lets a call through.
class PermissionBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("permissions-test-" + std::to_string(getpid()));
    fs::remove_all(home_);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    auto backend = std::make_unique<shell::HeadlessBackend>();
    headless_ = backend.get();
    shell::AppBuilder builder;
    builder.plugin(std::make_unique<shell::RegisteredPlugin>("deep-link"))
        .plugin(shell::make_notification_plugin())
        .plugin(shell::make_opener_plugin([this](const std::string& url) -> shell::Result<void> {
          opened_.push_back(url);
          return {};
        }))
        .plugin(shell::make_updater_plugin())
        .plugin(shell::make_autostart_plugin("Orbalune"))
        .plugin(std::make_unique<shell::RegisteredPlugin>("global-shortcut"));
    auto built = builder.build(generated_context(), std::move(backend));
    ASSERT_TRUE(built.ok()) << built.error();
    app_.emplace(std::move(built.value()));
  }

  void TearDown() override {
    testing_support::release_app(app_);
    fs::remove_all(home_);
  }

  void open_window(const std::string& label) {
    shell::WindowConfig config;
    config.label = label;
    ASSERT_TRUE(app_->create_window(config).ok()) << label;
  }

  static std::string rejection(const Json& reply) {
    return reply.at("ok").get<bool>() ? std::string("<resolved>") : reply.at("error").get<std::string>();
  }

  fs::path home_;
  shell::HeadlessBackend* headless_ = nullptr;
  std::optional<shell::App> app_;
  std::vector<std::string> opened_;
};

TEST_F(PermissionBridgeTest, GrantsFollowTheWindowLabel) {
  const std::vector<std::pair<std::string, bool>> labels{
      {"main", true},      {"note-abc", true},     {"quick-add", true}, {"note-", true},
      {"stranger", false}, {"Main", false},        {"main2", false},    {"quick-add-2", false},
      {"xnote-1", false},  {"settings", false},
  };
  // Granted commands, each harmless to run here.
  const std::vector<std::pair<std::string, Json>> granted{
      {"plugin:app|name", Json::object()},
      {"plugin:app|identifier", Json::object()},
      {"plugin:event|listen", {{"event", "orbalune://db-changed"}}},
      {"plugin:event|emit", {{"event", "test://nobody"}, {"payload", 1}}},
      {"plugin:window|is_visible", Json::object()},
      {"plugin:window|show", Json::object()},
      {"plugin:window|set_focus", Json::object()},
      {"plugin:notification|get_active", Json::object()},
      {"plugin:autostart|is_enabled", Json::object()},
      {"plugin:updater|download", Json::object()},
      {"plugin:opener|open_url", {{"url", "https://elsewhere.example/"}}},
      {"plugin:deep-link|get_current", Json::object()},
      {"plugin:tray|new", Json::object()},
  };
  // Never granted, from any window.
  const std::vector<std::string> refused{
      "plugin:window|set_size",       "plugin:window|set_always_on_top", "plugin:window|set_position",
      "plugin:window|set_decorations", "plugin:global-shortcut|register", "plugin:global-shortcut|unregister_all",
      "plugin:opener|open_path",      "plugin:opener|reveal_item_in_dir", "plugin:webview|create_webview_window",
  };
  for (const auto& [label, allowed] : labels) {
    open_window(label);
    for (const auto& [command, args] : granted) {
      std::string outcome = rejection(headless_->call(label, command, args));
      std::string acl = "Command " + command + " not allowed by ACL";
      if (allowed) EXPECT_NE(outcome, acl) << label << " " << command;
      else EXPECT_EQ(outcome, acl) << label << " " << command;
    }
    for (const auto& command : refused)
      EXPECT_EQ(rejection(headless_->call(label, command, Json::object())), "Command " + command + " not allowed by ACL")
          << label;
  }
  EXPECT_EQ(headless_->call("note-abc", "plugin:app|name", Json::object()), (Json{{"ok", true}, {"value", "Orbalune"}}));
  EXPECT_TRUE(opened_.empty());
}

TEST_F(PermissionBridgeTest, AForeignPageIsRefusedEveryTableCommand) {
  open_window("main");
  for (const auto& entry : app_->context().permissions)
    for (const char* origin : {"https://orbalune.app/", "http://127.0.0.1:3010/", "app://localhost.evil/"})
      EXPECT_EQ(rejection(headless_->call("main", entry.key, Json::object(), std::string(origin))),
                "Command " + entry.key + " not allowed by ACL")
          << origin;
}

TEST_F(PermissionBridgeTest, TheOpenerOpensOnlyAddressesItsScopeAdmits) {
  open_window("main");
  std::vector<std::string> admitted{
      "https://api.orbalune.app/auth/oauth/google/start?client=desktop",
      "https://orbalune.app/legal/terms",
      "https://orbalune.app",
      "https://ORBALUNE.app/privacy",
      "https://orbalune.app:443/privacy#top",
  };
  std::vector<std::string> hostile{
      "https://api.orbalune.app@evil.example/auth/oauth/google/start",
      "https://evil.example@api.orbalune.app/auth/oauth/google/start",
      "https://user:pass@orbalune.app/",
      "https://api.orbalune.app.evil.example/auth/oauth/google/start",
      "https://evilorbalune.app/",
      "https://sub.orbalune.app/",
      "https://orbalune.app./",
      "https://api.orbalune.app/auth/oauth/../../admin",
      "https://api.orbalune.app/auth/oauth/%2e%2e/%2E%2E/admin",
      "https://api.orbalune.app/auth/oauth/..%2Fadmin",
      "https://api.orbalune.app/auth/oauth/./x",
      "https://api.orbalune.app/auth/oauth",
      "https://api.orbalune.app/auth/other",
      "https://api.orbalune.app/?next=/auth/oauth/x",
      "http://api.orbalune.app/auth/oauth/google/start",
      "https://api.orbalune.app:8443/auth/oauth/google/start",
      "http://127.0.0.1:3011/auth/oauth/google/start",
      "http://localhost:3010/auth/oauth/google/start",
      "https://orbalune.app\\@evil.example/",
      "https://orbalune.app /x",
      "https://orbalune.app/\n",
      "//orbalune.app/",
      "mailto:hello@orbalune.app",
      "tel:+4912345",
      "javascript:alert(1)//https://orbalune.app/",
      "file:///etc/passwd",
      "ftp://orbalune.app/",
      "orbalune://auth/callback?token=x",
      "data:text/html,hi",
      "",
  };
  (kReleaseBuild ? hostile : admitted).push_back(kLocalSignIn);
  for (const auto& url : admitted)
    EXPECT_EQ(headless_->call("main", "plugin:opener|open_url", {{"url", url}}), (Json{{"ok", true}, {"value", nullptr}}))
        << url;
  EXPECT_EQ(opened_, admitted);
  opened_.clear();
  for (const auto& url : hostile)
    EXPECT_EQ(rejection(headless_->call("main", "plugin:opener|open_url", {{"url", url}})), "Not allowed to open url " + url)
        << url;
  EXPECT_EQ(rejection(headless_->call("main", "plugin:opener|open_url",
                                      {{"url", admitted[1]}, {"with", "/bin/sh"}})),
            "Opening with a named program is not available in this build");
  EXPECT_TRUE(opened_.empty());
}

TEST_F(PermissionBridgeTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
  open_window("main");
  fs::path entry = home_ / "config" / "autostart" / "Orbalune.desktop";
  EXPECT_EQ(headless_->call("main", "plugin:autostart|is_enabled", Json::object()), (Json{{"ok", true}, {"value", false}}));
  ASSERT_TRUE(headless_->call("main", "plugin:autostart|enable", Json::object()).at("ok").get<bool>());
  ASSERT_TRUE(fs::is_regular_file(entry));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + self + "\"\n"), std::string::npos) << text;
  EXPECT_EQ(headless_->call("main", "plugin:autostart|is_enabled", Json::object()), (Json{{"ok", true}, {"value", true}}));
  ASSERT_TRUE(headless_->call("main", "plugin:autostart|disable", Json::object()).at("ok").get<bool>());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(headless_->call("main", "plugin:autostart|is_enabled", Json::object()), (Json{{"ok", true}, {"value", false}}));
  EXPECT_TRUE(headless_->call("main", "plugin:autostart|disable", Json::object()).at("ok").get<bool>());
}

}  // namespace

namespace {

TEST_F(PermissionBridgeTest, EmitToReachesOnlyTheNamedWindow) {
  for (const char* label : {"main", "note-1", "note-2"}) {
    open_window(label);
    ASSERT_TRUE(headless_->call(label, "plugin:event|listen", {{"event", "orbalune://ping"}}).at("ok").get<bool>());
  }
  ASSERT_TRUE(headless_->call("main", "plugin:event|emit_to", {{"target", "note-2"}, {"event", "orbalune://ping"}, {"payload", {{"n", 1}}}})
                  .at("ok").get<bool>());
  EXPECT_TRUE(headless_->window("main")->events.empty());
  EXPECT_TRUE(headless_->window("note-1")->events.empty());
  ASSERT_EQ(headless_->window("note-2")->events.size(), 1u);
  EXPECT_EQ(Json::parse(headless_->window("note-2")->events[0].second), (Json{{"n", 1}}));
  ASSERT_TRUE(headless_->call("note-2", "plugin:event|unlisten", {{"event", "orbalune://ping"}}).at("ok").get<bool>());
  ASSERT_TRUE(headless_->call("main", "plugin:event|emit", {{"event", "orbalune://ping"}, {"payload", 2}}).at("ok").get<bool>());
  EXPECT_EQ(headless_->window("main")->events.size(), 1u);
  EXPECT_EQ(headless_->window("note-1")->events.size(), 1u);
  EXPECT_EQ(headless_->window("note-2")->events.size(), 1u);
}

}  // namespace
