// The keychain commands against a real secret service. keychain-session.sh runs this binary in a
// private D-Bus session, with a fresh, unlocked gnome-keyring ("keyring", and "locked" for the
// tests that lock it) or with no secret service at all ("bare"); run any other way, the tests
// refuse to start so that they never write to a real user's keyring.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "headless_app.hpp"
#include "keychain/commands.hpp"

namespace {

using shell::Json;

constexpr const char* kService = "ai.kestrava.orbalune";  // the test context's identifier

// The item as any other Secret Service client sees it: service and account attributes only.
const SecretSchema* item_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "test.any";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

void store_raw(const std::string& bytes) {
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  secret_password_store_binary_sync(item_schema(), SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error,
                                    "service", kService, "account", "refresh-token", nullptr);
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;
}

// Every matching item's secret, so a duplicate item shows up as a second entry.
std::vector<std::string> stored_raw() {
  GError* error = nullptr;
  GHashTable* attributes =
      secret_attributes_build(item_schema(), "service", kService, "account", "refresh-token", nullptr);
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* items = secret_service_search_sync(nullptr, item_schema(), attributes, flags, nullptr, &error);
  g_hash_table_unref(attributes);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  std::vector<std::string> secrets;
  for (GList* at = items; at; at = at->next) {
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(at->data));
    gsize length = 0;
    const gchar* data = value ? secret_value_get(value, &length) : "";
    secrets.emplace_back(data, length);
    if (value) secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return secrets;
}

std::string bus_mode() {
  const char* mode = std::getenv("ORBALUNE_KEYCHAIN_TEST_BUS");
  return mode ? mode : "";
}

const Json kNull{{"ok", true}, {"value", nullptr}};

Json resolved(const Json& value) { return Json{{"ok", true}, {"value", value}}; }

class KeychainTest : public testing_support::HeadlessAppTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(bus_mode(), "keyring") << "run through tests/native/keychain-session.sh";
    start_app({"main", "note-1"});
    if (HasFatalFailure()) return;
    ASSERT_EQ(call("keychain_delete", Json::object()), kNull);
  }
  Json get(const std::string& label = "main") { return call("keychain_get", Json::object(), label); }
  Json set(const Json& secret) { return call("keychain_set", {{"secret", secret}}); }
};

TEST_F(KeychainTest, StoresExactlyTheGivenTextInOneItem) {
  const std::vector<std::string> secrets{
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJl",
      "tökën ✓ 日本語 🔑 Ωμέγα",
      std::string("before\0after", 12),
      "",
      std::string(8192, 'x'),
  };
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret.substr(0, 40));
    EXPECT_EQ(set(secret), kNull);
    EXPECT_EQ(get(), resolved(secret));
    EXPECT_EQ(get("note-1"), resolved(secret));  // one item for every window
    EXPECT_EQ(stored_raw(), std::vector<std::string>{secret});
  }
}

TEST_F(KeychainTest, OverwriteKeepsOneItemWithTheNewSecret) {
  EXPECT_EQ(set("first-token"), kNull);
  EXPECT_EQ(set("second-token"), kNull);
  EXPECT_EQ(get(), resolved("second-token"));
  EXPECT_EQ(stored_raw(), std::vector<std::string>{"second-token"});
}

TEST_F(KeychainTest, MissingItemReadsAsNullAndDeletesSucceed) {
  EXPECT_EQ(get(), kNull);
  EXPECT_EQ(call("keychain_delete", Json::object()), kNull);

  EXPECT_EQ(set("token"), kNull);
  EXPECT_EQ(call("keychain_delete", Json::object()), kNull);
  EXPECT_EQ(get(), kNull);
  EXPECT_TRUE(stored_raw().empty());
  EXPECT_EQ(call("keychain_delete", Json::object()), kNull);
}

TEST_F(KeychainTest, NonUtf8ItemFailsToReadAndIsOverwrittenBySet) {
  store_raw("\xff\xfe token \xc3");
  EXPECT_EQ(rejection(get()), "Data is not UTF-8 encoded");
  EXPECT_EQ(set("fresh"), kNull);
  EXPECT_EQ(get(), resolved("fresh"));
}

TEST_F(KeychainTest, ArgumentErrorsLeaveTheItemAlone) {
  ASSERT_EQ(set("kept-token"), kNull);
  EXPECT_EQ(rejection(call("keychain_set", Json::object())), "command keychain_set missing required key secret");
  EXPECT_EQ(rejection(call("keychain_set", {{"Secret", "other-token"}})),
            "command keychain_set missing required key secret");
  for (const Json& bad : {Json(987654321), Json(nullptr), Json{{"token", "nested-token"}}, Json::array({"x"})}) {
    SCOPED_TRACE(bad.dump());
    std::string error = rejection(set(bad));
    EXPECT_NE(error.find("`secret`"), std::string::npos) << error;
    EXPECT_NE(error.find("`keychain_set`"), std::string::npos) << error;
    EXPECT_EQ(error.find("987654321"), std::string::npos) << error;
    EXPECT_EQ(error.find("nested-token"), std::string::npos) << error;
  }
  EXPECT_EQ(get(), resolved("kept-token"));
}

// Windows call at the same time from different workers; each call opens its own connection.
TEST_F(KeychainTest, ConcurrentCallsFromManyWorkersAllReply) {
  constexpr int kCalls = 12;
  std::vector<std::future<std::string>> replies;
  std::vector<std::thread> workers;
  for (int i = 0; i < kCalls; ++i) {
    auto reply = std::make_shared<std::promise<std::string>>();
    replies.push_back(reply->get_future());
    workers.emplace_back([this, i, reply] {
      shell::Responder responder([reply](std::string json) { reply->set_value(std::move(json)); },
                                 [](std::function<void()> task) { task(); });
      bool setting = i % 2 == 0;
      shell::Invoke invoke{setting ? "keychain_set" : "keychain_get",
                           setting ? Json{{"secret", "token-" + std::to_string(i)}} : Json::object(), "main",
                           responder};
      (setting ? orbalune::keychain_set : orbalune::keychain_get)(*app_, invoke);
    });
  }
  for (auto& worker : workers) worker.join();
  for (auto& reply : replies) EXPECT_TRUE(Json::parse(reply.get()).at("ok").get<bool>());
  std::vector<std::string> left = stored_raw();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("token-", 0), 0u) << left[0];
}

// The keyring is locked and no prompt can unlock it (no prompter on the private bus): a stored
// token must not read as missing, nor a delete report it gone while it stays stored.
class KeychainLockedTest : public KeychainTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(bus_mode(), "locked") << "run through tests/native/keychain-session.sh";
    start_app({"main"});
  }

  static void lock_default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
    GList objects{collection, nullptr, nullptr};
    secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(error, nullptr) << error->message;
  }
};

TEST_F(KeychainLockedTest, EveryCommandFailsAndTheItemStays) {
  ASSERT_EQ(set("locked-away-token"), kNull);
  lock_default_collection();
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"keychain_get", Json::object()},
           {"keychain_set", Json{{"secret", "replacement-token"}}},
           {"keychain_delete", Json::object()}}) {
    SCOPED_TRACE(command);
    std::string error = rejection(call(command, args));
    EXPECT_EQ(error.rfind("Couldn't access platform secure storage: ", 0), 0u) << error;
    EXPECT_EQ(error.find("No secret store is running"), std::string::npos) << error;
    EXPECT_EQ(error.find("token"), std::string::npos) << error;
  }
  GError* error = nullptr;
  GHashTable* attributes =
      secret_attributes_build(item_schema(), "service", kService, "account", "refresh-token", nullptr);
  GList* items = secret_service_search_sync(nullptr, item_schema(), attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr, &error);
  g_hash_table_unref(attributes);
  ASSERT_EQ(error, nullptr) << error->message;
  EXPECT_EQ(g_list_length(items), 1u);
  g_list_free_full(items, g_object_unref);
}

class KeychainWithoutStoreTest : public testing_support::HeadlessAppTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(bus_mode(), "bare") << "run through tests/native/keychain-session.sh";
    start_app({"main"});
  }
};

TEST_F(KeychainWithoutStoreTest, EveryCommandFailsWithAClearTextAndNoSecret) {
  const std::string secret = "do-not-echo-this-token";
  struct Case {
    const char* command;
    Json args;
  };
  for (const Case& c : {Case{"keychain_get", Json::object()}, Case{"keychain_set", Json{{"secret", secret}}},
                        Case{"keychain_delete", Json::object()}}) {
    SCOPED_TRACE(c.command);
    std::string error = rejection(call(c.command, c.args));
    EXPECT_EQ(error.rfind("Couldn't access platform secure storage: No secret store is running: ", 0), 0u) << error;
    EXPECT_NE(error.find("org.freedesktop.secrets"), std::string::npos) << error;
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
  }
}

}  // namespace
