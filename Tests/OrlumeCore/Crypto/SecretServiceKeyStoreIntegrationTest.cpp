// The master-key store against a real gnome-keyring on a private session bus that the test
// starts and stops itself; it never touches the user's own keyring.
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "OrlumeCore/Crypto/SecretServiceConnection.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/KeyringTestSuite.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::KeyringTestSuite;
using testing::PrivateSessionBus;
using testing::TemporaryDirectory;

// A second process of this same program: when started with these variables it runs one key
// store operation, writes "key:<hex>" or "error:<text>" to the given file and exits, before
// any test runs.
constexpr const char* kChildOperation = "ORLUME_TEST_KEYSTORE_OPERATION";
constexpr const char* kChildOutput = "ORLUME_TEST_KEYSTORE_OUTPUT";

const bool childRan = [] {
  const char* operation = std::getenv(kChildOperation);
  const char* output = std::getenv(kChildOutput);
  if (operation == nullptr || output == nullptr) return false;
  std::string result;
  try {
    auto store = makeProductKeyStore();
    if (std::string_view(operation) == "load") {
      const auto key = store->load();
      result = key ? "key:" + OrlumeStore::hexPassphrase(*key) : "none";
    } else if (std::string_view(operation) == "condition") {
      result = "condition:" + std::to_string(static_cast<int>(store->condition()));
    } else {
      result = "key:" + OrlumeStore::hexPassphrase(store->loadOrCreate());
    }
  } catch (const std::exception& error) {
    result = std::string("error:") + error.what();
  }
  std::ofstream(output) << result;
  std::_Exit(0);
}();

std::string hex(const SymmetricKey& key) { return OrlumeStore::hexPassphrase(key); }

// Direct access to the keyring, to look at and plant items as another program could.
struct Keyring {
  static GHashTable* attributes() {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(SecretServiceKeyStore::productService));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(SecretServiceKeyStore::productAccount));
    return table;
  }

  struct Item {
    std::vector<uint8_t> secret;
    std::map<std::string, std::string> attributes;
  };

  static std::vector<Item> items() {
    GHashTable* query = attributes();
    GError* error = nullptr;
    const SecretServiceConnection connection;
    GList* found = secret_service_search_sync(
        connection.service(), nullptr, query,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    g_hash_table_unref(query);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    std::vector<Item> result;
    for (GList* node = found; node != nullptr; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      Item copy;
      if (SecretValue* value = secret_item_get_secret(item)) {
        gsize length = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(secret_value_get(value, &length));
        copy.secret.assign(bytes, bytes + length);
        secret_value_unref(value);
      }
      GHashTable* itemAttributes = secret_item_get_attributes(item);
      GHashTableIter iter;
      gpointer name, value;
      g_hash_table_iter_init(&iter, itemAttributes);
      while (g_hash_table_iter_next(&iter, &name, &value)) {
        copy.attributes[static_cast<const char*>(name)] = static_cast<const char*>(value);
      }
      g_hash_table_unref(itemAttributes);
      result.push_back(std::move(copy));
    }
    g_list_free_full(found, g_object_unref);
    return result;
  }

  static void plant(const std::string& secret) {
    GHashTable* query = attributes();
    GError* error = nullptr;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
    const SecretServiceConnection connection;
    secret_service_store_sync(connection.service(), nullptr, query, SECRET_COLLECTION_DEFAULT, "planted", value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(query);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }

  static void clear() {
    GHashTable* query = attributes();
    GError* error = nullptr;
    const SecretServiceConnection connection;
    while (secret_service_clear_sync(connection.service(), nullptr, query, nullptr, &error)) {
    }
    g_hash_table_unref(query);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
};

class SecretServiceKeyStoreIntegrationTest : public KeyringTestSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyringReady());
    Keyring::clear();
  }

  // Runs one key-store operation in a new process of this program with `environment`.
  std::string inChild(const std::string& operation, ChildProcess::Environment environment) {
    const fs::path output = scratch / ("child-" + std::to_string(++children));
    environment[kChildOperation] = operation;
    environment[kChildOutput] = output.string();
    ChildProcess child({{ChildProcess::currentExecutable()}, environment, false, false});
    EXPECT_EQ(child.wait(), 0);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string inChild(const std::string& operation) {
    auto environment = ChildProcess::currentEnvironment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus().address();
    return inChild(operation, std::move(environment));
  }

  TemporaryDirectory scratch;
  int children = 0;
};


TEST_F(SecretServiceKeyStoreIntegrationTest, CreatesOnceThenLoadsTheSameKey) {
  auto store = makeProductKeyStore();
  EXPECT_FALSE(store->load().has_value());

  const SymmetricKey created = store->loadOrCreate();
  EXPECT_EQ(store->loadOrCreate(), created);
  ASSERT_TRUE(store->load().has_value());
  EXPECT_EQ(*store->load(), created);

  // One item: the 32 raw key bytes under the two attributes. gnome-keyring may add its own
  // "xdg:schema" bookkeeping; nothing else is set.
  const auto items = Keyring::items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, std::vector<uint8_t>(created.bytes().begin(), created.bytes().end()));
  auto attributes = items[0].attributes;
  attributes.erase("xdg:schema");
  const std::map<std::string, std::string> expected = {{"service", "cc.zunt.orlume"},
                                                       {"account", "bzuhyl-pux-h5"}};
  EXPECT_EQ(attributes, expected);
}

TEST_F(SecretServiceKeyStoreIntegrationTest, AnotherProcessGetsTheSameKey) {
  const std::string createdThere = inChild("loadOrCreate");
  ASSERT_EQ(createdThere.rfind("key:", 0), 0u) << createdThere;

  auto store = makeProductKeyStore();
  const auto here = store->load();
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ("key:" + hex(*here), createdThere);
  EXPECT_EQ(inChild("load"), createdThere);
}

TEST_F(SecretServiceKeyStoreIntegrationTest, ProcessesCreatingAtOnceSettleOnOneKey) {
  std::vector<std::unique_ptr<ChildProcess>> creators;
  std::vector<fs::path> outputs;
  for (int i = 0; i < 4; ++i) {
    outputs.push_back(scratch / ("racer-" + std::to_string(i)));
    auto environment = ChildProcess::currentEnvironment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus().address();
    environment[kChildOperation] = "loadOrCreate";
    environment[kChildOutput] = outputs.back().string();
    creators.push_back(std::make_unique<ChildProcess>(
        ChildProcess::Options{{ChildProcess::currentExecutable()}, environment, false, false}));
  }
  for (auto& creator : creators) EXPECT_EQ(creator->wait(), 0);

  const auto stored = makeProductKeyStore()->load();
  ASSERT_TRUE(stored.has_value());
  for (const auto& output : outputs) {
    std::ifstream in(output);
    std::string result;
    in >> result;
    EXPECT_EQ(result, "key:" + hex(*stored)) << output;
  }
}

TEST_F(SecretServiceKeyStoreIntegrationTest, ItemOfWrongLengthIsReportedAndNeverReplaced) {
  Keyring::plant(std::string(16, 'x'));
  auto store = makeProductKeyStore();
  for (const auto& call : {std::function<void()>([&] { store->load(); }),
                           std::function<void()>([&] { store->loadOrCreate(); })}) {
    try {
      call();
      FAIL() << "accepted a 16-byte key";
    } catch (const KeyStoreError& error) {
      EXPECT_EQ(error.code(), KeyStoreError::Code::unexpectedData);
      EXPECT_STREQ(error.what(), "keychain returned unexpected data");
    }
  }
  const auto items = Keyring::items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, std::vector<uint8_t>(16, 'x'));
}

TEST_F(SecretServiceKeyStoreIntegrationTest, AfterTheItemIsClearedANewKeyIsCreated) {
  auto store = makeProductKeyStore();
  const SymmetricKey first = store->loadOrCreate();
  Keyring::clear();
  EXPECT_FALSE(store->load().has_value());
  EXPECT_EQ(inChild("load"), "none");
  const SymmetricKey second = store->loadOrCreate();
  EXPECT_FALSE(second == first);
  EXPECT_EQ(inChild("load"), "key:" + hex(second));
}

// A keyring locked after the key was made: said so, without a prompt, and usable again once
// unlocked; the same store object follows.
TEST_F(SecretServiceKeyStoreIntegrationTest, ALockedKeyringIsReportedAndUsableAgainAfterTheUnlock) {
  auto store = makeProductKeyStore();
  const SymmetricKey key = store->loadOrCreate();
  EXPECT_EQ(store->condition(), KeyServiceCondition::usable);

  keyring().lock();
  EXPECT_EQ(store->condition(), KeyServiceCondition::keyringLocked);
  try {
    store->load();
    FAIL() << "read a key out of a locked keyring";
  } catch (const KeyStoreError& error) {
    EXPECT_EQ(error.condition(), KeyServiceCondition::keyringLocked) << error.what();
  }

  keyring().unlock();
  EXPECT_EQ(store->condition(), KeyServiceCondition::usable);
  ASSERT_TRUE(store->load().has_value());
  EXPECT_EQ(*store->load(), key);
}

// Without a session bus, or without a Secret Service on it, there is no key at all, and the
// error and the condition say which.
TEST_F(SecretServiceKeyStoreIntegrationTest, UnreachableSecretServiceFailsWithAClearMessage) {
  PrivateSessionBus bareBus;  // a bus on which nobody offers the Secret Service
  struct Case {
    const char* name;
    std::optional<std::string> address;
    KeyServiceCondition condition;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no session bus at all", std::nullopt, KeyServiceCondition::noSessionBus, "no session bus is reachable"},
      {"a bus address nobody listens on", "unix:path=" + (scratch / "no-bus").string(),
       KeyServiceCondition::noSessionBus, "no session bus is reachable"},
      {"a bus without a keyring", bareBus.address(), KeyServiceCondition::noKeyService,
       "no Secret Service is reachable"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto environment = ChildProcess::currentEnvironment();
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    environment.erase("DISPLAY");
    environment.erase("XDG_RUNTIME_DIR");
    if (testCase.address) environment["DBUS_SESSION_BUS_ADDRESS"] = *testCase.address;
    for (const char* operation : {"load", "loadOrCreate"}) {
      const std::string result = inChild(operation, environment);
      EXPECT_EQ(result.rfind("error:keychain error ", 0), 0u) << result;
      EXPECT_NE(result.find(testCase.reason), std::string::npos) << result;
    }
    EXPECT_EQ(inChild("condition", environment),
              "condition:" + std::to_string(static_cast<int>(testCase.condition)));
  }
  EXPECT_TRUE(Keyring::items().empty());
}

}  // namespace
}  // namespace orlume
