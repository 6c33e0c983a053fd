#include "router.hpp"

#include <array>
#include <string_view>

#include "db/commands.hpp"
#include "keychain/commands.hpp"
#include "share_usage.hpp"

namespace orbalune {

namespace {

using CommandBody = void (*)(shell::App&, shell::Invoke&);

void not_available(shell::App&, shell::Invoke& call) {
  call.responder.reject("command " + call.command + " is not available in this build");
}

struct Route {
  std::string_view name;
  CommandBody body;
};

// Every command but set_share_usage runs on the worker pool so the main thread never waits for
// database or keychain work.
constexpr std::array<Route, 7> kAsyncCommands{{
    {"db_query", &db_query},
    {"db_exec", &db_exec},
    {"db_transaction", &db_transaction},
    {"keychain_get", &keychain_get},
    {"keychain_set", &keychain_set},
    {"keychain_delete", &keychain_delete},
    {"open_note_window", &not_available},
}};

}  // namespace

bool invoke_router(shell::App& app, shell::Invoke& call) {
  if (call.command == "set_share_usage") {
    set_share_usage(app, call);
    return true;
  }
  for (const Route& route : kAsyncCommands) {
    if (route.name != call.command) continue;
    app.spawn([app, call, body = route.body]() mutable { body(app, call); });
    return true;
  }
  return false;
}

}  // namespace orbalune
