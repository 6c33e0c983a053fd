// Rows written straight to text must read back exactly as the row objects do.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "db/connection.hpp"
#include "db/statement.hpp"

namespace {

using shell::Json;

TEST(RowText, ReadsBackAsTheRowObjects) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("row-text-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto opened = orbalune::Connection::open(dir / "rows.sqlite3");
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto use = opened.value()->acquire();
  const std::vector<Json> none;

  const std::vector<std::string> queries{
      // every storage class, with the values that need care in text
      "SELECT NULL AS n, 9223372036854775807 AS big, -9223372036854775808 AS small, 1.5 AS r, 2.0 AS whole, "
      "-0.0 AS negative_zero, 1e-7 AS tiny, 1e308 AS huge, 1e308 * 10 AS infinite, x'' AS empty_blob, "
      "x'00ff10' AS blob, '' AS empty_text",
      "SELECT 'quote \" backslash \\ tab \t line \n' || char(1) || char(31) || char(127) AS escapes",
      "SELECT 'é ✓ 😀' AS unicode, CAST(x'41ff42c0' AS TEXT) AS invalid_utf8, CAST(x'e282' AS TEXT) AS cut",
      // equal names: the later column wins; keys come out in byte order
      "SELECT 1 AS b, 2 AS a, 3 AS b, 4 AS \"Ä\", 5 AS \"\", 6 AS \"\"\"q\"",
      "SELECT value AS v FROM json_each('[1, \"two\", 3.25, null]')",
      "SELECT 1 AS never WHERE 0",
  };
  for (const auto& sql : queries) {
    SCOPED_TRACE(sql);
    auto objects = orbalune::run_statement(*use, sql, none);
    auto text = orbalune::run_query_text(*use, sql, none);
    ASSERT_TRUE(objects.ok()) << objects.error();
    ASSERT_TRUE(text.ok()) << text.error();
    Json parsed = Json::parse(text.value());
    EXPECT_EQ(parsed, objects.value());
    EXPECT_EQ(parsed.dump(), objects.value().dump());

    // The compact form names each key once and gives the same values in the same order.
    auto compact = orbalune::run_query_text(*use, sql, none, orbalune::RowForm::Arrays);
    ASSERT_TRUE(compact.ok()) << compact.error();
    Json table = Json::parse(compact.value());
    ASSERT_EQ(table.at("rows").size(), objects.value().size());
    for (std::size_t row = 0; row < objects.value().size(); ++row) {
      Json rebuilt = Json::object();
      for (std::size_t column = 0; column < table.at("columns").size(); ++column)
        rebuilt[table["columns"][column].get<std::string>()] = table["rows"][row].at(column);
      EXPECT_EQ(rebuilt.dump(), objects.value()[row].dump());
    }
  }
  // A query without rows still names its columns.
  auto empty = orbalune::run_query_text(*use, "SELECT 1 AS b, 2 AS a, 3 AS b WHERE 0", none,
                                        orbalune::RowForm::Arrays);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty.value(), R"({"columns":["a","b"],"rows":[]})");

  // Failures are the same as well.
  auto text = orbalune::run_query_text(*use, "SELEC 1", none);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), orbalune::run_statement(*use, "SELEC 1", none).error());

  use.reset();
  opened.value().reset();
  fs::remove_all(dir);
}

}  // namespace
