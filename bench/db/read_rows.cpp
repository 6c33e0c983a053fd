// The desktop read path of one large query: 10,000 rows of 8 columns read by run_statement into
// row objects, then written out as the reply text the bridge sends. Prints the median and range
// of each stage over the runs.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/statement.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// print sorts the samples in place and needs at least one. With 15 samples the median is index 7;
// with an even count it is the upper of the two middle values.
struct Figure {
  std::vector<double> samples;
  void print(const char* name) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-28s median %7.1f ms (%.1f-%.1f)\n", name, samples[samples.size() / 2], samples.front(),
                samples.back());
  }
};

// Leaves through exit, so main's locals are not destroyed. The message is built before the call
// even when ok holds, which is why callers ask for error() only on failure.
void must(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // At least one run, so that each Figure has a sample to print; text that is not a number reads
  // as 0 and becomes 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  namespace fs = std::filesystem;
  // The process id keeps benchmarks that run at the same time in separate directories.
  fs::path dir = fs::temp_directory_path() / ("bench-read-rows-" + std::to_string(getpid()));
  fs::create_directories(dir);

  auto opened = orbalune::Connection::open(dir / "bench.sqlite3");
  must(opened.ok(), opened.ok() ? "" : opened.error());
  auto connection = opened.value();
  // Held across the set-up and all the runs, so no sample includes the time to acquire the
  // connection.
  auto use = connection->acquire();
  must(use.has_value(), "lock");
  const std::vector<shell::Json> none;
  // Run in this order: the table, then one transaction that fills it. The rows mix text, numbers
  // and NULLs: row 3 has NULL notes, due_date 2026-04-04, sort_key 4.5 and a NULL area_id.
  for (const char* sql :
       {"CREATE TABLE tasks(id TEXT PRIMARY KEY, title TEXT, notes TEXT, due_date TEXT, sort_key REAL, "
        "area_id TEXT, created_at INTEGER, updated_at INTEGER)",
        "BEGIN",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO tasks SELECT printf('0190a1b2-c3d4-7e5f-8a6b-%012d', i), 'Task number ' || i, "
        "CASE WHEN i % 3 = 0 THEN NULL ELSE 'Some notes about task ' || i || ' with a little more text' END, "
        "printf('2026-%02d-%02d', 1 + i % 12, 1 + i % 28), i * 1.5, "
        "CASE WHEN i % 2 = 0 THEN 'area-' || (i % 7) ELSE NULL END, 1765000000000 + i, 1765000000000 + 2 * i FROM n",
        "COMMIT"}) {
    auto done = orbalune::run_statement(*use, sql, none);
    must(done.ok(), done.ok() ? "" : done.error());
  }

  Figure read, write, total, streamed;
  std::size_t reply_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    auto rows = orbalune::run_statement(*use, "SELECT * FROM tasks", none);
    must(rows.ok() && rows.value().size() == 10000, "select");
    read.samples.push_back(ms_since(start));
    auto written_at = Clock::now();
    // The same call the bridge's responder makes for a reply.
    std::string reply = shell::Json{{"ok", true}, {"value", rows.value()}}.dump(-1, ' ', false,
                                                                               shell::Json::error_handler_t::replace);
    write.samples.push_back(ms_since(written_at));
    // Measured from the same start as the read, so it spans both stages.
    total.samples.push_back(ms_since(start));
    reply_bytes = reply.size();

    // What db_query now sends: rows written to the reply text while stepping.
    auto streamed_at = Clock::now();
    auto text = orbalune::run_query_text(*use, "SELECT * FROM tasks", none);
    must(text.ok(), "select text");
    // Building the envelope is timed too, so this figure compares with the total and not with the
    // read alone.
    std::string envelope = "{\"ok\":true,\"value\":" + text.value() + "}";
    streamed.samples.push_back(ms_since(streamed_at));
  }
  std::printf("10,000 rows x 8 columns, %d runs, reply %.2f MB\n", runs, reply_bytes / 1e6);
  read.print("read into row objects");
  write.print("reply text");
  total.print("total");
  streamed.print("rows straight to reply text");

  // The handle goes back before its connection is let go, and both before the directory with the
  // database is deleted.
  use.reset();
  connection.reset();
  fs::remove_all(dir);
  return 0;
}
