#pragma once
// The one secret-store item the program keeps: the refresh token, in the user's default Secret
// Service collection under (service = the app identifier, account "refresh-token"). Every call
// blocks on D-Bus, so it belongs on a worker thread, never the main one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

struct _GList;

namespace orbalune {

inline constexpr std::string_view kRefreshTokenAccount = "refresh-token";
inline constexpr std::string_view kNotUtf8Text = "Data is not UTF-8 encoded";
/// Begins the description when no Secret Service runs; the web application looks for it.
inline constexpr std::string_view kNoStoreText =
    "No secret store is running: start a Secret Service such as GNOME Keyring";

/// A connection to the session's secret service for one item. Create, use and destroy it on the
/// same thread: it confines its D-Bus traffic to a main context of its own for its lifetime.
/// Error texts name the kind of failure and the store's own description, never the secret.
/// Store failures and a locked keyring fail every operation; only a missing item is not a failure.
class SecretEntry {
 public:
  /// Connects to the secret service; fails when none is reachable on the session bus.
  static shell::Result<std::unique_ptr<SecretEntry>> open(std::string service, std::string label);
  ~SecretEntry();
  SecretEntry(const SecretEntry&) = delete;
  SecretEntry& operator=(const SecretEntry&) = delete;

  /// The stored text, or nothing when no item exists.
  shell::Result<std::optional<std::string>> get_password();
  /// Replaces the item's secret, creating the item when missing.
  shell::Result<void> set_password(std::string_view secret);
  /// Removes the item; a missing item is not an error.
  shell::Result<void> remove();

 private:
  struct ItemsFree {
    void operator()(_GList* items) const;
  };
  using Items = std::unique_ptr<_GList, ItemsFree>;
  struct Handles;
  shell::Result<Items> find_items();
  SecretEntry(std::string service, std::string label, std::unique_ptr<Handles> handles);
  std::string service_;
  std::string label_;
  std::unique_ptr<Handles> handles_;
};

}  // namespace orbalune
