#include "OrlumeCore/Capture/DisplayRegistry.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Capture/Display.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

class DisplayRegistryTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  int64_t clockNanos = 1'000;
  DisplayRegistry registry{pool, [this] { return clockNanos; }};

  Display row(int64_t id) {
    return pool->read([&](DatabaseConnection& c) { return Display::fetchOne(c, id); }).value();
  }
  int64_t rowCount() {
    return pool->read([](DatabaseConnection& c) { return *c.scalar<int64_t>("SELECT count(*) FROM display"); });
  }
};

TEST_F(DisplayRegistryTest, FirstSightingInsertsLaterOnesRefresh) {
  const int64_t id = registry.resolve(DisplayInfo("uuid:A", 1, "Left", 1920, 1080, 1.0));
  Display first = row(id);
  EXPECT_EQ(first.firstSeenWallclock, 1'000);
  EXPECT_EQ(first.cgDisplayId, 1);
  EXPECT_EQ(first.label, "Left");

  clockNanos = 9'000;
  EXPECT_EQ(registry.resolve(DisplayInfo("uuid:A", 5, std::nullopt, 2560)), id);
  Display second = row(id);
  EXPECT_EQ(second.firstSeenWallclock, 1'000);
  EXPECT_EQ(second.cgDisplayId, 5);
  EXPECT_EQ(second.widthPx, 2560);
  EXPECT_EQ(second.heightPx, 1080) << "an absent size keeps the stored one";
  EXPECT_EQ(second.label, "Left");
  EXPECT_EQ(second.scaleFactor, 1.0);

  EXPECT_EQ(registry.resolve(DisplayInfo("uuid:A")), id);
  EXPECT_FALSE(row(id).cgDisplayId.has_value()) << "an absent display number clears the column";
  EXPECT_EQ(rowCount(), 1);
}

TEST_F(DisplayRegistryTest, SoftDeletedRowsResolveAndStayDeleted) {
  const int64_t id = registry.resolve(DisplayInfo("vms:1:2:3", 2));
  pool->write([&](DatabaseConnection& c) { c.execute("UPDATE display SET deleted_at = 42 WHERE id = ?", id); });
  EXPECT_EQ(registry.resolve(DisplayInfo("vms:1:2:3", 3)), id);
  EXPECT_EQ(row(id).deletedAt, 42);
  EXPECT_EQ(row(id).cgDisplayId, 3);
}

TEST_F(DisplayRegistryTest, DifferentFingerprintsAreDifferentRows) {
  const int64_t a = registry.resolve(DisplayInfo("uuid:A", 1));
  const int64_t b = registry.resolve(DisplayInfo("vms:16:2:99", 1));
  EXPECT_NE(a, b);
  EXPECT_EQ(rowCount(), 2);
}

// A capture cycle on an unchanged screen resolves the same displays again and again; with
// nothing written since, those resolutions must not write (nor read) the database.
TEST_F(DisplayRegistryTest, UnchangedSightingsWithNothingWrittenSinceLeaveTheDatabaseAlone) {
  const DisplayInfo left("uuid:A", 1, "Left", 1920, 1080, 1.0);
  const DisplayInfo right("vms:16:2:99", 2, "Right", 1280, 1024, 1.0);
  const int64_t a = registry.resolve(left);
  const int64_t b = registry.resolve(right);
  const auto settled = pool->changeStamp();
  for (int cycle = 0; cycle < 3; ++cycle) {
    EXPECT_EQ(registry.resolve(left), a);
    EXPECT_EQ(registry.resolve(right), b);
  }
  EXPECT_EQ(pool->changeStamp(), settled) << "two displays in turn keep each other's sightings";

  // A new value for one display reaches its row at once; the other stays untouched.
  EXPECT_EQ(registry.resolve(DisplayInfo("uuid:A", 7, "Left", 1920, 1080, 1.0)), a);
  EXPECT_EQ(row(a).cgDisplayId, 7);
  const auto afterChange = pool->changeStamp();
  EXPECT_EQ(registry.resolve(right), b);
  EXPECT_EQ(pool->changeStamp(), afterChange);
}

TEST_F(DisplayRegistryTest, AnyWriteSinceMakesTheNextSightingRefreshTheRowAgain) {
  struct WriteCase {
    const char* name;
    bool otherConnection;  // as another process (the app, a command) would write
    const char* sql;
  };
  const WriteCase cases[] = {
      {"this pool changes the row", false, "UPDATE display SET cg_display_id = 99, label = 'Renamed'"},
      {"another connection changes the row", true, "UPDATE display SET cg_display_id = 99, label = 'Renamed'"},
      {"another connection deletes the row", true, "DELETE FROM display"},
  };
  const DisplayInfo left("uuid:A", 1, "Left", 1920, 1080, 1.0);
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    registry.resolve(left);
    registry.resolve(left);
    if (c.otherConnection) {
      const auto other = OrlumeStore::openWriter(pool->path(), std::nullopt);
      other->write([&](DatabaseConnection& connection) { connection.execute(c.sql); });
    } else {
      pool->write([&](DatabaseConnection& connection) { connection.execute(c.sql); });
    }
    const int64_t id = registry.resolve(left);
    const Display refreshed = row(id);
    EXPECT_EQ(refreshed.cgDisplayId, 1);
    EXPECT_EQ(refreshed.label, "Left");
    EXPECT_EQ(rowCount(), 1);
  }
}

}  // namespace
}  // namespace orlume
