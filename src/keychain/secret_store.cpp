#include "secret_store.hpp"

#include <libsecret/secret.h>

#include <cstring>

namespace orbalune {

namespace {

// Items are found by their service and account alone, whichever program stored them, so the
// item stays the same one a user sees and edits in their keyring manager.
const SecretSchema* item_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Nothing answers for the Secret Service: no session bus, or no service on it and none that the
// bus can start. A locked or slow store is not this.
bool is_missing_store(const GError& error) {
  if (error.domain == G_IO_ERROR) return true;
  if (error.domain != G_DBUS_ERROR) return false;
  switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      return true;
    default:
      return false;
  }
}

// No store to talk to, one that doesn't answer, or its collection is locked or missing: the store
// is unavailable rather than broken.
bool is_unavailable(const GError& error) {
  if (is_missing_store(error)) return true;
  if (error.domain == G_DBUS_ERROR) {
    return error.code == G_DBUS_ERROR_DISCONNECTED || error.code == G_DBUS_ERROR_NO_REPLY ||
           error.code == G_DBUS_ERROR_TIMEOUT || error.code == G_DBUS_ERROR_TIMED_OUT ||
           error.code == G_DBUS_ERROR_SPAWN_NO_MEMORY;
  }
  if (error.domain == SECRET_ERROR)
    return error.code == SECRET_ERROR_IS_LOCKED || error.code == SECRET_ERROR_NO_SUCH_OBJECT;
  return false;
}

shell::Error store_error(GError* raw) {
  ErrorPtr error(raw);
  if (!error) return shell::make_error("Platform secure storage failure: unknown error");
  g_dbus_error_strip_remote_error(error.get());
  std::string description = error->message ? error->message : "unknown error";
  // The page shows this case to the user, so it says what is missing before the system's words.
  if (is_missing_store(*error)) description = std::string(kNoStoreText) + " (" + description + ")";
  return shell::make_error((is_unavailable(*error) ? "Couldn't access platform secure storage: "
                                                   : "Platform secure storage failure: ") +
                           description);
}

// UTF-8 that may carry NUL characters: the token is stored with its exact length, and a NUL is
// valid text that g_utf8_validate alone would refuse.
bool is_utf8(const char* data, std::size_t length) {
  while (length > 0) {
    const void* nul = std::memchr(data, '\0', length);
    std::size_t run = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : length;
    if (!g_utf8_validate(data, static_cast<gssize>(run), nullptr)) return false;
    if (!nul) break;
    data += run + 1;
    length -= run + 1;
  }
  return true;
}

constexpr std::string_view kLockedText =
    "Couldn't access platform secure storage: the keyring holding the item is locked";

}  // namespace

void SecretEntry::ItemsFree::operator()(_GList* items) const { g_list_free_full(items, g_object_unref); }

struct SecretEntry::Handles {
  GMainContext* context = nullptr;
  SecretService* service = nullptr;

  ~Handles() {
    if (service) g_object_unref(service);
    // Dispatch whatever the service's proxies left queued before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  AttributesPtr attributes(const std::string& service_name) const {
    return AttributesPtr(secret_attributes_build(item_schema(), "service", service_name.c_str(), "account",
                                                 std::string(kRefreshTokenAccount).c_str(), nullptr));
  }
};

SecretEntry::SecretEntry(std::string service, std::string label, std::unique_ptr<Handles> handles)
    : service_(std::move(service)), label_(std::move(label)), handles_(std::move(handles)) {}

SecretEntry::~SecretEntry() = default;

shell::Result<std::unique_ptr<SecretEntry>> SecretEntry::open(std::string service, std::string label) {
  // A context of our own keeps the service's signal handling on this thread instead of the
  // toolkit's main loop, which may be running the windows meanwhile.
  auto handles = std::make_unique<Handles>();
  handles->context = g_main_context_new();
  g_main_context_push_thread_default(handles->context);
  GError* error = nullptr;
  handles->service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr,
                                              &error);
  if (!handles->service) return store_error(error);
  return std::unique_ptr<SecretEntry>(new SecretEntry(std::move(service), std::move(label), std::move(handles)));
}

// Every item under the service and account, whichever client wrote it, with a try at unlocking
// the locked ones; those that stay locked are still listed so that callers can report them.
shell::Result<SecretEntry::Items> SecretEntry::find_items() {
  GError* error = nullptr;
  auto attributes = handles_->attributes(service_);
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  Items items(secret_service_search_sync(handles_->service, item_schema(), attributes.get(), flags, nullptr, &error));
  if (error) return store_error(error);
  return items;
}

shell::Result<std::optional<std::string>> SecretEntry::get_password() {
  auto items = find_items();
  if (!items) return shell::Error{items.error()};
  if (!items.value()) return std::optional<std::string>();
  // A locked item is not a missing one: reading it as "no token" would sign the user out.
  SecretItem* item = nullptr;
  for (GList* at = items.value().get(); at && !item; at = at->next)
    if (!secret_item_get_locked(SECRET_ITEM(at->data))) item = SECRET_ITEM(at->data);
  if (!item) return shell::make_error(std::string(kLockedText));
  GError* error = nullptr;
  if (!secret_item_load_secret_sync(item, nullptr, &error)) return store_error(error);
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return shell::make_error(std::string(kLockedText));
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  if (!is_utf8(data, length)) return shell::make_error(std::string(kNotUtf8Text));
  return std::optional<std::string>(std::string(data, length));
}

shell::Result<void> SecretEntry::set_password(std::string_view secret) {
  auto items = find_items();
  if (!items) return shell::Error{items.error()};
  GError* error = nullptr;
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  if (!items.value()) {
    auto attributes = handles_->attributes(service_);
    if (!secret_service_store_sync(handles_->service, item_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   label_.c_str(), value.get(), nullptr, &error))
      return store_error(error);
    return {};
  }
  // An item another client wrote under the same service and account (with other extra attributes)
  // is the item: its secret is replaced in place, so reads never find a stale twin.
  GList* first = items.value().get();
  if (!secret_item_set_secret_sync(SECRET_ITEM(first->data), value.get(), nullptr, &error)) return store_error(error);
  for (GList* twin = first->next; twin; twin = twin->next)
    if (!secret_item_delete_sync(SECRET_ITEM(twin->data), nullptr, &error)) return store_error(error);
  return {};
}

shell::Result<void> SecretEntry::remove() {
  auto items = find_items();
  if (!items) return shell::Error{items.error()};
  for (GList* at = items.value().get(); at; at = at->next) {
    // Signing out must not report the token gone while it is still stored.
    if (secret_item_get_locked(SECRET_ITEM(at->data))) return shell::make_error(std::string(kLockedText));
    GError* error = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, &error)) return store_error(error);
  }
  return {};
}

}  // namespace orbalune
