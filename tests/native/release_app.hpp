#pragma once
// Ends a test's app on the test's thread. Without the wait, a worker whose task still held a
// handle could end the app (closing its database, removing its files) while the test cleans up.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "shell/app.hpp"

namespace testing_support {

inline void release_app(std::optional<shell::App>& app) {
  if (!app) return;
  EXPECT_TRUE(app->wait_for_tasks(std::chrono::seconds(30))) << "a worker task was still running";
  app.reset();
}

}  // namespace testing_support
