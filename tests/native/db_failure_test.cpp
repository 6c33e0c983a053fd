// A database that refuses writes (full, or read-only) answers the page with the engine's text,
// and the window's connection keeps working afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "db/database.hpp"
#include "headless_app.hpp"
#include "release_app.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

class DbFailureTest : public testing_support::HeadlessAppTest {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("db-failure-" + std::to_string(getpid()) + "-" + testing_support::test_name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    start_app({"main"});
    if (HasFatalFailure()) return;
    orbalune::register_database_state(*app_, dir_);
  }
  void TearDown() override {
    testing_support::release_app(app_);
    fs::remove_all(dir_);
  }
  Json exec(const std::string& sql, const Json& params = Json::array()) {
    return call("db_exec", {{"sql", sql}, {"params", params}});
  }
  fs::path dir_;
};

TEST_F(DbFailureTest, RefusedWritesReachThePageAsTheEngineTextAndTheConnectionStaysUsable) {
  ASSERT_EQ(exec("CREATE TABLE t (v BLOB)"), (Json{{"ok", true}, {"value", nullptr}}));
  struct Case {
    const char* refuse;
    const char* restore;
    std::string error;
  };
  // As root the file's mode cannot make it read-only, so the engine is asked to refuse instead.
  const std::vector<Case> cases{
      {"PRAGMA max_page_count = 2", "PRAGMA max_page_count = 1073741823", "database or disk is full"},
      {"PRAGMA query_only = 1", "PRAGMA query_only = 0", "attempt to write a readonly database"},
  };
  const std::string big(64 * 1024, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refuse);
    ASSERT_TRUE(call("db_query", {{"sql", c.refuse}, {"params", Json::array()}}).at("ok").get<bool>());
    EXPECT_EQ(exec("INSERT INTO t VALUES (?)", Json::array({big})), (Json{{"ok", false}, {"error", c.error}}));
    // A failed transaction's statement leaves nothing open behind it either.
    EXPECT_EQ(call("db_transaction",
                   {{"statements", Json::array({Json::array({"INSERT INTO t VALUES (?)", Json::array({big})})})}}),
              (Json{{"ok", false}, {"error", c.error}}));
    ASSERT_TRUE(call("db_query", {{"sql", c.restore}, {"params", Json::array()}}).at("ok").get<bool>());
    EXPECT_EQ(exec("INSERT INTO t VALUES (?)", Json::array({"small"})), (Json{{"ok", true}, {"value", nullptr}}));
  }
  EXPECT_EQ(call("db_query", {{"sql", "SELECT count(*) AS n FROM t"}, {"params", Json::array()}}),
            (Json{{"ok", true}, {"value", Json::array({Json{{"n", 2}}})}}));
}

}  // namespace
