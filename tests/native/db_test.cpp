#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "db/base64.hpp"
#include "db/commands.hpp"
#include "db/database.hpp"
#include "db/poison_mutex.hpp"
#include "db/statement.hpp"
#include "headless_app.hpp"
#include "release_app.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

fs::path fresh_directory(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("db-test-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

class DbTest : public testing_support::HeadlessAppTest {
 protected:
  void SetUp() override {
    data_dir_ = fresh_directory(testing_support::test_name());
    start_app({"main", "note-1"});
    if (HasFatalFailure()) return;
    orbalune::register_database_state(*app_, data_dir_);
  }

  void TearDown() override {
    testing_support::release_app(app_);
    fs::remove_all(data_dir_);
  }

  Json query(const std::string& sql, const Json& params = Json::array(), const std::string& label = "main") {
    return call("db_query", {{"sql", sql}, {"params", params}}, label);
  }
  Json exec(const std::string& sql, const Json& params = Json::array(), const std::string& label = "main") {
    return call("db_exec", {{"sql", sql}, {"params", params}}, label);
  }
  Json rows(const std::string& sql, const Json& params = Json::array(), const std::string& label = "main") {
    Json reply = query(sql, params, label);
    EXPECT_TRUE(reply.at("ok").get<bool>()) << sql << ": " << reply.dump();
    return reply.value("value", Json());
  }
  void ok(const Json& reply) { ASSERT_EQ(reply, (Json{{"ok", true}, {"value", nullptr}})); }

  // Runs a command body on this thread, the way a pool worker does, for calls that must overlap.
  Json call_directly(void (*body)(shell::App&, shell::Invoke&), const std::string& command, const Json& args,
                     const std::string& label) {
    std::promise<std::string> reply;
    shell::Responder responder([&](std::string json) { reply.set_value(std::move(json)); },
                               [](std::function<void()> task) { task(); });
    shell::Invoke invoke{command, args, label, responder};
    body(*app_, invoke);
    return Json::parse(reply.get_future().get());
  }

  fs::path data_dir_;
};

TEST_F(DbTest, ParametersMapToStorageClassesAndBack) {
  struct Case {
    Json param;
    std::string type;
    std::string value_json;
  };
  const std::vector<Case> cases{
      {nullptr, "null", "null"},
      {true, "integer", "1"},
      {false, "integer", "0"},
      {-5, "integer", "-5"},
      {Json::parse("9223372036854775807"), "integer", "9223372036854775807"},
      {Json::parse("-9223372036854775808"), "integer", "-9223372036854775808"},
      {Json::parse("9223372036854775808"), "real", "9.223372036854776e+18"},
      {Json::parse("18446744073709551615"), "real", "1.8446744073709552e+19"},
      {Json::parse("2.0"), "real", "2.0"},
      {Json::parse("1e3"), "real", "1000.0"},
      {Json::parse("-0.25"), "real", "-0.25"},
      {"h\u00e9llo \u2603", "text", "\"h\u00e9llo \u2603\""},
      {"", "text", "\"\""},
      {Json{{"$blob", "AAE="}}, "blob", R"({"$blob":"AAE="})"},
      {Json{{"$blob", "AAE="}, {"other", 1}}, "blob", R"({"$blob":"AAE="})"},
      {Json{{"$blob", ""}}, "blob", R"({"$blob":""})"},
      {Json{{"$blob", "Zm9vYmFy/+8="}}, "blob", R"({"$blob":"Zm9vYmFy/+8="})"},
  };
  for (const auto& c : cases) {
    Json result = rows("SELECT ?1 AS v, typeof(?1) AS t", Json::array({c.param}));
    ASSERT_EQ(result.size(), 1u) << c.param.dump();
    EXPECT_EQ(result[0].at("t"), c.type) << c.param.dump();
    EXPECT_EQ(result[0].at("v").dump(), c.value_json) << c.param.dump();
  }
  // The blob's bytes are the decoded ones, not the text.
  EXPECT_EQ(rows("SELECT hex(?) AS h", Json::array({Json{{"$blob", "AAE="}}}))[0].at("h"), "0001");
  EXPECT_EQ(rows("SELECT length(?) AS n", Json::array({Json{{"$blob", ""}}}))[0].at("n"), 0);
}

TEST_F(DbTest, ResultValuesMapToJson) {
  Json row = rows(
      "SELECT 1e308 * 10 AS inf, -1e308 * 10 AS ninf, x'' AS empty, x'00ff10' AS bytes, 1.5 AS real, "
      "9223372036854775807 AS big, NULL AS none, 'plain' AS text")[0];
  EXPECT_EQ(row.dump(),
            R"({"big":9223372036854775807,"bytes":{"$blob":"AP8Q"},"empty":{"$blob":""},"inf":null,"ninf":null,)"
            R"("none":null,"real":1.5,"text":"plain"})");

  // Text that is not valid UTF-8: each maximal invalid sequence becomes one U+FFFD.
  struct Case {
    std::string hex;
    std::string expected;
  };
  const std::vector<Case> texts{
      {"66FE6F", "f\uFFFDo"},
      {"E282", "\uFFFD"},             // truncated three-byte sequence
      {"E28261", "\uFFFDa"},          // truncated, then ASCII
      {"F09F98", "\uFFFD"},           // truncated four-byte sequence
      {"C080", "\uFFFD\uFFFD"},       // overlong form
      {"EDA080", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"F09F9880", "\U0001F600"},     // valid
  };
  for (const auto& c : texts) {
    Json result = rows("SELECT CAST(x'" + c.hex + "' AS TEXT) AS t");
    EXPECT_EQ(result[0].at("t"), c.expected) << c.hex;
  }
}

TEST_F(DbTest, RowObjectsKeepTheLaterOfTwoEqualColumnNamesAndOnlyTheFirstStatementRuns) {
  EXPECT_EQ(rows("select 1 as a, 2 as a"), Json::array({Json{{"a", 2}}}));
  EXPECT_EQ(rows("SELECT 1 AS x; SELECT 2 AS x"), Json::array({Json{{"x", 1}}}));
  ok(exec("CREATE TABLE t(a INTEGER, b TEXT)"));
  ok(exec("INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')"));
  EXPECT_EQ(rows("SELECT t.a, u.a, t.b FROM t JOIN t AS u ON u.a = t.a + 1 ORDER BY t.a"),
            Json::parse(R"([{"a":2,"b":"one"},{"a":3,"b":"two"}])"));
  // db_exec runs a SELECT to its end and answers null.
  ok(exec("SELECT * FROM t"));
}

TEST_F(DbTest, BadParametersFailBeforeAnythingRuns) {
  ok(exec("CREATE TABLE t(a)"));
  struct Case {
    Json params;
    std::string error;
  };
  const std::vector<Case> cases{
      {Json::array({Json::array({1})}), "unsupported parameter array"},
      {Json::array({Json::object()}), "unsupported parameter object"},
      {Json::array({Json{{"$blob", 5}}}), "unsupported parameter object"},
      {Json::array({Json{{"blob", "AAE="}}}), "unsupported parameter object"},
      {Json::array({Json{{"$blob", "AAE"}}}), "Invalid padding"},
      {Json::array({Json{{"$blob", "AA"}}}), "Invalid padding"},
      {Json::array({Json{{"$blob", "A"}}}), "Invalid input length: 1"},
      {Json::array({Json{{"$blob", "AAAAA"}}}), "Invalid input length: 5"},
      {Json::array({Json{{"$blob", "AB=="}}}), "Invalid last symbol 66, offset 1."},
      {Json::array({Json{{"$blob", "AAF="}}}), "Invalid last symbol 70, offset 2."},
      {Json::array({Json{{"$blob", "AA!="}}}), "Invalid symbol 33, offset 2."},
      {Json::array({Json{{"$blob", "A=AA"}}}), "Invalid symbol 61, offset 1."},
      {Json::array({Json{{"$blob", "AA=A"}}}), "Invalid symbol 61, offset 2."},
      {Json::array({Json{{"$blob", "AA==AAAA"}}}), "Invalid symbol 61, offset 2."},
      {Json::array({Json{{"$blob", "AAAA\n"}}}), "Invalid symbol 10, offset 4."},
      {Json::array({Json{{"$blob", "AA-_"}}}), "Invalid symbol 45, offset 2."},
      {Json::array({1, 2}), "Wrong number of parameters passed to query. Got 2, needed 1"},
      {Json::array({1, 2, 3}), "Wrong number of parameters passed to query. Got 2, needed 1"},
      {Json::array(), "Wrong number of parameters passed to query. Got 0, needed 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(exec("INSERT INTO t VALUES (?)", c.params)), c.error) << c.params.dump();
  // The first bad element decides, whatever follows it.
  EXPECT_EQ(rejection(exec("INSERT INTO t VALUES (?)", Json::array({1, Json::object(), Json::array()}))),
            "unsupported parameter object");
  EXPECT_EQ(rejection(query("select ?, ?", Json::array({1, 2, 3}))),
            "Wrong number of parameters passed to query. Got 3, needed 2");
  EXPECT_EQ(rejection(query("select ?, ?", Json::array({1}))),
            "Wrong number of parameters passed to query. Got 1, needed 2");
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
}

TEST_F(DbTest, EngineFailuresCarryTheEngineText) {
  ok(exec("CREATE TABLE t(a UNIQUE)"));
  ok(exec("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(rejection(exec("INSERT INTO t VALUES (?)", Json::array({1}))), "UNIQUE constraint failed: t.a");
  EXPECT_EQ(rejection(query("SELEC 1")), "near \"SELEC\": syntax error in SELEC 1 at offset 0");
  // Whether the engine knows the position of this one depends on its version.
  EXPECT_EQ(rejection(query("SELECT * FROM nosuch")).rfind("no such table: nosuch", 0), 0u);
  EXPECT_EQ(rejection(exec("COMMIT")), "cannot commit - no transaction is active");
  // An error inside a statement leaves the window's own open transaction alone.
  ok(exec("BEGIN"));
  ok(exec("INSERT INTO t VALUES (2)"));
  EXPECT_FALSE(exec("INSERT INTO t VALUES (2)").at("ok").get<bool>());
  ok(exec("COMMIT"));
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0].at("n"), 2);
}

TEST_F(DbTest, ArgumentErrorsRunNoSql) {
  EXPECT_EQ(rejection(call("db_query", {{"sql", "CREATE TABLE made(a)"}})), "command db_query missing required key params");
  EXPECT_EQ(rejection(call("db_exec", {{"sql", "CREATE TABLE made(a)"}})), "command db_exec missing required key params");
  EXPECT_EQ(rejection(call("db_exec", {{"params", Json::array()}})), "command db_exec missing required key sql");
  std::string invalid = rejection(call("db_exec", {{"sql", "CREATE TABLE made(a)"}, {"params", "none"}}));
  EXPECT_NE(invalid.find("invalid args `params` for command `db_exec`"), std::string::npos) << invalid;
  EXPECT_EQ(rejection(call("db_transaction", Json::object())), "command db_transaction missing required key statements");

  for (const Json& statements :
       {Json::array({Json{{"sql", "CREATE TABLE made(a)"}, {"params", Json::array()}}, Json{{"sql", "x"}}}),
        Json::array({Json::array({"CREATE TABLE made(a)", Json::array()}), Json::array({"x", Json::array(), 1})}),
        Json::array({Json::array({"CREATE TABLE made(a)", Json::array()}), Json::array({"x"})}),
        Json::array({Json{{"sql", 1}, {"params", Json::array()}}}), Json::array({"CREATE TABLE made(a)"}),
        Json::array({Json{{"sql", "CREATE TABLE made(a)"}, {"params", 1}}})}) {
    std::string error = rejection(call("db_transaction", {{"statements", statements}}));
    EXPECT_NE(error.find("invalid args `statements` for command `db_transaction`"), std::string::npos) << error;
    EXPECT_NE(error.find("struct Statement"), std::string::npos) << error;
  }
  EXPECT_EQ(rows("SELECT count(*) AS n FROM sqlite_schema WHERE name = 'made'")[0].at("n"), 0);
}

TEST_F(DbTest, ARepeatedKeyIsRefusedLikeTheOtherArgumentErrors) {
  // Page scripts can post any text; a repeated key must not leave the choice of value to the parser.
  const std::string token = shell::Json(headless_->token_of("main")).dump();
  struct Case {
    std::string args;
    std::string refusal;
  };
  const std::vector<Case> cases{
      {R"json({"statements": [{"sql": "CREATE TABLE made(a)", "params": [], "sql": "CREATE TABLE other(a)"}]})json",
       "invalid args `statements` for command `db_transaction`: duplicate field `sql` in statements/0"},
      {R"json({"statements": [["CREATE TABLE made(a)", []], {"sql": "CREATE TABLE other(a)", "params": [], "params": [1]}]})json",
       "invalid args `statements` for command `db_transaction`: duplicate field `params` in statements/1"},
      {R"json({"statements": [], "statements": [["CREATE TABLE made(a)", []]]})json",
       "invalid args `statements` for command `db_transaction`: duplicate field `statements`"},
  };
  for (const auto& c : cases) {
    Json reply = headless_->send_message("main", R"json({"cmd": "db_transaction", "token": )json" + token + R"json(, "args": )json" + c.args + "}");
    EXPECT_EQ(rejection(reply), c.refusal) << c.args;
  }
  // A repeated key of the message itself makes it no command message at all.
  Json reply = headless_->send_message(
      "main", R"json({"cmd": "db_query", "cmd": "db_exec", "token": )json" + token + R"json(, "args": {"sql": "CREATE TABLE made(a)", "params": []}})json");
  EXPECT_EQ(rejection(reply), "invalid command message");
  EXPECT_EQ(rows("SELECT count(*) AS n FROM sqlite_schema")[0].at("n"), 0);
}

TEST(DbState, CommandsBeforeTheStateIsRegisteredGetTheStateMissingText) {
  testing_support::AssetStore store;
  auto backend = std::make_unique<shell::HeadlessBackend>();
  auto* headless = backend.get();
  auto app = orbalune::build_app(testing_support::make_context(store, {{"/index.html", "x"}}), std::move(backend));
  ASSERT_TRUE(app.ok());
  shell::WindowConfig main;
  main.label = "main";
  ASSERT_TRUE(app.value().create_window(main).ok());
  Json reply = headless->call("main", "db_query", {{"sql", "select 1"}, {"params", Json::array()}});
  EXPECT_EQ(reply.at("error"), shell::state_missing_text("db_query", "database"));
  reply = headless->call("main", "db_transaction", {{"statements", Json::array()}});
  EXPECT_EQ(reply.at("error"), shell::state_missing_text("db_transaction", "database"));
  headless->close_window("main");  // a destroyed window before set-up is no fault
}

TEST(DbState, SetupRegistersTheStateWithoutOpeningTheFile) {
  testing_support::AssetStore store;
  fs::path home = fresh_directory("setup");
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto backend = std::make_unique<shell::HeadlessBackend>();
  auto* headless = backend.get();
  auto built = orbalune::build_app(testing_support::make_context(store, {{"/index.html", "x"}}), std::move(backend));
  ASSERT_TRUE(built.ok());
  std::optional<shell::App> app(std::move(built.value()));
  app->exit(0);
  ASSERT_EQ(app->run_loop(&orbalune::on_run_event), 0);

  auto database = orbalune::find_database_state(*app);
  ASSERT_TRUE(database);
  fs::path file = home / "ai.kestrava.orbalune" / "orbalune.sqlite3";
  EXPECT_EQ(database->path(), file);
  EXPECT_FALSE(fs::exists(file));

  // The first command of a window creates the file, in write-ahead-log mode.
  Json reply = headless->call("main", "db_exec", {{"sql", "CREATE TABLE t(a)"}, {"params", Json::array()}});
  EXPECT_EQ(reply, (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(file.string() + "-wal"));
  database.reset();
  testing_support::release_app(app);
  fs::remove_all(home);
}

TEST_F(DbTest, EachConnectionUsesWalNormalSyncAndATenSecondBusyTimeout) {
  EXPECT_FALSE(fs::exists(data_dir_ / "orbalune.sqlite3"));
  for (const char* label : {"main", "note-1"}) {
    EXPECT_EQ(rows("PRAGMA journal_mode", Json::array(), label), Json::parse(R"([{"journal_mode":"wal"}])"));
    EXPECT_EQ(rows("PRAGMA synchronous", Json::array(), label), Json::parse(R"([{"synchronous":1}])"));
    EXPECT_EQ(rows("PRAGMA busy_timeout", Json::array(), label), Json::parse(R"([{"timeout":10000}])"));
  }
}

TEST_F(DbTest, TheDatabaseAndItsJournalFilesAreTheUsersAlone) {
  ok(exec("CREATE TABLE t (a)"));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path file = data_dir_ / (std::string(orbalune::kDatabaseFileName) + suffix);
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
}

TEST_F(DbTest, NoStatementReachesAFileOutsideTheDatabaseOrLoadsCode) {
  const fs::path outside = data_dir_ / "elsewhere.sqlite3";
  EXPECT_NE(rejection(exec("ATTACH DATABASE '" + outside.string() + "' AS elsewhere")).find("too many attached databases"),
            std::string::npos);
  EXPECT_NE(rejection(exec("VACUUM INTO '" + outside.string() + "'")).find("too many attached databases"), std::string::npos);
  EXPECT_EQ(rejection(query("SELECT load_extension('libm.so.6')")), "not authorized");
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(DbTest, BeginRollsBackATransactionTheWindowLeftOpen) {
  ok(exec("CREATE TABLE t(a)"));
  for (const std::string begin : {"  begin immediate", "BEGIN;", "\t\r\nBeGiN DEFERRED"}) {
    ok(exec("BEGIN"));
    ok(exec("INSERT INTO t VALUES (1)"));
    ok(exec(begin));  // drops the insert, then starts afresh
    ok(exec("COMMIT"));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0].at("n"), 0) << begin;
  }
  // Any Unicode blank counts before BEGIN, though the engine itself then refuses the text.
  ok(exec("BEGIN"));
  ok(exec("INSERT INTO t VALUES (1)"));
  EXPECT_NE(rejection(exec("\u2003\u3000BEGIN")).find("syntax error"), std::string::npos);
  EXPECT_EQ(rejection(exec("COMMIT")), "cannot commit - no transaction is active");
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0].at("n"), 0);
  // Outside a transaction it just starts one; text that merely contains BEGIN later does not roll back.
  ok(exec("  begin immediate"));
  ok(exec("INSERT INTO t VALUES (1)"));
  ok(exec("SELECT 'BEGIN'"));
  ok(exec("COMMIT"));
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0].at("n"), 1);
}

TEST_F(DbTest, TransactionsCommitAllOrNothing) {
  ok(exec("CREATE TABLE t(a UNIQUE)"));
  ok(call("db_transaction", {{"statements", Json::array()}}));
  ok(call("db_transaction",
          {{"statements", Json::array({Json{{"sql", "INSERT INTO t VALUES (?)"}, {"params", {1}}, {"note", "ignored"}},
                                       Json::array({"INSERT INTO t VALUES (?)", {2}})})}}));
  EXPECT_EQ(rows("SELECT a FROM t ORDER BY a"), Json::parse(R"([{"a":1},{"a":2}])"));

  Json failing = Json::array({Json{{"sql", "INSERT INTO t VALUES (?)"}, {"params", {3}}},
                              Json{{"sql", "INSERT INTO t VALUES (?)"}, {"params", {1}}},
                              Json{{"sql", "INSERT INTO t VALUES (?)"}, {"params", {4}}}});
  EXPECT_EQ(rejection(call("db_transaction", {{"statements", failing}})), "UNIQUE constraint failed: t.a");
  EXPECT_EQ(rows("SELECT a FROM t ORDER BY a"), Json::parse(R"([{"a":1},{"a":2}])"));
  EXPECT_EQ(rejection(exec("COMMIT")), "cannot commit - no transaction is active");

  // A transaction left open by earlier commands is rolled back first.
  ok(exec("BEGIN"));
  ok(exec("INSERT INTO t VALUES (9)"));
  ok(call("db_transaction", {{"statements", Json::array({Json::array({"INSERT INTO t VALUES (5)", Json::array()})})}}));
  EXPECT_EQ(rows("SELECT a FROM t ORDER BY a"), Json::parse(R"([{"a":1},{"a":2},{"a":5}])"));
}

TEST_F(DbTest, AFailedCommitLeavesNoTransactionOpen) {
  ok(exec("PRAGMA foreign_keys = ON"));
  ok(exec("CREATE TABLE parent(id INTEGER PRIMARY KEY)"));
  ok(exec("CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
  Json orphan = Json::array({Json::array({"INSERT INTO child VALUES (7)", Json::array()})});
  EXPECT_EQ(rejection(call("db_transaction", {{"statements", orphan}})), "FOREIGN KEY constraint failed");
  // The window's next write is committed at once and visible to another window.
  ok(exec("INSERT INTO parent VALUES (1)"));
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM parent) AS parents, (SELECT count(*) FROM child) AS children",
                 Json::array(), "note-1"),
            Json::parse(R"([{"children":0,"parents":1}])"));
}

TEST_F(DbTest, TwoWindowsShareTheFileAndAWriterWaitsForTheOther) {
  ok(exec("CREATE TABLE t(a)"));
  ok(exec("INSERT INTO t VALUES (1)", Json::array(), "note-1"));
  EXPECT_EQ(rows("SELECT a FROM t"), Json::parse(R"([{"a":1}])"));

  ok(exec("BEGIN IMMEDIATE"));
  auto started = std::chrono::steady_clock::now();
  auto writer = std::async(std::launch::async, [&] {
    return call_directly(&orbalune::db_exec, "db_exec", {{"sql", "INSERT INTO t VALUES (2)"}, {"params", Json::array()}},
                         "note-1");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the writer did not wait";
  ok(exec("INSERT INTO t VALUES (3)"));
  ok(exec("COMMIT"));
  ok(writer.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(rows("SELECT a FROM t ORDER BY a", Json::array(), "note-1"), Json::parse(R"([{"a":1},{"a":2},{"a":3}])"));
}

TEST_F(DbTest, CommandsOfOneWindowRunOneAtATime) {
  ok(exec("CREATE TABLE t(a)"));
  constexpr int kCallers = 8;
  constexpr int kRowsEach = 25;
  std::vector<std::future<Json>> replies;
  for (int caller = 0; caller < kCallers; ++caller) {
    replies.push_back(std::async(std::launch::async, [&, caller] {
      if (caller % 2 == 1) {
        // Single statements of the same window, slipping between the transactions.
        for (int i = 0; i < kRowsEach - 1; ++i) {
          Json reply = call_directly(&orbalune::db_exec, "db_exec",
                                     {{"sql", "INSERT INTO t VALUES (?)"}, {"params", {caller}}}, "main");
          if (!reply.at("ok").get<bool>()) return reply;
        }
        return call_directly(&orbalune::db_exec, "db_exec", {{"sql", "INSERT INTO t VALUES (?)"}, {"params", {caller}}},
                             "main");
      }
      Json statements = Json::array();
      for (int i = 0; i < kRowsEach; ++i) statements.push_back(Json::array({"INSERT INTO t VALUES (?)", {caller}}));
      return call_directly(&orbalune::db_transaction, "db_transaction", {{"statements", statements}}, "main");
    }));
  }
  for (auto& reply : replies) ok(reply.get());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0].at("n"), kCallers * kRowsEach);
}

TEST_F(DbTest, CommandsOfOneWindowAnswerInTheOrderSentWhileOtherWindowsRunBeside) {
  // Sent together, as a page sends reads without waiting for the answers before them.
  std::vector<std::string> answered;
  auto post = [&](const std::string& label, const std::string& sql, const std::string& name) {
    headless_->post_call(label, "db_query", {{"sql", sql}, {"params", Json::array()}, {"rows", "arrays"}},
                         [&answered, name](const Json& reply) {
                           answered.push_back(reply.at("ok").get<bool>() ? name : name + " failed: " + reply.dump());
                         });
  };
  const std::string slow = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) SELECT count(*) FROM c";
  post("main", slow, "main slow");
  std::vector<std::string> sent{"main slow"};
  for (int i = 0; i < 40; ++i) {
    post("main", "SELECT " + std::to_string(i), "main " + std::to_string(i));
    sent.push_back("main " + std::to_string(i));
  }
  post("note-1", "SELECT 1", "note-1");
  ASSERT_TRUE(headless_->pump([&] { return answered.size() == sent.size() + 1; }, std::chrono::seconds(20)));

  // Another window's read did not wait for this window's slow one.
  EXPECT_EQ(answered.front(), "note-1");
  answered.erase(answered.begin());
  EXPECT_EQ(answered, sent);
}

TEST_F(DbTest, ADestroyedWindowReleasesItsConnection) {
  ok(exec("CREATE TABLE t(a)"));
  ok(exec("BEGIN IMMEDIATE", Json::array(), "note-1"));
  ok(exec("INSERT INTO t VALUES (1)", Json::array(), "note-1"));
  headless_->close_window("note-1");

  // The closed connection rolled back and gave up the write lock: no 10 s wait here.
  auto started = std::chrono::steady_clock::now();
  ok(exec("INSERT INTO t VALUES (2)"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(rows("SELECT a FROM t"), Json::parse(R"([{"a":2}])"));

  // A new window of the same label starts on a fresh connection.
  ASSERT_TRUE(app_->create_window(window("note-1")).ok());
  EXPECT_EQ(rejection(exec("COMMIT", Json::array(), "note-1")), "cannot commit - no transaction is active");
}

TEST_F(DbTest, AConnectionInUseOutlivesItsWindowEntry) {
  auto database = orbalune::find_database_state(*app_);
  auto held = database->get_connection("note-9");
  ASSERT_TRUE(held.ok()) << held.error();
  database->remove_connection("note-9");
  {
    auto use = held.value()->acquire();
    ASSERT_TRUE(use);
    auto result = orbalune::run_statement(*use, "SELECT 41 + 1 AS n", {});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), Json::parse(R"([{"n":42}])"));
  }
  auto fresh = database->get_connection("note-9");
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(fresh.value(), held.value());
  EXPECT_EQ(database->get_connection("note-9").value(), fresh.value());
}

TEST_F(DbTest, ClosingTheConnectionsAtExitLeavesTheWritesInTheFileAndNoLog) {
  ok(exec("CREATE TABLE t(a)"));
  ok(exec("INSERT INTO t VALUES (1)", Json::array(), "note-1"));
  // A page's transaction left open at exit is rolled back, not kept.
  ok(exec("BEGIN IMMEDIATE"));
  ok(exec("INSERT INTO t VALUES (2)"));
  const fs::path file = data_dir_ / "orbalune.sqlite3";
  ASSERT_TRUE(fs::exists(file.string() + "-wal"));

  orbalune::close_database_at_exit(*app_);
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));
  // Commands after it open afresh and find what was committed.
  EXPECT_EQ(rows("SELECT a FROM t"), Json::parse(R"([{"a":1}])"));
}

TEST_F(DbTest, AFailedOpenIsRetriedByTheNextCommand) {
  fs::create_directories(data_dir_ / "orbalune.sqlite3");
  const std::string expected = "unable to open database file: " + (data_dir_ / "orbalune.sqlite3").string();
  EXPECT_EQ(rejection(query("select 1")), expected);
  EXPECT_EQ(rejection(query("select 1")), expected);
  fs::remove(data_dir_ / "orbalune.sqlite3");
  EXPECT_EQ(rows("select 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST(PoisonMutex, AHolderLeavingByAnExceptionBreaksTheLockForGood) {
  orbalune::PoisonMutex mutex;
  { ASSERT_TRUE(mutex.lock()); }
  ASSERT_TRUE(mutex.lock());  // a normal release keeps it usable
  EXPECT_THROW(
      {
        auto guard = mutex.lock();
        throw std::runtime_error("inside");
      },
      std::runtime_error);
  EXPECT_FALSE(mutex.lock());
  EXPECT_FALSE(mutex.lock());
}

TEST(Base64, EncodesStandardPaddedTextAndDecodesItBack) {
  const std::vector<std::pair<std::string, std::string>> vectors{
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="}};
  for (const auto& [plain, encoded] : vectors) {
    std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(orbalune::encode_base64(bytes), encoded);
    auto decoded = orbalune::decode_base64(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), bytes) << encoded;
  }
  std::vector<std::uint8_t> bytes;
  for (int length = 0; length < 70; ++length) {
    auto decoded = orbalune::decode_base64(orbalune::encode_base64(bytes));
    ASSERT_TRUE(decoded.ok()) << length << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), bytes);
    bytes.push_back(static_cast<std::uint8_t>(length * 37 + 11));
  }
}

}  // namespace
