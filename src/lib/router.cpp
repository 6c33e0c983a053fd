#include "router.hpp"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "db/commands.hpp"
#include "keychain/commands.hpp"
#include "serial_lanes.hpp"
#include "share_usage.hpp"
#include "windows/note_window.hpp"

namespace orbalune {

namespace {

using CommandBody = void (*)(shell::App&, shell::Invoke&);

struct Route {
  std::string_view name;
  CommandBody body;
  // A window's database commands run in the order its page sent them, so the page may send a read
  // before the answer to the last one and still take the answers in order.
  bool in_window_order = false;
};

// Every command but set_share_usage runs on the worker pool so the main thread never waits for
// database or keychain work.
constexpr std::array<Route, 7> kAsyncCommands{{
    {"db_query", &db_query, true},
    {"db_exec", &db_exec, true},
    {"db_transaction", &db_transaction, true},
    {"keychain_get", &keychain_get},
    {"keychain_set", &keychain_set},
    {"keychain_delete", &keychain_delete},
    {"open_note_window", &open_note_window},
}};

#ifdef ORBALUNE_TEST_HOOKS
// Ends the process the way a crash would: an abort, or an uncaught exception on another thread.
void test_crash(shell::App&, shell::Invoke& call) {
  auto kind = shell::argument<std::string>(call, "kind");
  if (!kind) return call.responder.reject(kind.error());
  if (kind.value() == "abort") std::abort();
  if (kind.value() != "throw") return call.responder.reject("kind must be abort or throw");
  auto message = shell::argument<std::string>(call, "message");
  if (!message) return call.responder.reject(message.error());
  std::thread([text = message.value()] { throw std::runtime_error(text); }).join();
}
#endif

}  // namespace

bool invoke_router(shell::App& app, shell::Invoke& call) {
  if (call.command == "set_share_usage") {
    set_share_usage(app, call);
    return true;
  }
#ifdef ORBALUNE_TEST_HOOKS
  if (call.command == "test_crash") {
    test_crash(app, call);
    return true;
  }
#endif
  static SerialLanes window_lanes;
  for (const Route& route : kAsyncCommands) {
    if (route.name != call.command) continue;
    auto task = [app, call, body = route.body]() mutable { body(app, call); };
    if (route.in_window_order)
      window_lanes.submit(app, call.window, std::move(task));
    else
      app.spawn(std::move(task));
    return true;
  }
  return false;
}

}  // namespace orbalune
