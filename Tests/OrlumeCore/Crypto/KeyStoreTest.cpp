#include <gtest/gtest.h>

#include <thread>

#include "OrlumeCore/Crypto/InMemoryKeyStore.hpp"
#include "OrlumeCore/Crypto/KeyStoreError.hpp"

namespace orlume {
namespace {

SymmetricKey keyOf(uint8_t start) {
  std::array<uint8_t, 32> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return SymmetricKey(bytes);
}

TEST(KeyStoreError, TextsNameTheCase) {
  EXPECT_STREQ(KeyStoreError::keychain(-25308, "").what(), "keychain error -25308");
  const auto withDetail = KeyStoreError::keychain(2, "looking up the master key: g-dbus-error-quark: denied");
  EXPECT_STREQ(withDetail.what(), "keychain error 2: looking up the master key: g-dbus-error-quark: denied");
  EXPECT_EQ(withDetail.code(), KeyStoreError::Code::keychain);
  EXPECT_EQ(withDetail.status(), 2);
  EXPECT_STREQ(KeyStoreError::unexpectedData().what(), "keychain returned unexpected data");
  EXPECT_EQ(KeyStoreError::unexpectedData().code(), KeyStoreError::Code::unexpectedData);
}

TEST(InMemoryKeyStore, SeedIsReturnedFromEveryCall) {
  InMemoryKeyStore store(keyOf(9));
  EXPECT_EQ(store.load(), keyOf(9));
  EXPECT_EQ(store.loadOrCreate(), keyOf(9));
  EXPECT_EQ(store.loadOrCreate(), keyOf(9));
}

TEST(InMemoryKeyStore, WithoutSeedLoadFindsNothingUntilTheFirstCreation) {
  InMemoryKeyStore store;
  EXPECT_FALSE(store.load().has_value());
  EXPECT_FALSE(store.load().has_value());  // loading never creates
  const SymmetricKey created = store.loadOrCreate();
  EXPECT_EQ(store.loadOrCreate(), created);
  EXPECT_EQ(store.load(), created);
}

TEST(InMemoryKeyStore, ConcurrentCallersGetOneKey) {
  InMemoryKeyStore store;
  std::vector<std::optional<SymmetricKey>> keys(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < keys.size(); ++i) threads.emplace_back([&, i] { keys[i] = store.loadOrCreate(); });
  for (auto& thread : threads) thread.join();
  for (const auto& key : keys) EXPECT_EQ(key, keys[0]);
}

}  // namespace
}  // namespace orlume
