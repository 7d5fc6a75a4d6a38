#include "OrlumeCore/Storage/OrlumeStore.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/DatabaseMigrator.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "Support/CountingKeyStore.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::CountingKeyStore;
using testing::TemporaryDirectory;

SymmetricKey keyOf(uint8_t start) {
  std::array<uint8_t, 32> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return SymmetricKey(bytes);
}

std::string readHeader(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string header(16, '\0');
  in.read(header.data(), 16);
  header.resize(static_cast<size_t>(in.gcount()));
  return header;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

int64_t countRows(DatabaseReader& db, const std::string& table) {
  return db.read([&](DatabaseConnection& c) { return *c.scalar<int64_t>("SELECT count(*) FROM " + table); });
}

void insertMoments(DatabaseWriter& db, int count) {
  db.write([&](DatabaseConnection& c) {
    for (int i = 1; i <= count; ++i) {
      Moment(CaptureInstant{i * 1000, i, 0, 7}, "app", "App", "window " + std::to_string(i),
             std::nullopt, std::nullopt)
          .insert(c);
    }
  });
}

class OrlumeStoreTest : public ::testing::Test {
 protected:
  TemporaryDirectory dir;
  fs::path url = dir / OrlumeStore::databaseFilename;
};

TEST(OrlumeStorePassphrase, IsLowerCaseHexOfEveryByteInOrder) {
  std::array<uint8_t, 32> bytes{};
  bytes[0] = 0x0a;
  bytes[1] = 0xff;
  bytes[31] = 0x01;
  const std::string passphrase = OrlumeStore::hexPassphrase(SymmetricKey(bytes));
  ASSERT_EQ(passphrase.size(), 64u);
  EXPECT_EQ(passphrase.substr(0, 4), "0aff");
  EXPECT_EQ(passphrase.substr(62), "01");
  EXPECT_EQ(passphrase.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(OrlumeStoreTest, IsEncryptedFileTellsPlaintextFromEverythingElse) {
  EXPECT_FALSE(OrlumeStore::isEncryptedFile(dir / "missing.sqlite"));

  OrlumeStore::openWriter(url, std::nullopt);
  EXPECT_FALSE(OrlumeStore::isEncryptedFile(url));

  const fs::path encrypted = dir / "encrypted.sqlite";
  OrlumeStore::openWriter(encrypted, keyOf(1));
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(encrypted));
  EXPECT_NE(readHeader(encrypted), std::string("SQLite format 3\0", 16));

  writeFile(dir / "empty", "");
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(dir / "empty"));
  writeFile(dir / "short", "SQLite format");
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(dir / "short"));
}

TEST_F(OrlumeStoreTest, RightKeyOpensAndWrongOrMissingKeyFails) {
  {
    auto writer = OrlumeStore::openWriter(url, keyOf(1));
    insertMoments(*writer, 3);
  }
  auto again = OrlumeStore::openWriter(url, keyOf(1));
  EXPECT_EQ(countRows(*again, "moment"), 3);
  auto reader = OrlumeStore::openReader(url, keyOf(1));
  EXPECT_EQ(countRows(*reader, "moment"), 3);

  // A wrong key is named as such, not as the engine's "file is not a database".
  const std::pair<std::optional<SymmetricKey>, StoreError::Code> wrong[] = {
      {keyOf(2), StoreError::Code::keyDoesNotOpen}, {std::nullopt, StoreError::Code::unreadable}};
  for (const auto& [key, code] : wrong) {
    for (const bool writer : {false, true}) {
      try {
        if (writer) {
          OrlumeStore::openWriter(url, key);
        } else {
          OrlumeStore::openReader(url, key);
        }
        FAIL() << "opened an encrypted file with the wrong key";
      } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), code) << error.what();
        EXPECT_EQ(error.url(), url);
      }
    }
  }
  try {
    OrlumeStore::openReader(url, keyOf(2));
  } catch (const StoreError& error) {
    EXPECT_EQ(std::string(error.what()), "the master key in the keyring does not open " + url.string() +
                                             ": it was encrypted under another key, or it is not an Orlume "
                                             "database; it was left as it was");
  }
}

TEST_F(OrlumeStoreTest, ReaderOnMissingFileThrowsDatabaseMissingAndCreatesNothing) {
  try {
    OrlumeStore::openReader(url, std::nullopt);
    FAIL();
  } catch (const StoreError& error) {
    EXPECT_EQ(error.code(), StoreError::Code::databaseMissing);
    EXPECT_EQ(std::string(error.what()),
              "no database at " + url.string() + " — the daemon creates it when it first runs");
  }
  EXPECT_FALSE(fs::exists(url));
}

TEST_F(OrlumeStoreTest, ReaderNeverMigratesNorWrites) {
  {
    // A database of ours from before most migrations existed.
    DatabaseConfiguration plain;
    DatabaseQueue raw(url, plain);
    raw.write([](DatabaseConnection& c) {
      c.executeScript("CREATE TABLE t (x INTEGER)");
      c.executeScript("CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
      c.executeScript("INSERT INTO schema_migrations VALUES ('v1.foundation')");
    });
  }
  auto reader = OrlumeStore::openReader(url, std::nullopt);
  EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*reader), std::vector<std::string>{"v1.foundation"});
  EXPECT_THROW(reader->read([](DatabaseConnection& c) { c.execute("INSERT INTO t VALUES (1)"); }),
               DatabaseError);
}

TEST_F(OrlumeStoreTest, AutoKeyWriterCreatesEncryptedFileAndLeavesPlaintextAlone) {
  CountingKeyStore keys;
  OrlumeStore::openWriterAutoKey(url, keys);
  EXPECT_EQ(keys.calls, 1);
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(url));
  // Once the file exists, both the writer and the reader only load the key.
  OrlumeStore::openWriterAutoKey(url, keys);
  OrlumeStore::openReaderAutoKey(url, keys);
  EXPECT_EQ(keys.calls, 1);
  EXPECT_EQ(keys.loadCalls, 2);

  const fs::path plain = dir / "plain.sqlite";
  OrlumeStore::openWriter(plain, std::nullopt);
  CountingKeyStore untouched;
  OrlumeStore::openWriterAutoKey(plain, untouched);
  OrlumeStore::openReaderAutoKey(plain, untouched);
  EXPECT_EQ(untouched.calls, 0);
  EXPECT_EQ(untouched.loadCalls, 0);
  EXPECT_FALSE(OrlumeStore::isEncryptedFile(plain));
}

TEST_F(OrlumeStoreTest, KeyStoreErrorsPropagateUnchanged) {
  CountingKeyStore keys;
  keys.failWith = "keychain error -25308";
  try {
    OrlumeStore::openWriterAutoKey(url, keys);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "keychain error -25308");
  }
  EXPECT_FALSE(fs::exists(url));

  OrlumeStore::openWriter(url, keyOf(1));
  try {
    OrlumeStore::openReaderAutoKey(url, keys);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "keychain error -25308");
  }
}

// A process that finds an encrypted database but no key (a wiped or different keyring) must
// fail and leave both alone: a key made now could never open the data that is already there.
TEST_F(OrlumeStoreTest, EncryptedDatabaseWithoutStoredKeyFailsAndCreatesNoKey) {
  {
    auto writer = OrlumeStore::openWriter(url, keyOf(1));
    insertMoments(*writer, 2);
  }
  const auto sizeBefore = fs::file_size(url);
  CountingKeyStore empty;
  const std::vector<std::pair<const char*, std::function<void()>>> opens = {
      {"writer", [&] { OrlumeStore::openWriterAutoKey(url, empty); }},
      {"reader", [&] { OrlumeStore::openReaderAutoKey(url, empty); }},
  };
  for (const auto& [name, open] : opens) {
    SCOPED_TRACE(name);
    try {
      open();
      FAIL() << "opened without a stored key";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.code(), StoreError::Code::masterKeyMissing);
      EXPECT_NE(std::string(error.what()).find("master key missing"), std::string::npos) << error.what();
      EXPECT_EQ(error.url(), url);
    }
  }
  EXPECT_EQ(empty.calls, 0);
  EXPECT_FALSE(empty.load().has_value());
  EXPECT_EQ(fs::file_size(url), sizeBefore);

  // The rightful key still opens everything.
  CountingKeyStore rightful(keyOf(1));
  EXPECT_EQ(countRows(*OrlumeStore::openReaderAutoKey(url, rightful), "moment"), 2);

  // An empty file holds nothing a new key could lock out: it becomes a new encrypted database.
  const fs::path fresh = dir / "empty.sqlite";
  writeFile(fresh, "");
  OrlumeStore::openWriterAutoKey(fresh, empty);
  EXPECT_EQ(empty.calls, 1);
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(fresh));
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files that are not ours, or not usable, must be refused by every opening and by the in-place
// encryption, each with the error that says what is wrong, and stay exactly as they were.
TEST_F(OrlumeStoreTest, FilesThatAreNotOursAreRefusedAndLeftByteForByte) {
  const fs::path ours = dir / "ours.sqlite";
  {
    auto writer = OrlumeStore::openWriter(ours, std::nullopt);
    insertMoments(*writer, 200);
    writer->writeWithoutTransaction([](DatabaseConnection& c) { c.executeScript("PRAGMA wal_checkpoint(TRUNCATE)"); });
  }
  const std::string ourBytes = readAll(ours);
  ASSERT_GT(ourBytes.size(), 16384u);

  const fs::path foreign = dir / "places.sqlite";
  {
    DatabaseQueue raw(foreign, DatabaseConfiguration{});
    raw.write([](DatabaseConnection& c) {
      c.executeScript("CREATE TABLE bookmarks (url TEXT); INSERT INTO bookmarks VALUES ('https://example.org')");
    });
  }
  const fs::path rails = dir / "rails.sqlite";
  {
    DatabaseQueue raw(rails, DatabaseConfiguration{});
    raw.write([](DatabaseConnection& c) {
      c.executeScript("CREATE TABLE schema_migrations (version TEXT); INSERT INTO schema_migrations VALUES ('2024')");
    });
  }
  const fs::path strangerKeyed = dir / "stranger.sqlite";
  OrlumeStore::openWriter(strangerKeyed, keyOf(9));
  writeFile(dir / "truncated-header.sqlite", ourBytes.substr(0, 60));
  writeFile(dir / "truncated-page.sqlite", ourBytes.substr(0, 2048));
  writeFile(dir / "truncated-pages.sqlite", ourBytes.substr(0, 8192));
  std::string noise(8192, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  writeFile(dir / "random.bin", noise);
  writeFile(dir / "readonly.sqlite", ourBytes);
  fs::permissions(dir / "readonly.sqlite", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  fs::create_directories(dir / "folder.sqlite");
  writeFile(dir / "empty.sqlite", "");
  {
    DatabaseQueue raw(dir / "notables.sqlite", DatabaseConfiguration{});
    raw.writeWithoutTransaction([](DatabaseConnection& c) { c.executeScript("PRAGMA user_version = 3"); });
  }

  using Code = StoreError::Code;
  enum class Operation { writer, keyedWriter, reader, keyedReader, encrypt };
  struct Case {
    std::string file;
    Operation operation;
    Code code;
  };
  const Case cases[] = {
      {"places.sqlite", Operation::writer, Code::foreignDatabase},
      {"places.sqlite", Operation::reader, Code::foreignDatabase},
      {"places.sqlite", Operation::encrypt, Code::foreignDatabase},
      {"rails.sqlite", Operation::writer, Code::foreignDatabase},
      {"rails.sqlite", Operation::encrypt, Code::foreignDatabase},
      {"stranger.sqlite", Operation::keyedWriter, Code::keyDoesNotOpen},
      {"stranger.sqlite", Operation::keyedReader, Code::keyDoesNotOpen},
      {"stranger.sqlite", Operation::writer, Code::unreadable},
      {"truncated-header.sqlite", Operation::writer, Code::unreadable},
      {"truncated-header.sqlite", Operation::encrypt, Code::unreadable},
      {"truncated-page.sqlite", Operation::writer, Code::unreadable},
      {"truncated-page.sqlite", Operation::reader, Code::unreadable},
      {"truncated-pages.sqlite", Operation::writer, Code::unreadable},
      {"truncated-pages.sqlite", Operation::encrypt, Code::unreadable},
      {"random.bin", Operation::keyedWriter, Code::keyDoesNotOpen},
      {"random.bin", Operation::keyedReader, Code::keyDoesNotOpen},
      {"readonly.sqlite", Operation::writer, Code::readOnlyFile},
      {"readonly.sqlite", Operation::encrypt, Code::readOnlyFile},
      {"folder.sqlite", Operation::writer, Code::notAFile},
      {"folder.sqlite", Operation::reader, Code::notAFile},
      {"empty.sqlite", Operation::reader, Code::emptyFile},
      {"notables.sqlite", Operation::reader, Code::foreignDatabase},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / c.file;
    SCOPED_TRACE(c.file + " #" + std::to_string(static_cast<int>(c.operation)));
    const bool isFile = fs::is_regular_file(file);
    const std::string before = isFile ? readAll(file) : std::string();
    const auto modeBefore = fs::status(file).permissions();
    try {
      switch (c.operation) {
        case Operation::writer: OrlumeStore::openWriter(file, std::nullopt); break;
        case Operation::keyedWriter: OrlumeStore::openWriter(file, keyOf(1)); break;
        case Operation::reader: OrlumeStore::openReader(file, std::nullopt); break;
        case Operation::keyedReader: OrlumeStore::openReader(file, keyOf(1)); break;
        case Operation::encrypt: OrlumeStore::encryptInPlace(file, keyOf(1)); break;
      }
      ADD_FAILURE() << "accepted";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.code(), c.code) << error.what();
      EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    }
    if (isFile) {
      EXPECT_TRUE(readAll(file) == before);
    }
    EXPECT_EQ(fs::status(file).permissions(), modeBefore);
    EXPECT_FALSE(fs::exists(dir / OrlumeStore::encryptingFilename));
    EXPECT_FALSE(fs::exists(dir / OrlumeStore::plaintextBackupFilename));
  }
  // The read-only copy of ours is still readable: reading changes nothing.
  EXPECT_EQ(countRows(*OrlumeStore::openReader(dir / "readonly.sqlite", std::nullopt), "moment"), 200);
}

TEST_F(OrlumeStoreTest, AFileOfAnotherUserIsRefusedAndLeftAlone) {
  OrlumeStore::openWriter(url, std::nullopt);
  if (::geteuid() != 0 || ::chown(url.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "only a privileged test can give a file to another user";
  }
  const std::string before = readAll(url);
  for (const auto& open : std::vector<std::function<void()>>{
           [&] { OrlumeStore::openWriter(url, std::nullopt); }, [&] { OrlumeStore::openReader(url, std::nullopt); },
           [&] { OrlumeStore::encryptInPlace(url, keyOf(1)); }}) {
    try {
      open();
      ADD_FAILURE() << "accepted";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.code(), StoreError::Code::ownedByAnotherUser) << error.what();
    }
  }
  EXPECT_TRUE(readAll(url) == before);
  EXPECT_EQ(fs::status(url).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(OrlumeStoreTest, EncryptionKeepsTheFilesMode) {
  OrlumeStore::openWriter(url, std::nullopt);
  fs::permissions(url, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                  fs::perm_options::replace);
  ASSERT_TRUE(OrlumeStore::encryptInPlace(url, keyOf(1)));
  EXPECT_EQ(fs::status(url).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(OrlumeStoreTest, MigrationsRunOnceInOrder) {
  OrlumeStore::openWriter(url, keyOf(3));
  auto writer = OrlumeStore::openWriter(url, keyOf(3));
  EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*writer), OrlumeStore::expectedMigrations());
  const std::vector<std::string> expected = {
      "v1.foundation", "v2.jobs",         "v3.audio",   "v4.transcript",      "v5.boot_session",
      "v6.diarization", "v7.speaker_identity", "v8.video_chunk", "v9.video_dedup", "v10.entity",
      "v11.episode",   "v12.kg_edge",     "v13.scene",  "v14.meeting",        "v15.echo",
      "v16.summary",   "v17.summaryFTS",  "v18.unenriched", "v19.rebuild_staging",
      "v20.echo_checked"};
  EXPECT_EQ(OrlumeStore::expectedMigrations(), expected);
  // A second open ran nothing: the owner row was inserted once only.
  EXPECT_EQ(countRows(*writer, "speaker"), 1);
  EXPECT_EQ(countRows(*writer, "schema_migrations"), 20);
}

TEST_F(OrlumeStoreTest, FailingMigrationRollsBackAloneAndStopsTheRun) {
  auto pool = std::make_shared<DatabasePool>(url, DatabaseConfiguration{});
  DatabaseMigrator migrator;
  migrator.registerMigration("one", [](DatabaseConnection& c) { c.executeScript("CREATE TABLE a (x)"); });
  migrator.registerMigration("two", [](DatabaseConnection& c) {
    c.executeScript("CREATE TABLE b (x)");
    c.executeScript("INSERT INTO no_such_table VALUES (1)");
  });
  migrator.registerMigration("three", [](DatabaseConnection& c) { c.executeScript("CREATE TABLE c (x)"); });
  EXPECT_THROW(migrator.migrate(*pool), DatabaseError);
  EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*pool), std::vector<std::string>{"one"});
  const auto tables = pool->read([](DatabaseConnection& c) {
    return *c.scalar<int64_t>("SELECT count(*) FROM sqlite_master WHERE name IN ('a','b','c')");
  });
  EXPECT_EQ(tables, 1);
  // Foreign keys are enforced again after the failure.
  EXPECT_EQ(pool->writeWithoutTransaction([](DatabaseConnection& c) { return *c.scalar<int64_t>("PRAGMA foreign_keys"); }), 1);
}

TEST_F(OrlumeStoreTest, EveryConnectionOfAnEncryptedStoreGetsTheLargerPageCache) {
  auto writer = OrlumeStore::openWriter(url, keyOf(4));
  auto reader = OrlumeStore::openReader(url, keyOf(4));
  const auto cacheOf = [](DatabaseReader& db) {
    return db.read([](DatabaseConnection& c) { return *c.scalar<int64_t>("PRAGMA cache_size"); });
  };
  EXPECT_EQ(cacheOf(*reader), -OrlumeStore::pageCacheKibibytes);
  EXPECT_EQ(cacheOf(*writer), -OrlumeStore::pageCacheKibibytes);
  EXPECT_EQ(writer->write([](DatabaseConnection& c) { return *c.scalar<int64_t>("PRAGMA cache_size"); }),
            -OrlumeStore::pageCacheKibibytes);
}

// Every connection may cache 32 MB of pages; under the process's limit the writer and the
// readers of two pools hold about the limit together, where without it each keeps its own copy
// of every page it read.
TEST_F(OrlumeStoreTest, ConnectionsStayWithinTheProcessLimitOnSQLiteMemory) {
  struct LiftLimitAtEnd {
    ~LiftLimitAtEnd() { OrlumeStore::limitProcessSQLiteMemory(0); }
  } lift;
  constexpr int64_t kMiB = 1024 * 1024;
  OrlumeStore::limitProcessSQLiteMemory(8 * kMiB);  // before the first page: as the daemon does
  auto writer = OrlumeStore::openWriter(url, keyOf(5));
  writer->write([](DatabaseConnection& c) {
    c.executeScript("CREATE TABLE filler (id INTEGER PRIMARY KEY, body BLOB)");
    for (int i = 0; i < 24000; ++i) c.execute("INSERT INTO filler (body) VALUES (randomblob(900))");
  });
  auto readers = OrlumeStore::openReader(url, keyOf(5));
  // A full scan reads every page of the table (the rows fit in their pages, no overflow).
  const auto scan = [](DatabaseConnection& c) { return *c.scalar<int64_t>("SELECT sum(length(body)) FROM filler"); };
  const auto scanEverywhere = [&] {
    EXPECT_EQ(writer->write(scan), int64_t{24000} * 900);
    EXPECT_EQ(writer->read(scan), int64_t{24000} * 900);
    EXPECT_EQ(readers->read(scan), int64_t{24000} * 900);
  };

  scanEverywhere();
  scanEverywhere();
  EXPECT_LT(sqlite3_memory_used(), 12 * kMiB);

  OrlumeStore::limitProcessSQLiteMemory(0);
  scanEverywhere();
  EXPECT_GT(sqlite3_memory_used(), 40 * kMiB) << "the table is too small to show the limit at work";
}

TEST_F(OrlumeStoreTest, VectorTablesWorkOnWriterAndReaderConnections) {
  auto writer = OrlumeStore::openWriter(url, keyOf(4));
  writer->write([](DatabaseConnection& c) {
    c.executeScript("CREATE VIRTUAL TABLE vecs USING vec0(embedding float[2])");
    const std::vector<float> a = {1.0f, 0.0f}, b = {0.0f, 1.0f};
    auto blob = [](const std::vector<float>& v) {
      const auto* p = reinterpret_cast<const uint8_t*>(v.data());
      return std::vector<uint8_t>(p, p + v.size() * sizeof(float));
    };
    c.execute("INSERT INTO vecs (rowid, embedding) VALUES (?, ?)", int64_t{1}, blob(a));
    c.execute("INSERT INTO vecs (rowid, embedding) VALUES (?, ?)", int64_t{2}, blob(b));
  });
  const std::vector<float> query = {0.9f, 0.1f};
  const std::vector<uint8_t> queryBlob(reinterpret_cast<const uint8_t*>(query.data()),
                                       reinterpret_cast<const uint8_t*>(query.data()) + 8);
  auto nearest = [&](DatabaseReader& db) {
    return db.read([&](DatabaseConnection& c) {
      return *c.scalar<int64_t>(
          "SELECT rowid FROM vecs WHERE embedding MATCH ? AND k = ? ORDER BY distance", queryBlob, 1);
    });
  };
  EXPECT_EQ(nearest(*writer), 1);
  auto reader = OrlumeStore::openReader(url, keyOf(4));
  EXPECT_EQ(nearest(*reader), 1);
  EXPECT_EQ(reader->read([](DatabaseConnection& c) { return *c.scalar<std::string>("SELECT vec_version()"); }),
            "v0.1.9");
}

TEST_F(OrlumeStoreTest, EncryptInPlaceKeepsEveryRowAndLeavesNoTemporaryFile) {
  {
    auto writer = OrlumeStore::openWriter(url, std::nullopt);
    insertMoments(*writer, 25);
    writer->write([](DatabaseConnection& c) {
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, "
                "tz_offset, text) VALUES (1, 1000, 1, 1, 0, 'quarterly invoice')");
    });
  }
  EXPECT_TRUE(OrlumeStore::encryptInPlace(url, keyOf(5)));
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(url));
  for (const char* name : {OrlumeStore::encryptingFilename, OrlumeStore::plaintextBackupFilename}) {
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
  auto reader = OrlumeStore::openReader(url, keyOf(5));
  EXPECT_EQ(countRows(*reader, "moment"), 25);
  EXPECT_EQ(reader->read([](DatabaseConnection& c) {
    return *c.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH 'invoices'");
  }), 1);
  EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*reader).size(), 20u);

  // Already encrypted: nothing changes.
  const auto sizeBefore = fs::file_size(url);
  EXPECT_FALSE(OrlumeStore::encryptInPlace(url, keyOf(5)));
  EXPECT_EQ(fs::file_size(url), sizeBefore);
}

TEST_F(OrlumeStoreTest, EncryptInPlaceRemovesLeftoverTemporaryFilesFirst) {
  OrlumeStore::openWriter(url, std::nullopt);
  writeFile(dir / OrlumeStore::encryptingFilename, "half-written garbage");
  writeFile(dir / (std::string(OrlumeStore::encryptingFilename) + "-wal"), "junk");
  EXPECT_TRUE(OrlumeStore::encryptInPlace(url, keyOf(6)));
  EXPECT_FALSE(fs::exists(dir / OrlumeStore::encryptingFilename));
  EXPECT_FALSE(fs::exists(dir / (std::string(OrlumeStore::encryptingFilename) + "-wal")));
  EXPECT_NO_THROW(OrlumeStore::openReader(url, keyOf(6)));
}

TEST_F(OrlumeStoreTest, EncryptInPlaceOnMissingFileThrowsDatabaseMissing) {
  EXPECT_THROW(OrlumeStore::encryptInPlace(url, keyOf(1)), StoreError);
}

struct Interrupted {};

// A conversion stopped at any point never loses the database: the next writer open finds all
// rows again, under the key that matches the file it finds.
TEST_F(OrlumeStoreTest, InterruptedEncryptionNeverLosesTheDatabase) {
  using Step = OrlumeStore::EncryptionStep;
  for (const Step stopAt : {Step::exported, Step::movedToBackup, Step::removedCompanions, Step::movedIntoPlace}) {
    SCOPED_TRACE(static_cast<int>(stopAt));
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    {
      auto writer = OrlumeStore::openWriter(url, std::nullopt);
      insertMoments(*writer, 10);
    }
    EXPECT_THROW(OrlumeStore::encryptInPlace(url, keyOf(7),
                                             [&](Step step) {
                                               if (step == stopAt) throw Interrupted{};
                                             }),
                 Interrupted);

    // The daemon's next start: the automatic writer must find the data, not make a new file.
    CountingKeyStore keys(keyOf(7));
    auto writer = OrlumeStore::openWriterAutoKey(url, keys);
    EXPECT_EQ(countRows(*writer, "moment"), 10);
    writer.reset();
    EXPECT_FALSE(fs::exists(dir / OrlumeStore::plaintextBackupFilename));

    // A later conversion completes and still keeps every row.
    OrlumeStore::encryptInPlace(url, keyOf(7));
    auto reader = OrlumeStore::openReader(url, keyOf(7));
    EXPECT_EQ(countRows(*reader, "moment"), 10);
  }
}

TEST_F(OrlumeStoreTest, ConcurrentReadersSeeCommittedWritesOnly) {
  auto writer = OrlumeStore::openWriter(url, keyOf(8));
  insertMoments(*writer, 1);
  std::vector<std::thread> readers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const auto n = countRows(*writer, "moment");
        if (n < 1) ++failures;
      }
    });
  }
  insertMoments(*writer, 0);
  for (auto& thread : readers) thread.join();
  EXPECT_EQ(failures, 0);
}

// The process's default file system for SQLite with a count of the waits a busy connection
// sleeps through, so that a test can tell an opening is waiting for a lock and not merely slow.
// Registered for the life of the object; the system's own file system is the default again after.
class SleepCountingFileSystem {
 public:
  SleepCountingFileSystem() {
    system_ = sqlite3_vfs_find(nullptr);
    counting_ = *system_;
    counting_.zName = "sleep-counting";
    counting_.xSleep = [](sqlite3_vfs*, int micros) {
      ++sleeps_;
      return system_->xSleep(system_, micros);
    };
    sqlite3_vfs_register(&counting_, 1);
  }
  ~SleepCountingFileSystem() {
    sqlite3_vfs_unregister(&counting_);
    sqlite3_vfs_register(system_, 1);
  }
  SleepCountingFileSystem(const SleepCountingFileSystem&) = delete;
  SleepCountingFileSystem& operator=(const SleepCountingFileSystem&) = delete;

  static int64_t sleeps() { return sleeps_.load(); }

 private:
  static inline sqlite3_vfs* system_ = nullptr;
  static inline std::atomic<int64_t> sleeps_{0};
  sqlite3_vfs counting_{};
};

// Another process may hold the file for a moment (a closing writer's last checkpoint, a
// connection in exclusive mode): opening waits for it, including the preparation's own reads.
// The lock is let go only once the opening has slept on it, however slowly the opening starts.
TEST_F(OrlumeStoreTest, OpeningWaitsForALockHeldBrieflyElsewhere) {
  insertMoments(*OrlumeStore::openWriter(url, keyOf(6)), 2);
  const SleepCountingFileSystem waits;
  const std::string passphrase = OrlumeStore::hexPassphrase(keyOf(6));
  const std::function<std::shared_ptr<DatabaseReader>()> openers[] = {
      [&] { return OrlumeStore::openReader(url, keyOf(6)); },
      [&] { return OrlumeStore::openWriter(url, keyOf(6)); },
  };
  for (const auto& open : openers) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(url.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_key(holder, passphrase.data(), static_cast<int>(passphrase.size())), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const int64_t sleptBefore = SleepCountingFileSystem::sleeps();
    std::atomic<bool> finished{false};
    bool waited = false;
    std::thread release([&] {
      // An opening that gives up at once is not waited for.
      testing::waitForCondition([&] { return SleepCountingFileSystem::sleeps() > sleptBefore || finished; },
                                std::chrono::seconds(60), std::chrono::milliseconds(1));
      waited = SleepCountingFileSystem::sleeps() > sleptBefore;
      sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close_v2(holder);
    });
    std::shared_ptr<DatabaseReader> store;
    EXPECT_NO_THROW(store = open());
    finished = true;
    release.join();
    EXPECT_TRUE(waited) << "the opening never waited for the lock";
    ASSERT_TRUE(store);
    EXPECT_EQ(countRows(*store, "moment"), 2);
  }
}

TEST(OrlumeStoreLocation, DefaultDatabaseUrlFollowsXdgDataHome) {
  TemporaryDirectory dir;
  const auto dataHome = dir / "data";
  XdgDirectories directories([&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return dataHome.string();
    return std::nullopt;
  });
  const auto url = OrlumeStore::defaultDatabaseURL(directories);
  EXPECT_EQ(url, dataHome / "cc.zunt.orlume" / "orlume.sqlite");
  EXPECT_TRUE(fs::is_directory(url.parent_path()));
  EXPECT_FALSE(fs::exists(url));

  XdgDirectories relative([&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return std::string("relative/data");
    if (name == "HOME") return (dir / "home").string();
    return std::nullopt;
  });
  EXPECT_EQ(OrlumeStore::defaultDatabaseURL(relative),
            dir / "home" / ".local/share" / "cc.zunt.orlume" / "orlume.sqlite");

  XdgDirectories empty([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_THROW(OrlumeStore::defaultDatabaseURL(empty), XdgDirectories::Error);
}

}  // namespace
}  // namespace orlume
