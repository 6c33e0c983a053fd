/*
 * Turns each keychain command into one operation on a freshly opened SecretEntry and one reply.
 * The handlers supply only the operation; run_on_entry opens the entry, runs it and maps its
 * result to resolve or reject. No entry outlives its call.
 */
#include "commands.hpp"

#include <exception>
#include <functional>
#include <string>

#include "secret_store.hpp"

namespace orbalune {

namespace {

using Work = std::function<shell::Result<shell::Json>(SecretEntry&)>;

// Opens the entry, runs `work`, releases the entry and only then replies.
void run_on_entry(shell::App& app, shell::Invoke& call, const Work& work) {
  // Leaving this lambda destroys the entry on the thread that opened it, as its thread-default
  // main context requires.
  auto result = [&]() -> shell::Result<shell::Json> {
    try {
      const auto& identity = app.context().identity;
      // The label is used only when an item is created; lookups ignore it, so a changed product
      // name still finds the old item.
      auto entry = SecretEntry::open(identity.identifier, identity.product_name + " refresh token");
      if (!entry) return shell::Error{entry.error()};
      return work(*entry.value());
    } catch (const std::exception& error) {
      return shell::make_error(std::string("internal error: ") + error.what());
    }
  }();
  if (!result) return call.responder.reject(result.error());
  call.responder.resolve(result.value());
}

}  // namespace

void keychain_get(shell::App& app, shell::Invoke& call) {
  run_on_entry(app, call, [](SecretEntry& entry) -> shell::Result<shell::Json> {
    auto password = entry.get_password();
    if (!password) return shell::Error{password.error()};
    // A missing item resolves as null; a locked one was already rejected above as an error.
    if (!password.value()) return shell::Json(nullptr);
    return shell::Json(std::move(*password.value()));
  });
}

void keychain_set(shell::App& app, shell::Invoke& call) {
  // Decoded before the store is touched; the bridge's texts name the key, never the value.
  auto secret = shell::argument<std::string>(call, "secret");
  if (!secret) return call.responder.reject(secret.error());
  // Capturing by reference works because run_on_entry calls this before it returns.
  run_on_entry(app, call, [&](SecretEntry& entry) -> shell::Result<shell::Json> {
    if (auto stored = entry.set_password(secret.value()); !stored) return shell::Error{stored.error()};
    return shell::Json(nullptr);
  });
}

void keychain_delete(shell::App& app, shell::Invoke& call) {
  run_on_entry(app, call, [](SecretEntry& entry) -> shell::Result<shell::Json> {
    if (auto removed = entry.remove(); !removed) return shell::Error{removed.error()};
    return shell::Json(nullptr);
  });
}

}  // namespace orbalune
