// The watch against a real gnome-keyring on a private session bus that the test starts and stops
// itself; it never touches the user's own keyring.
#include "OrlumeCore/Crypto/SecretServiceWatch.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <thread>

#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "Support/KeyringTestSuite.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

// Whether `watch` counts a change within a few seconds of `since`.
bool heardAfter(const SecretServiceWatch& watch, uint64_t since) {
  return testing::waitForCondition([&] { return watch.changes() > since; }, 10s, 10ms);
}

class SecretServiceWatchIntegrationTest : public testing::KeyringTestSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyringReady());
    source.clear();
  }

  KeychainAPIKeySource source;
};

TEST_F(SecretServiceWatchIntegrationTest, HearsAKeyStoredChangedAndRemovedAndNothingWhenOnlyAskedAbout) {
  SecretServiceWatch watch;
  ASSERT_TRUE(watch.hears());
  uint64_t seen = watch.changes();
  source.store("sk-first-key-of-the-watch");
  ASSERT_TRUE(heardAfter(watch, seen)) << "a stored key";
  seen = watch.changes();
  source.store("sk-second-key-of-the-watch");
  ASSERT_TRUE(heardAfter(watch, seen)) << "a key replaced";
  seen = watch.changes();
  source.clear();
  ASSERT_TRUE(heardAfter(watch, seen)) << "a key removed";

  std::this_thread::sleep_for(300ms);  // the last signals arrive
  seen = watch.changes();
  for (int question = 0; question < 5; ++question) (void)source.hasStoredKey();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(watch.changes(), seen) << "questions alone change nothing";
}

// Made and gone at once, again and again: each watch stops its listener (none is left waiting).
TEST_F(SecretServiceWatchIntegrationTest, AWatchGoneAsSoonAsMadeStopsItsListener) {
  for (int made = 0; made < 200; ++made) {
    SecretServiceWatch watch;
    EXPECT_TRUE(watch.hears());
  }
}

}  // namespace
}  // namespace orlume
