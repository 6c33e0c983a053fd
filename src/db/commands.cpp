#include "commands.hpp"

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "database.hpp"
#include "statement.hpp"

namespace orbalune {

namespace {

using Params = std::vector<shell::Json>;

struct Statement {
  std::string sql;
  Params params;
};

struct SqlArguments {
  std::string sql;
  Params params;
};

shell::Result<SqlArguments> decode_sql_arguments(const shell::Invoke& call) {
  auto sql = shell::argument<std::string>(call, "sql");
  if (!sql) return shell::Error{sql.error()};
  auto params = shell::argument<Params>(call, "params");
  if (!params) return shell::Error{params.error()};
  return SqlArguments{std::move(sql).value(), std::move(params).value()};
}

std::string statement_problem(std::size_t index, const std::string& problem) {
  return "statement " + std::to_string(index) + ": " + problem + ", expected struct Statement";
}

shell::Result<Statement> decode_statement(const shell::Json& element, std::size_t index) {
  const shell::Json* sql = nullptr;
  const shell::Json* params = nullptr;
  if (element.is_object()) {
    auto sql_field = element.find("sql");
    if (sql_field == element.end()) return shell::make_error(statement_problem(index, "missing field `sql`"));
    auto params_field = element.find("params");
    if (params_field == element.end()) return shell::make_error(statement_problem(index, "missing field `params`"));
    sql = &*sql_field;
    params = &*params_field;
  } else if (element.is_array()) {
    if (element.size() != 2)
      return shell::make_error(statement_problem(index, "invalid length " + std::to_string(element.size())));
    sql = &element[0];
    params = &element[1];
  } else {
    return shell::make_error(statement_problem(index, std::string("invalid type: ") + element.type_name()));
  }
  if (!sql->is_string())
    return shell::make_error(statement_problem(index, std::string("field `sql` must be a string, not ") + sql->type_name()));
  if (!params->is_array())
    return shell::make_error(
        statement_problem(index, std::string("field `params` must be an array, not ") + params->type_name()));
  return Statement{sql->get<std::string>(), params->get<Params>()};
}

shell::Result<std::vector<Statement>> decode_statements(const shell::Invoke& call) {
  constexpr std::string_view kKey = "statements";
  auto list = shell::argument<shell::Json>(call, kKey);
  if (!list) return shell::Error{list.error()};
  if (!list.value().is_array())
    return shell::make_error(shell::invalid_args_text(
        call.command, kKey, std::string("invalid type: ") + list.value().type_name() + ", expected a sequence"));
  std::vector<Statement> statements;
  statements.reserve(list.value().size());
  for (std::size_t i = 0; i < list.value().size(); ++i) {
    auto statement = decode_statement(list.value()[i], i);
    if (!statement) return shell::make_error(shell::invalid_args_text(call.command, kKey, statement.error()));
    statements.push_back(std::move(statement).value());
  }
  return statements;
}

void reply(const shell::Invoke& call, const shell::Json& value) { call.responder.resolve(value); }
void reply(const shell::Invoke& call, const std::string& json_text) { call.responder.resolve_json_text(json_text); }

constexpr std::string_view kPageGoneText = "the page that sent this command is no longer loaded";

// Finds the window's connection, holds it for the whole of `work` and replies once.
template <class Work>
void run_on_connection(shell::App& app, shell::Invoke& call, const Work& work) {
  using Value = std::remove_cvref_t<decltype(work(std::declval<const Connection::Use&>()).value())>;
  auto database = find_database_state(app);
  if (!database) return call.responder.reject(shell::state_missing_text(call.command, "database"));
  auto connection = database->get_connection(call.window);
  if (!connection) return call.responder.reject(connection.error());
  auto result = [&]() -> shell::Result<Value> {
    auto use = connection.value()->acquire();
    if (!use) return shell::make_error(std::string(kPoisonedLockText));
    // A command still queued when its page went (a reload, a dead web process, a closed window) must
    // not run: its page's transaction was rolled back, and its COMMIT or write would land in the
    // transaction of the page loaded since.
    if (!app.is_current_page(call)) return shell::make_error(std::string(kPageGoneText));
    return work(*use);
  }();
  if (!result) return call.responder.reject(result.error());
  reply(call, result.value());
}

// An exception leaves through the locks it crosses (breaking them for later commands) and ends
// here, so the call still gets its one reply.
template <class Body>
void replying_on_failure(shell::Invoke& call, Body body) {
  try {
    body();
  } catch (const std::exception& error) {
    call.responder.reject(std::string("internal error: ") + error.what());
  }
}

// The optional "rows": "arrays" asks for the compact form, whose names are not repeated per row.
shell::Result<RowForm> decode_row_form(const shell::Invoke& call) {
  constexpr std::string_view kKey = "rows";
  if (!call.args.contains(kKey)) return RowForm::Objects;
  const shell::Json& form = call.args[std::string(kKey)];
  if (form.is_string() && form.get_ref<const std::string&>() == "arrays") return RowForm::Arrays;
  if (form.is_string() && form.get_ref<const std::string&>() == "objects") return RowForm::Objects;
  return shell::make_error(shell::invalid_args_text(call.command, kKey, "expected \"objects\" or \"arrays\""));
}

}  // namespace

void db_query(shell::App& app, shell::Invoke& call) {
  replying_on_failure(call, [&] {
    auto arguments = decode_sql_arguments(call);
    if (!arguments) return call.responder.reject(arguments.error());
    auto form = decode_row_form(call);
    if (!form) return call.responder.reject(form.error());
    // The rows go out as text written while stepping: a large read is mostly its reply.
    run_on_connection(app, call, [&](const Connection::Use& use) {
      return run_query_text(use, arguments.value().sql, arguments.value().params, form.value());
    });
  });
}

void db_exec(shell::App& app, shell::Invoke& call) {
  replying_on_failure(call, [&] {
    auto arguments = decode_sql_arguments(call);
    if (!arguments) return call.responder.reject(arguments.error());
    run_on_connection(app, call, [&](const Connection::Use& use) -> shell::Result<shell::Json> {
      auto ran = run_statement(use, arguments.value().sql, arguments.value().params, Rows::Discard);
      if (!ran) return shell::Error{ran.error()};
      return shell::Json(nullptr);
    });
  });
}

void db_transaction(shell::App& app, shell::Invoke& call) {
  replying_on_failure(call, [&] {
    auto statements = decode_statements(call);
    if (!statements) return call.responder.reject(statements.error());
    run_on_connection(app, call, [&](const Connection::Use& use) -> shell::Result<shell::Json> {
      const Params none;
      if (auto begun = run_statement(use, "BEGIN IMMEDIATE", none); !begun) return shell::Error{begun.error()};
      for (const auto& statement : statements.value()) {
        if (auto ran = run_statement(use, statement.sql, statement.params, Rows::Discard); !ran) {
          (void)execute_batch(use.handle(), "ROLLBACK");
          return shell::Error{ran.error()};
        }
      }
      if (auto committed = run_statement(use, "COMMIT", none); !committed) {
        // The caller is told nothing was committed: a transaction left open here would swallow the
        // window's later writes and hold the write lock against every other window.
        if (!sqlite3_get_autocommit(use.handle())) (void)execute_batch(use.handle(), "ROLLBACK");
        return shell::Error{committed.error()};
      }
      return shell::Json(nullptr);
    });
  });
}

}  // namespace orbalune
