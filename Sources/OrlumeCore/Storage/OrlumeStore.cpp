#include "OrlumeCore/Storage/OrlumeStore.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "CSQLiteVec/CSQLiteVec.h"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/Schema.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

constexpr std::array<uint8_t, 16> kPlaintextHeader = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                      'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// Holds a passphrase and wipes it when done.
struct Passphrase {
  std::string text;
  explicit Passphrase(const SymmetricKey& key) : text(OrlumeStore::hexPassphrase(key)) {}
  ~Passphrase() { OPENSSL_cleanse(text.data(), text.size()); }
  Passphrase(const Passphrase&) = delete;
  Passphrase& operator=(const Passphrase&) = delete;
};

fs::path sibling(const fs::path& url, const char* name) { return url.parent_path() / name; }

fs::path withSuffix(const fs::path& path, const char* suffix) { return fs::path(path.string() + suffix); }

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Makes the renames in `folder` durable before the next step relies on them.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool fileExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

DatabaseConfiguration baseConfiguration() {
  DatabaseConfiguration configuration;
  configuration.foreignKeysEnabled = true;
  return configuration;
}

}  // namespace

fs::path OrlumeStore::defaultDatabaseURL(const XdgDirectories& directories) {
  const fs::path folder = directories.dataHome() / productFolderName;
  fs::create_directories(folder);
  return folder / databaseFilename;
}

std::string OrlumeStore::hexPassphrase(const SymmetricKey& key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(SymmetricKey::sizeBytes * 2);
  for (const uint8_t byte : key.bytes()) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0f]);
  }
  return text;
}

void OrlumeStore::applyKey(DatabaseConfiguration& configuration, const SymmetricKey& key) {
  configuration.addPreparation([key](DatabaseConnection& connection) {
    Passphrase passphrase(key);
    const int rc = sqlite3_key(connection.handle(), passphrase.text.data(),
                               static_cast<int>(passphrase.text.size()));
    if (rc != SQLITE_OK) throw DatabaseError::fromConnection(connection.handle(), rc, "applying the key");
  });
}

void OrlumeStore::registerSQLiteVec(DatabaseConfiguration& configuration) {
  configuration.addPreparation([](DatabaseConnection& connection) {
    const int rc = connection.handle() ? orlume_init_sqlite_vec(connection.handle()) : -1;
    if (rc != 0) throw StoreError::vecInitFailed(rc);
  });
}

std::shared_ptr<DatabasePool> OrlumeStore::openWriter(const fs::path& url,
                                                      const std::optional<SymmetricKey>& key) {
  recoverInterruptedEncryption(url);
  DatabaseConfiguration configuration = baseConfiguration();
  configuration.busyTimeoutMs = busyTimeoutMs;
  if (key) applyKey(configuration, *key);
  registerSQLiteVec(configuration);
  auto pool = std::make_shared<DatabasePool>(url, std::move(configuration));
  Schema::migrator().migrate(*pool);
  return pool;
}

std::shared_ptr<DatabaseReadOnlyPool> OrlumeStore::openReader(const fs::path& url,
                                                              const std::optional<SymmetricKey>& key) {
  if (!fileExists(url)) throw StoreError::databaseMissing(url);
  DatabaseConfiguration configuration = baseConfiguration();
  configuration.readOnly = true;
  configuration.busyTimeoutMs = busyTimeoutMs;
  if (key) applyKey(configuration, *key);
  registerSQLiteVec(configuration);
  return std::make_shared<DatabaseReadOnlyPool>(url, std::move(configuration));
}

std::shared_ptr<DatabasePool> OrlumeStore::openWriterAutoKey(const fs::path& url,
                                                             MasterKeyStore& keyStore) {
  // Restore first, so that an interrupted conversion is never mistaken for a missing file and
  // covered by a new, empty database.
  recoverInterruptedEncryption(url);
  // Only a brand-new database may get a brand-new key. An empty file holds no data yet, so it
  // counts as new.
  std::error_code sizeError;
  if (!fileExists(url) || fs::file_size(url, sizeError) == 0) return openWriter(url, keyStore.loadOrCreate());
  if (isEncryptedFile(url)) return openWriter(url, existingKey(url, keyStore));
  return openWriter(url, std::nullopt);
}

std::shared_ptr<DatabaseReadOnlyPool> OrlumeStore::openReaderAutoKey(const fs::path& url,
                                                                     MasterKeyStore& keyStore) {
  if (isEncryptedFile(url)) return openReader(url, existingKey(url, keyStore));
  return openReader(url, std::nullopt);
}

SymmetricKey OrlumeStore::existingKey(const fs::path& url, MasterKeyStore& keyStore) {
  auto key = keyStore.load();
  if (!key) throw StoreError::masterKeyMissing(url);
  return std::move(*key);
}

bool OrlumeStore::isEncryptedFile(const fs::path& url) noexcept {
  const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<uint8_t, 16> header{};
  size_t total = 0;
  while (total < header.size()) {
    const ssize_t n = ::read(fd, header.data() + total, header.size() - total);
    if (n <= 0) {
      if (n < 0) total = 0;  // a read error counts as nothing read
      break;
    }
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  return !(total == header.size() && header == kPlaintextHeader);
}

bool OrlumeStore::recoverInterruptedEncryption(const fs::path& url) {
  const fs::path backup = sibling(url, plaintextBackupFilename);
  if (!fileExists(backup)) return false;
  if (fileExists(url)) {
    // The encrypted copy already took the database's name and only the removal of the
    // plaintext backup was left undone: finish it, so no plaintext copy lingers.
    if (isEncryptedFile(url) && !isEncryptedFile(backup)) removeQuietly(backup);
    return false;
  }
  // The database's own -wal/-shm, if any are left, belong to this same content: keep them.
  fs::rename(backup, url);
  syncFolder(url.parent_path());
  return true;
}

bool OrlumeStore::encryptInPlace(const fs::path& url, const SymmetricKey& key,
                                 const EncryptionProbe& probe) {
  recoverInterruptedEncryption(url);
  if (!fileExists(url)) throw StoreError::databaseMissing(url);
  if (isEncryptedFile(url)) return false;

  Passphrase passphrase(key);
  const fs::path temporary = sibling(url, encryptingFilename);
  const fs::path backup = sibling(url, plaintextBackupFilename);
  for (const char* suffix : {"", "-wal", "-shm"}) removeQuietly(withSuffix(temporary, suffix));

  {
    DatabaseConfiguration configuration;  // no key, no busy wait
    registerSQLiteVec(configuration);
    DatabaseQueue conversion(url, configuration);
    conversion.writeWithoutTransaction([&](DatabaseConnection& c) {
      // Both the path and the passphrase are bound, so neither ever becomes SQL text.
      c.execute("ATTACH DATABASE ? AS encrypted KEY ?", temporary.string(), passphrase.text);
      c.execute("SELECT sqlcipher_export('encrypted')");
      c.executeScript("DETACH DATABASE encrypted");
      // Fold any write-ahead log into the plaintext file, so that the file alone is a complete
      // copy while it waits under the backup name.
      c.executeScript("PRAGMA wal_checkpoint(TRUNCATE)");
    });
    conversion.close();
  }
  if (probe) probe(EncryptionStep::exported);

  // Only ever a stale copy: the database itself exists, so this never deletes the only one.
  removeQuietly(backup);
  fs::rename(url, backup);
  syncFolder(url.parent_path());
  if (probe) probe(EncryptionStep::movedToBackup);

  removeQuietly(withSuffix(url, "-wal"));
  removeQuietly(withSuffix(url, "-shm"));
  if (probe) probe(EncryptionStep::removedCompanions);

  try {
    fs::rename(temporary, url);
  } catch (...) {
    // Never leave the database missing: put the plaintext back before reporting the failure.
    std::error_code ignored;
    fs::rename(backup, url, ignored);
    throw;
  }
  syncFolder(url.parent_path());
  if (probe) probe(EncryptionStep::movedIntoPlace);

  removeQuietly(backup);
  return true;
}

std::vector<std::string> OrlumeStore::expectedMigrations() { return Schema::migrator().identifiers(); }

}  // namespace orlume
