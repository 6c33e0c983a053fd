#pragma once
// The program's app, built the way the program builds it, on the headless backend: the base of
// the tests that drive commands through the real router.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "lib/run.hpp"
#include "shell/headless.hpp"
#include "test_context.hpp"

namespace testing_support {

inline std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

class HeadlessAppTest : public ::testing::Test {
 protected:
  void start_app(std::initializer_list<const char*> windows) {
    auto backend = std::make_unique<shell::HeadlessBackend>();
    headless_ = backend.get();
    auto built = orbalune::build_app(make_context(store_, {{"/index.html", "<entry>"}}), std::move(backend));
    ASSERT_TRUE(built.ok()) << built.error();
    app_.emplace(std::move(built.value()));
    for (const char* label : windows) ASSERT_TRUE(app_->create_window(window(label)).ok());
  }

  static shell::WindowConfig window(const std::string& label) {
    shell::WindowConfig config;
    config.label = label;
    return config;
  }

  shell::Json call(const std::string& command, const shell::Json& args, const std::string& label = "main") {
    return headless_->call(label, command, args);
  }

  static std::string rejection(const shell::Json& reply) {
    return reply.at("ok").get<bool>() ? std::string("<resolved>") : reply.at("error").get<std::string>();
  }

  AssetStore store_;
  shell::HeadlessBackend* headless_ = nullptr;
  std::optional<shell::App> app_;
};

}  // namespace testing_support
