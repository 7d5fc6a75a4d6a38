// The single entry point to the system's one database file: where it lives, how it is opened
// for writing (daemon, maintenance) or reading only (app, queries), the SQLCipher passphrase
// made from the master key, sqlite-vec on every connection, and in-place encryption of a
// plaintext file. Stateless: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/MasterKeyStore.hpp"
#include "OrlumeCore/Crypto/SymmetricKey.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/StoreError.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume {

class OrlumeStore {
 public:
  static constexpr const char* productFolderName = "cc.zunt.orlume";
  static constexpr const char* databaseFilename = "orlume.sqlite";
  static constexpr const char* encryptingFilename = "orlume.encrypting.sqlite";
  static constexpr const char* plaintextBackupFilename = "orlume.plaintext-old.sqlite";
  static constexpr int busyTimeoutMs = 5000;
  // Decrypted pages each connection keeps (SQLite's own default is 2 MB). A search touches the
  // index pages of its terms and the rows it keeps; with this many they stay decrypted between
  // the statements of one search and across searches while nothing is written. A bound, not an
  // allocation: a connection grows toward it only as it reads.
  static constexpr int64_t pageCacheKibibytes = 32 * 1024;
  // What the resident daemon lets all of its connections hold together (page caches, statements,
  // schemas). Its writer and readers each grow toward the bound above as the database grows and
  // never give pages back, so without a shared limit six connections come to hold six copies of
  // the busiest pages. Past the limit a connection reuses its least recently used pages instead of
  // adding more: reads stay correct and pages are decrypted again when needed. The daemon's
  // connections serve its loops only (searches and questions run in the app's and the commands'
  // own processes, with the full cache), so eight times SQLite's own default does.
  static constexpr int64_t residentProcessSQLiteBytes = int64_t{16} * 1024 * 1024;

  // <data home>/cc.zunt.orlume/orlume.sqlite. Creates the folder (not the file). Throws
  // XdgDirectories::Error or std::filesystem::filesystem_error.
  static std::filesystem::path defaultDatabaseURL(const XdgDirectories& directories = XdgDirectories());

  // Opens or creates the file and brings its schema up to date. Throws DatabaseError (a wrong
  // key is the engine's not-a-database error), StoreError::vecInitFailed, migration errors.
  static std::shared_ptr<DatabasePool> openWriter(const std::filesystem::path& url,
                                                  const std::optional<SymmetricKey>& key);
  // Never creates the file and never migrates. Throws StoreError::databaseMissing when absent.
  static std::shared_ptr<DatabaseReadOnlyPool> openReader(const std::filesystem::path& url,
                                                          const std::optional<SymmetricKey>& key);
  // A missing file is created encrypted under `keyStore.loadOrCreate()`. An existing encrypted
  // file only loads the key: throws StoreError::masterKeyMissing when none is stored. An
  // existing plaintext file is opened without a key. Key-store errors pass through unchanged.
  static std::shared_ptr<DatabasePool> openWriterAutoKey(const std::filesystem::path& url,
                                                         MasterKeyStore& keyStore);
  // The key is loaded (never created) from `keyStore` only when the file is encrypted; throws
  // StoreError::masterKeyMissing when none is stored.
  static std::shared_ptr<DatabaseReadOnlyPool> openReaderAutoKey(const std::filesystem::path& url,
                                                                 MasterKeyStore& keyStore);

  // A database path that the user named: nothing (it will be created) or a regular, non-empty
  // file. Throws StoreError::notAFile for a folder or any other kind of file and
  // StoreError::emptyFile for an empty one. Touches nothing.
  static void checkNamedPath(const std::filesystem::path& url);

  // Judges an existing file before anything opens it for real, changing nothing: a file that is
  // not a regular file, belongs to another user, is read-only (when `forWriting`), cannot be read
  // with `key` (StoreError::keyDoesNotOpen when a key was given, else unreadable), or holds
  // tables of which our migrations recorded none, is refused with its StoreError. A missing file
  // passes. An empty file, or a database without tables, passes for writing (it holds nothing
  // yet) and is refused (emptyFile, foreignDatabase) for reading. Both openings call it first.
  static void verifyExistingFile(const std::filesystem::path& url, const std::optional<SymmetricKey>& key,
                                 bool forWriting);

  // False for a missing or unreadable file or a plaintext SQLite file; true otherwise (an empty
  // or short file included). Never throws.
  static bool isEncryptedFile(const std::filesystem::path& url) noexcept;

  // Limits the memory of every database connection of this process together (SQLite's soft heap
  // limit, process-wide); 0 lifts the limit. Returns the limit that was in force.
  static int64_t limitProcessSQLiteMemory(int64_t bytes);

  // The points of an in-place encryption at which tests may interrupt it.
  enum class EncryptionStep { exported, movedToBackup, removedCompanions, movedIntoPlace };
  using EncryptionProbe = std::function<void(EncryptionStep)>;

  // Converts a plaintext file into an encrypted one under the same name, with the same mode.
  // Returns false (and touches nothing) when it is already encrypted. A plaintext file that
  // verifyExistingFile refuses for writing is never converted: its error is thrown with the file
  // as it was. No other process may have the file open.
  static bool encryptInPlace(const std::filesystem::path& url, const SymmetricKey& key,
                             const EncryptionProbe& probe = {});

  // Undoes a conversion that stopped after the plaintext file was moved to its backup name and
  // before the encrypted copy took its place: the backup goes back under the database's name.
  // When the conversion stopped after that, only the stale plaintext backup is removed.
  // Returns true when it restored the database. Writers call it before opening.
  static bool recoverInterruptedEncryption(const std::filesystem::path& url);

  static std::vector<std::string> expectedMigrations();

  // Each key byte as two lower-case hex digits, in key order: 64 characters.
  static std::string hexPassphrase(const SymmetricKey& key);

 private:
  // The status checks of verifyExistingFile; true when the file exists and is not empty.
  static bool checkFileStatus(const std::filesystem::path& url, bool forWriting);
  // The contents check of verifyExistingFile, run on a connection that is already open.
  static DatabaseConfiguration::PreparationStep contentsCheck(const std::filesystem::path& url, bool forWriting);
  // Rethrows the DatabaseError being handled, as the StoreError that says what is wrong with the
  // file when it is one of those; otherwise unchanged.
  [[noreturn]] static void translateOpeningError(const std::filesystem::path& url, bool keyGiven);
  static SymmetricKey existingKey(const std::filesystem::path& url, MasterKeyStore& keyStore);
  static void applyKey(DatabaseConfiguration& configuration, const SymmetricKey& key);
  static void registerSQLiteVec(DatabaseConfiguration& configuration);
  static void applyPageCache(DatabaseConfiguration& configuration);
};

}  // namespace orlume
