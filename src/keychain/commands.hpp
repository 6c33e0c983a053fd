#pragma once
// The keychain commands of the bridge: read, write and remove the refresh token. Each blocks on
// the secret store, so the router runs them on the worker pool; each replies once.

#include "shell/app.hpp"

namespace orbalune {

/// {} -> the stored token as a string, or null when none is stored.
void keychain_get(shell::App& app, shell::Invoke& call);
/// {"secret": string} -> null; creates the item or replaces its secret.
void keychain_set(shell::App& app, shell::Invoke& call);
/// {} -> null, whether or not an item existed.
void keychain_delete(shell::App& app, shell::Invoke& call);

}  // namespace orbalune
