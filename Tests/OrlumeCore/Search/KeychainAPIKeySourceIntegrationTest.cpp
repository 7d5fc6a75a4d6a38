// The model-key source against a real gnome-keyring on a private session bus that the test
// starts and stops itself; it never touches the user's own keyring.
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

#include "OrlumeCore/Crypto/SecretServiceConnection.hpp"
#include "OrlumeCore/Search/RAGError.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/KeyringTestSuite.hpp"

namespace orlume {
namespace {

using testing::EnvironmentVariable;

constexpr const char* kFallback = "ORLUME_TEST_FIREWORKS_KEY";

// The secrets of every item under the source's two attributes, as another program sees them.
std::vector<std::string> storedSecrets(const KeychainAPIKeySource& source) {
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(source.service.c_str()));
  g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(source.account.c_str()));
  const SecretServiceConnection connection;
  GError* error = nullptr;
  GList* found = secret_service_search_sync(
      connection.service(), nullptr, query,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  g_hash_table_unref(query);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  std::vector<std::string> secrets;
  for (GList* node = found; node != nullptr; node = node->next) {
    SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(node->data));
    gsize length = 0;
    const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
    secrets.emplace_back(bytes ? std::string(bytes, length) : std::string());
    if (value) secret_value_unref(value);
  }
  g_list_free_full(found, g_object_unref);
  return secrets;
}

class KeychainAPIKeySourceIntegrationTest : public testing::KeyringTestSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyringReady());
    source.envFallback = kFallback;
    source.clear();
  }

  KeychainAPIKeySource source;
};

TEST_F(KeychainAPIKeySourceIntegrationTest, WithoutAnItemTheEnvironmentAnswersOrNothingDoes) {
  EXPECT_FALSE(source.hasStoredKey());
  {
    EnvironmentVariable set(kFallback, "env-key");
    EXPECT_EQ(source.apiKey(), "env-key");
  }
  for (const std::optional<std::string>& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
    EnvironmentVariable unset(kFallback, value);
    try {
      (void)source.apiKey();
      ADD_FAILURE() << "a key out of nowhere";
    } catch (const RAGError& error) {
      EXPECT_EQ(error, RAGError::missingKey("Secret Service keyring cc.zunt.orlume/fireworks-api-key or $" +
                                            std::string(kFallback)));
    }
  }
}

TEST_F(KeychainAPIKeySourceIntegrationTest, StoresTheTrimmedKeyAndReplacesIt) {
  EnvironmentVariable set(kFallback, "env-key");
  source.store("  fw_key 1\n");
  EXPECT_TRUE(source.hasStoredKey());
  EXPECT_EQ(source.apiKey(), "fw_key 1");
  source.store("fw_key_2");
  EXPECT_EQ(storedSecrets(source), std::vector<std::string>{"fw_key_2"});
  EXPECT_EQ(source.apiKey(), "fw_key_2");

  // Another account is another item.
  KeychainAPIKeySource other = source;
  other.account = "another-account";
  EXPECT_FALSE(other.hasStoredKey());
}

TEST_F(KeychainAPIKeySourceIntegrationTest, WhiteSpaceOnlyRemovesTheItemAndClearingTwiceSucceeds) {
  source.store("fw_key");
  source.store(" \t\n");
  EXPECT_FALSE(source.hasStoredKey());
  EXPECT_TRUE(storedSecrets(source).empty());
  EXPECT_NO_THROW(source.clear());
}

TEST_F(KeychainAPIKeySourceIntegrationTest, AnEmptyItemExistsButTheEnvironmentGivesTheKey) {
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(source.service.c_str()));
  g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(source.account.c_str()));
  SecretValue* empty = secret_value_new("", 0, "text/plain");
  GError* error = nullptr;
  {
    const SecretServiceConnection connection;
    secret_service_store_sync(connection.service(), nullptr, query, SECRET_COLLECTION_DEFAULT, "planted", empty,
                              nullptr, &error);
  }
  secret_value_unref(empty);
  g_hash_table_unref(query);
  ASSERT_EQ(error, nullptr) << error->message;

  EnvironmentVariable set(kFallback, "env-key");
  EXPECT_TRUE(source.hasStoredKey());
  EXPECT_EQ(source.apiKey(), "env-key");
}

}  // namespace
}  // namespace orlume
