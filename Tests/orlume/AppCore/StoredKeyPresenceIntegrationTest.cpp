// Whether a model key is stored, kept between changes the watch hears, against a real
// gnome-keyring on a private session bus that the test starts and stops itself.
#include "orlume/AppCore/StoredKeyPresence.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <thread>

#include "OrlumeCore/Crypto/SecretServiceWatch.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "Support/KeyringTestSuite.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume::app {
namespace {

using namespace std::chrono_literals;

// Whether `watch` counts a change within a few seconds of `since`.
bool heardAfter(const SecretServiceWatch& watch, uint64_t since) {
  return testing::waitForCondition([&] { return watch.changes() > since; }, 10s, 10ms);
}

// Another program storing the key under the source's attributes, as a keyring manager would.
void storeElsewhere(const KeychainAPIKeySource& source, const char* secret) {
  const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                               SECRET_SCHEMA_DONT_MATCH_NAME,
                               {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                               0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "stored by another program", secret, nullptr, &error,
                             "service", source.service.c_str(), "account", source.account.c_str(), nullptr);
  ASSERT_EQ(error, nullptr) << error->message;
}

class StoredKeyPresenceIntegrationTest : public testing::KeyringTestSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyringReady());
    source.clear();
  }

  KeychainAPIKeySource source;
};

TEST_F(StoredKeyPresenceIntegrationTest, APresenceKeptBetweenChangesFollowsAKeyStoredByAnotherProgram) {
  auto watch = std::make_shared<SecretServiceWatch>();
  int asked = 0;
  StoredKeyPresence presence(
      [&] {
        ++asked;
        return source.hasStoredKey();
      },
      StoredKeyPresence::Heard{.hears = [watch] { return watch->hears(); },
                                    .changes = [watch] { return watch->changes(); }});
  EXPECT_FALSE(presence.read());
  EXPECT_FALSE(presence.read());
  EXPECT_EQ(asked, 1) << "nothing changed, nothing asked";

  const uint64_t seen = watch->changes();
  storeElsewhere(source, "sk-stored-by-another-program");
  ASSERT_TRUE(heardAfter(*watch, seen));
  EXPECT_TRUE(presence.read()) << "the other program's key shows";
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace orlume::app
