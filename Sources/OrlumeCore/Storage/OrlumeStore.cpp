#include "OrlumeCore/Storage/OrlumeStore.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "CSQLiteVec/CSQLiteVec.h"
#include "OrlumeCore/Common/PrivateFileModes.hpp"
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

std::string kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Whether the tables of `connection` are ours: none at all, or a migration record that holds at
// least one of our identifiers. Throws DatabaseError when the file cannot be read.
enum class Contents { noTables, ours, foreign };
Contents contentsOf(DatabaseConnection& connection) {
  const int64_t tables = connection.scalar<int64_t>("SELECT count(*) FROM sqlite_master WHERE type = 'table'").value_or(0);
  if (tables == 0) return Contents::noTables;
  const bool hasRecord =
      connection.scalar<int64_t>(
          "SELECT count(*) FROM pragma_table_info('schema_migrations') WHERE name = 'identifier'").value_or(0) > 0;
  if (!hasRecord) return Contents::foreign;
  bool ours = false;
  const std::vector<std::string> known = Schema::migrator().identifiers();
  connection.forEach("SELECT identifier FROM schema_migrations", [&](Statement& row) {
    const auto identifier = row.get<std::optional<std::string>>(0);
    if (identifier && std::find(known.begin(), known.end(), *identifier) != known.end()) ours = true;
  });
  return ours ? Contents::ours : Contents::foreign;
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

void OrlumeStore::applyPageCache(DatabaseConfiguration& configuration) {
  // Set after the key: the pragma reads the schema, which an encrypted file shows only then.
  configuration.addPreparation([](DatabaseConnection& connection) {
    connection.executeScript("PRAGMA cache_size = -" + std::to_string(pageCacheKibibytes));
  });
}

int64_t OrlumeStore::limitProcessSQLiteMemory(int64_t bytes) {
  return sqlite3_soft_heap_limit64(bytes < 0 ? 0 : bytes);
}

void OrlumeStore::checkNamedPath(const fs::path& url) {
  struct stat info {};
  if (::stat(url.c_str(), &info) != 0) return;  // absent (or unreachable: the opening says why)
  if (!S_ISREG(info.st_mode)) throw StoreError::notAFile(url, kindOfFile(info.st_mode));
  if (info.st_size == 0) throw StoreError::emptyFile(url);
}

bool OrlumeStore::checkFileStatus(const fs::path& url, bool forWriting) {
  struct stat info {};
  if (::stat(url.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) throw StoreError::notAFile(url, kindOfFile(info.st_mode));
  if (info.st_uid != ::geteuid()) throw StoreError::ownedByAnotherUser(url, info.st_uid);
  // The owner's write bit, not access(2): a read-only file stays read-only for a privileged user too.
  if (forWriting && (info.st_mode & S_IWUSR) == 0) {
    throw StoreError::readOnlyFile(url, PrivateFileModes::octal(info.st_mode));
  }
  if (info.st_size == 0) {
    if (forWriting) return false;  // holds nothing yet: the opening makes it a new database
    throw StoreError::emptyFile(url);
  }
  return true;
}

DatabaseConfiguration::PreparationStep OrlumeStore::contentsCheck(const fs::path& url, bool forWriting) {
  return [url, forWriting](DatabaseConnection& connection) {
    const Contents contents = contentsOf(connection);
    if (contents == Contents::foreign) throw StoreError::foreignDatabase(url);
    if (contents == Contents::noTables && !forWriting) throw StoreError::foreignDatabase(url, false);
  };
}

void OrlumeStore::translateOpeningError(const fs::path& url, bool keyGiven) {
  try {
    throw;
  } catch (const DatabaseError& error) {
    if (error.isBusy() || error.code() != DatabaseError::Code::engine) throw;
    if (keyGiven && error.isNotADatabase()) throw StoreError::keyDoesNotOpen(url);
    const int code = error.resultCode();
    if (code == SQLITE_CANTOPEN && !fileExists(url)) throw StoreError::cannotCreate(url);
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_CANTOPEN) {
      throw StoreError::unreadable(url, sqlite3_errstr(error.resultCode()));
    }
    throw;
  }
}

void OrlumeStore::verifyExistingFile(const fs::path& url, const std::optional<SymmetricKey>& key, bool forWriting) {
  if (!checkFileStatus(url, forWriting)) return;
  DatabaseConfiguration configuration;
  configuration.readOnly = true;
  configuration.busyTimeoutMs = busyTimeoutMs;
  if (key) applyKey(configuration, *key);
  try {
    DatabaseConnection connection(url, DatabaseConnection::OpenMode::readOnly, configuration);
    contentsCheck(url, forWriting)(connection);
  } catch (const DatabaseError&) {
    translateOpeningError(url, key.has_value());
  }
}

std::shared_ptr<DatabasePool> OrlumeStore::openWriter(const fs::path& url,
                                                      const std::optional<SymmetricKey>& key) {
  recoverInterruptedEncryption(url);
  const bool holdsData = checkFileStatus(url, true);
  DatabaseConfiguration configuration = baseConfiguration();
  configuration.busyTimeoutMs = busyTimeoutMs;
  if (key) applyKey(configuration, *key);
  registerSQLiteVec(configuration);
  applyPageCache(configuration);
  // Judged on the writer's own connection before it switches the journal mode, the first change.
  if (holdsData) configuration.verifyBeforeUse = contentsCheck(url, true);
  std::shared_ptr<DatabasePool> pool;
  try {
    pool = std::make_shared<DatabasePool>(url, std::move(configuration));
  } catch (const DatabaseError&) {
    translateOpeningError(url, key.has_value());
  }
  Schema::migrator().migrate(*pool);
  return pool;
}

std::shared_ptr<DatabaseReadOnlyPool> OrlumeStore::openReader(const fs::path& url,
                                                              const std::optional<SymmetricKey>& key) {
  if (!fileExists(url)) throw StoreError::databaseMissing(url);
  checkFileStatus(url, false);
  DatabaseConfiguration configuration = baseConfiguration();
  configuration.readOnly = true;
  configuration.busyTimeoutMs = busyTimeoutMs;
  if (key) applyKey(configuration, *key);
  registerSQLiteVec(configuration);
  applyPageCache(configuration);
  configuration.verifyBeforeUse = contentsCheck(url, false);
  try {
    return std::make_shared<DatabaseReadOnlyPool>(url, std::move(configuration));
  } catch (const DatabaseError&) {
    translateOpeningError(url, key.has_value());
  }
  return nullptr;  // not reached: the translation always throws
}

std::shared_ptr<DatabasePool> OrlumeStore::openWriterAutoKey(const fs::path& url,
                                                             MasterKeyStore& keyStore) {
  // Restore first, so that an interrupted conversion is never mistaken for a missing file and
  // covered by a new, empty database.
  recoverInterruptedEncryption(url);
  // Only a brand-new database may get a brand-new key. An empty file holds no data yet, so it
  // counts as new. What cannot be ours is refused before the key store is asked.
  if (!checkFileStatus(url, true)) return openWriter(url, keyStore.loadOrCreate());
  if (isEncryptedFile(url)) return openWriter(url, existingKey(url, keyStore));
  return openWriter(url, std::nullopt);
}

std::shared_ptr<DatabaseReadOnlyPool> OrlumeStore::openReaderAutoKey(const fs::path& url,
                                                                     MasterKeyStore& keyStore) {
  if (fileExists(url)) checkFileStatus(url, false);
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
  verifyExistingFile(url, std::nullopt, true);
  struct stat original {};
  if (::stat(url.c_str(), &original) != 0) throw StoreError::databaseMissing(url);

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
  // The encrypted copy takes the place of the file, so it takes its mode as well.
  fs::permissions(temporary, static_cast<fs::perms>(original.st_mode & 07777), fs::perm_options::replace);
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
