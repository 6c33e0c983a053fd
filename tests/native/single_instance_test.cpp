// Single instance and deep links over a real Unix socket: a second app built against the same
// runtime and data directories hands its launch to the first and ends; the first shows what it
// received and emits the URLs of its own scheme.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>

#include "release_app.hpp"
#include "shell/data_dir.hpp"
#include "shell/headless.hpp"
#include "shell/plugins.hpp"
#include "test_context.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

struct Received {
  std::vector<std::vector<std::string>> args;
  std::vector<std::string> cwds;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = fs::temp_directory_path() / ("single-instance-" + std::to_string(getpid()));
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (runtime_ / "data").c_str(), 1);
  }
  void TearDown() override {
    testing_support::release_app(app_);
    fs::remove_all(runtime_);
  }

  // An app with the single-instance and deep-link plugins, launched with `args`.
  shell::Result<shell::App> build(std::vector<std::string> args, shell::HeadlessBackend** backend_out = nullptr) {
    auto backend = std::make_unique<shell::HeadlessBackend>();
    backend->desktop_fake().shared_runtime_dir = runtime_;
    backend->desktop_fake().arguments = std::move(args);
    backend->desktop_fake().working_dir = "/srv/launch-dir";
    if (backend_out) *backend_out = backend.get();
    auto context = testing_support::make_context(store_, {{"/index.html", "x"}});
    context.plugin_settings = Json{{"deep-link", {{"desktop", {{"schemes", {"orbalune"}}}}}}};
    context.permissions.push_back({"plugin:deep-link|get_current", {{{"main"}, std::nullopt}}});
    std::sort(context.permissions.begin(), context.permissions.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    shell::AppBuilder builder;
    builder.plugin(shell::make_single_instance_plugin([received = received_](shell::App&, std::vector<std::string> args,
                                                                              std::string cwd) {
      received->args.push_back(std::move(args));
      received->cwds.push_back(std::move(cwd));
    }));
    builder.plugin(shell::make_deep_link_plugin());
    return builder.build(std::move(context), std::move(backend));
  }

  void start_first(std::vector<std::string> args = {}) {
    auto built = build(std::move(args), &first_);
    ASSERT_TRUE(built.ok()) << built.error();
    app_.emplace(std::move(built.value()));
    shell::WindowConfig main;
    main.label = "main";
    ASSERT_TRUE(app_->create_window(main).ok());
    ASSERT_TRUE(first_->call("main", "plugin:event|listen", {{"event", "deep-link://new-url"}}).at("ok").get<bool>());
  }

  fs::path socket_path() const {
    for (const auto& entry : fs::directory_iterator(runtime_))
      if (entry.path().extension() == ".sock") return entry.path();
    return {};
  }

  int connect_to_first() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  fs::path runtime_;
  testing_support::AssetStore store_;
  std::shared_ptr<Received> received_ = std::make_shared<Received>();
  shell::HeadlessBackend* first_ = nullptr;
  std::optional<shell::App> app_;
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverItsArgumentsAndEnds) {
  start_first();
  ASSERT_FALSE(socket_path().empty());
  struct stat info{};
  ASSERT_EQ(::stat(socket_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is private to its user";

  EXPECT_EXIT(
      {
        auto second = build({"orbalune://auth/callback?token=x", "--verbose", "https://example.com/"});
        std::fprintf(stderr, "the second launch kept running: %s\n", second.ok() ? "built" : second.error().c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");

  ASSERT_TRUE(first_->pump([&] { return !received_->args.empty(); }));
  EXPECT_EQ(received_->args.front(),
            (std::vector<std::string>{"orbalune://auth/callback?token=x", "--verbose", "https://example.com/"}));
  EXPECT_EQ(received_->cwds.front(), "/srv/launch-dir");
  // Only the URL of the app's own scheme reaches the pages.
  const auto& events = first_->window("main")->events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events.front().first, "deep-link://new-url");
  EXPECT_EQ(Json::parse(events.front().second), Json::array({"orbalune://auth/callback?token=x"}));
}

TEST_F(SingleInstanceTest, ALaunchWithoutOwnUrlsEmitsNothingButStillHandsOver) {
  start_first();
  EXPECT_EXIT({ (void)build({"--flag", "mailto:a@b.c"}); std::_Exit(3); }, ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(first_->pump([&] { return !received_->args.empty(); }));
  first_->pump([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(first_->window("main")->events.empty());
}

TEST_F(SingleInstanceTest, GetCurrentAnswersTheUrlsOfThisLaunchOrNull) {
  start_first({"ORBALUNE://auth/callback?token=y", "other://x", "--x"});
  EXPECT_EQ(first_->call("main", "plugin:deep-link|get_current", Json::object()).at("value"),
            Json::array({"ORBALUNE://auth/callback?token=y"}));
  EXPECT_EQ(first_->desktop_fake().registered_schemes, std::vector<std::string>{"orbalune"});
  testing_support::release_app(app_);
  start_first();
  EXPECT_EQ(first_->call("main", "plugin:deep-link|get_current", Json::object()).at("value"), nullptr);
}

TEST_F(SingleInstanceTest, AMalformedOrEmptyHandOverIsIgnoredAndTheListenerKeepsServing) {
  start_first();
  for (const std::string garbage : {"not json", "{\"args\": [1], \"cwd\": \"/\"}", "{\"args\": []}", ""}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbage.size()));
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    EXPECT_EQ(::recv(fd, &ack, 1, 0), 0) << "no acknowledgement for " << garbage;
    ::close(fd);
  }
  EXPECT_EXIT({ (void)build({"orbalune://x"}); std::_Exit(3); }, ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(first_->pump([&] { return !received_->args.empty(); }));
  EXPECT_EQ(received_->args.size(), 1u);
}

TEST_F(SingleInstanceTest, ATricklingClientNeitherBlocksASecondLaunchNorHoldsOnForever) {
  start_first();
  // A client that never finishes its message, one byte at a time, well inside any read timeout.
  int trickling = connect_to_first();
  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    for (int i = 0; i < 100 && !stop; ++i) {
      if (::send(trickling, "{", 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  EXPECT_EXIT({ (void)build({"orbalune://auth/callback?token=z"}); std::_Exit(3); }, ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(first_->pump([&] { return !received_->args.empty(); }));
  EXPECT_EQ(received_->args.front(), std::vector<std::string>{"orbalune://auth/callback?token=z"});

  // Its deadline ends it: the listener closes the connection without an acknowledgement (a reset
  // when a byte of it was still unread).
  timeval timeout{5, 0};
  setsockopt(trickling, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char ack = 0;
  ssize_t got = ::recv(trickling, &ack, 1, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << std::strerror(errno);
  stop = true;
  trickler.join();
  ::close(trickling);
}

TEST_F(SingleInstanceTest, WithoutASessionRuntimeFolderTheSocketGoesUnderTheUsersOwnCache) {
  // The old shared fallback, made first by someone else: it must not keep the program from starting.
  const fs::path shared_tmp = runtime_ / "tmp";
  const fs::path taken = shared_tmp / ("webshell-" + std::to_string(::getuid()));
  fs::create_directories(taken);
  fs::permissions(taken, fs::perms::all);
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  }
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  std::optional<std::string> restore = saved_runtime ? std::optional<std::string>(saved_runtime) : std::nullopt;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", shared_tmp.c_str(), 1);
  setenv("XDG_CACHE_HOME", (runtime_ / "cache").c_str(), 1);

  auto dir = shell::user_runtime_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir.value(), runtime_ / "cache" / "webshell-runtime");
  struct stat info{};
  ASSERT_EQ(::stat(dir.value().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());

  // A folder at that place that others may enter, or another user's, is refused, not used.
  fs::permissions(dir.value(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  auto loose = shell::user_runtime_dir();
  ASSERT_FALSE(loose.ok());
  EXPECT_NE(loose.error().find("is not a private folder of this user"), std::string::npos) << loose.error();
  if (::getuid() == 0) {
    fs::permissions(dir.value(), fs::perms::owner_all);
    ASSERT_EQ(::chown(dir.value().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(shell::user_runtime_dir().ok());
  }

  unsetenv("TMPDIR");
  unsetenv("XDG_CACHE_HOME");
  if (restore) setenv("XDG_RUNTIME_DIR", restore->c_str(), 1);
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplacedButAnythingElseAtItsPathIsLeftAlone) {
  start_first();
  const fs::path path = socket_path();
  testing_support::release_app(app_);
  EXPECT_FALSE(fs::exists(path)) << "a stopped instance removes its socket";

  // A socket file nobody listens on, as a crashed instance leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  start_first();
  testing_support::release_app(app_);

  std::ofstream(path) << "someone's file";
  auto blocked = build({});
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("single-instance socket path is taken by something else"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(path));
}

}  // namespace
