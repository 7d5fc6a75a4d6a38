#include <gtest/gtest.h>

#include <fstream>

#include "OrlumeCore/Crypto/SymmetricKey.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlumed/MediaVaultChoice.hpp"
#include "Support/CountingKeyStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

struct VaultFixture : ::testing::Test {
  testing::TemporaryDirectory folder;
  XdgDirectories directories{[this](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_RUNTIME_DIR") return (folder / "runtime").string();
    if (name == "HOME") return folder.path().string();
    return std::nullopt;
  }};
  testing::CountingKeyStore keys;

  void SetUp() override { fs::create_directories(folder / "runtime"); }
};

TEST_F(VaultFixture, BootRuleSealsEncryptedPlaintextStaysAndAMissingKeyWithholdsMedia) {
  const MediaPolicy sealed = chooseMediaPolicy(true, keys, directories);
  EXPECT_EQ(sealed.kind, MediaPolicy::Kind::sealed);
  ASSERT_TRUE(sealed.vault.has_value());
  EXPECT_EQ(sealed.vault->temporaryDirectory(), folder / "runtime" / "orlume");

  const MediaPolicy plain = chooseMediaPolicy(false, keys, directories);
  EXPECT_EQ(plain.kind, MediaPolicy::Kind::plaintext);
  EXPECT_TRUE(plain.mayWriteMedia());
  EXPECT_FALSE(plain.vault.has_value());

  keys.failWith = "keyring locked";
  const MediaPolicy withheld = chooseMediaPolicy(true, keys, directories);
  EXPECT_EQ(withheld.kind, MediaPolicy::Kind::withheld);
  EXPECT_FALSE(withheld.mayWriteMedia());
  EXPECT_EQ(withheld.reason, "keyring locked");
}

TEST_F(VaultFixture, BootRuleClearsDecryptedCopiesLeftByAnEarlierProcess) {
  fs::create_directories(folder / "runtime" / "orlume");
  std::ofstream(folder / "runtime" / "orlume" / "orlume-dec-LEFT.mov") << "plaintext";
  const MediaPolicy sealed = chooseMediaPolicy(true, keys, directories);
  EXPECT_FALSE(fs::exists(folder / "runtime" / "orlume" / "orlume-dec-LEFT.mov"));
}

TEST_F(VaultFixture, ResolveGivesAVaultOnlyForAnEncryptedFileWithAStoredKeyAndNeverMakesOne) {
  const fs::path missing = folder / "missing.sqlite";
  EXPECT_FALSE(resolveMediaVault(missing, keys, directories).has_value());

  const fs::path plaintext = folder / "plain.sqlite";
  OrlumeStore::openWriter(plaintext, std::nullopt);
  EXPECT_FALSE(resolveMediaVault(plaintext, keys, directories).has_value());

  const fs::path encrypted = folder / "encrypted.sqlite";
  const SymmetricKey key = keys.loadOrCreate();
  OrlumeStore::openWriter(encrypted, key);
  const std::optional<MediaVault> vault = resolveMediaVault(encrypted, keys, directories);
  ASSERT_TRUE(vault.has_value());
  EXPECT_EQ(vault->key(), MediaVault(key, folder.path()).key());

  // A lost key is reported, not silently replaced by a new one.
  testing::CountingKeyStore empty;
  try {
    (void)resolveMediaVault(encrypted, empty, directories);
    ADD_FAILURE() << "a vault without a stored key";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.code(), StoreError::Code::masterKeyMissing) << error.what();
  }
  EXPECT_EQ(empty.calls, 0);
  EXPECT_FALSE(empty.load().has_value());

  keys.failWith = "no keyring";
  EXPECT_THROW((void)resolveMediaVault(encrypted, keys, directories), std::runtime_error);
}

}  // namespace
}  // namespace orlume::daemon
