// The reading half of the two-process store test against a clock that moves only when it
// sleeps: the usage rule, passing at the minimum, waiting for a file that is not there yet,
// a count that stays short, a write that is not refused, and a deadline that passes between
// the probe and the first watched count.
#include "orlume/AppCore/StoreReadSelftest.hpp"

#include <gtest/gtest.h>

#include "orlume/AppTestSupport.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::FixtureStore;
using testing::kNoon;

const std::string kUsage = "usage: orlume store-read <dbpath> <expectMin> <timeoutSec>\n";

class StoreReadSelftestTest : public ::testing::Test {
 protected:
  AppHarness::Result storeRead(const std::string& expectMin, const std::string& timeout) {
    return harness.run({"store-read", database.string(), expectMin, timeout});
  }
  void moments(int count) {
    FixtureStore store(database, std::nullopt);
    for (int i = 1; i <= count; ++i) store.moment(i, kNoon + i);
  }

  AppHarness harness;
  fs::path database = harness.home() / "shared.sqlite";
};

TEST_F(StoreReadSelftestTest, MalformedArgumentsPrintTheUsage) {
  const std::vector<std::vector<std::string>> cases = {{"store-read", "db", "5"},
                                                       {"store-read", "db", "five", "1"},
                                                       {"store-read", "db", "5", "1s"},
                                                       {"store-read", "db", "5", " 1"},
                                                       {"store-read", "db", "5", ""},
                                                       {"store-read", "db", "5", "1", "extra"}};
  for (const auto& arguments : cases) {
    const AppHarness::Result result = harness.run(arguments);
    EXPECT_EQ(result.status, 2) << arguments.size();
    EXPECT_EQ(result.err, kUsage);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(harness.home() / "db"));
}

TEST_F(StoreReadSelftestTest, PassesOnceTheCountReachesTheMinimum) {
  moments(5);
  const AppHarness::Result result = storeRead("5", "2.5");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "reader: opened " + database.string() +
                            " READ-ONLY\n"
                            "reader: confirmed writes are rejected (SQLITE_READONLY) \u2014 UI cannot mutate the DB\n"
                            "reader: sees 5 moment(s)\n"
                            "reader: PASS \u2014 observed 5 \u2265 5 moments via concurrent read\n");
}

TEST_F(StoreReadSelftestTest, AnEmptyTablePassesAMinimumOfZero) {
  moments(0);
  const AppHarness::Result result = storeRead("0", "1");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.ends_with("reader: sees 0 moment(s)\nreader: PASS \u2014 observed 0 \u2265 0 moments via "
                                   "concurrent read\n"))
      << result.out;
}

TEST_F(StoreReadSelftestTest, ACountThatStaysShortFailsAtTheDeadlineNamingIt) {
  moments(4);
  const int64_t start = harness.now;
  const AppHarness::Result result = storeRead("5", "0.5");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "reader: FAIL \u2014 only saw 4 moments, expected \u2265 5\n");
  EXPECT_TRUE(result.out.ends_with("reader: sees 4 moment(s)\n")) << result.out;
  EXPECT_EQ(harness.now - start, 500'000'000);  // ten polls of 50 ms, then the deadline
}

TEST_F(StoreReadSelftestTest, AFileThatNeverAppearsOrNoTimeFailsWithTheSchemaText) {
  const int64_t start = harness.now;
  const AppHarness::Result missing = storeRead("1", "0.2");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "reader: schema never became readable at " + database.string() + "\n");
  EXPECT_EQ(harness.now - start, 200'000'000);  // it kept trying every 50 ms
  EXPECT_FALSE(fs::exists(database));           // and never created it

  moments(3);
  for (const char* timeout : {"0", "-1"}) {
    const AppHarness::Result none = storeRead("1", timeout);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, missing.err);
    EXPECT_EQ(none.out, "");
  }
}

TEST_F(StoreReadSelftestTest, AWritableConnectionFailsBeforeAnyCountIsWatched) {
  moments(1);
  std::ostringstream out, err;
  int64_t now = kNoon;
  StoreReadSelftest selftest(database, 1, 1.0,
                             {.wallclockNow = [&] { return now; },
                              .sleep = [&](int64_t ms) { now += ms * 1'000'000; },
                              .openReader = [](const fs::path& url) -> std::shared_ptr<DatabaseReader> {
                                // One read-write connection that also serves reads.
                                return std::make_shared<DatabaseQueue>(url, DatabaseConfiguration{});
                              }});
  EXPECT_EQ(selftest.run(out, err), 1);
  EXPECT_EQ(err.str(), "reader: FAIL \u2014 a write through the read-only connection was NOT rejected\n");
  EXPECT_EQ(out.str(), "reader: opened " + database.string() + " READ-ONLY\n");
}

TEST_F(StoreReadSelftestTest, ADeadlinePassedAfterTheProbeReportsNoCountSeen) {
  moments(1);
  std::ostringstream out, err;
  // The clock is read at the start, before the first open, and then after the probe: the
  // deadline has passed by that third reading.
  int readings = 0;
  StoreReadSelftest selftest(database, 1, 1.0,
                             {.wallclockNow = [&] { return ++readings >= 3 ? kNoon + 2'000'000'000 : kNoon; },
                              .sleep = [](int64_t) {},
                              .openReader = [](const fs::path& url) -> std::shared_ptr<DatabaseReader> {
                                return OrlumeStore::openReader(url, std::nullopt);
                              }});
  EXPECT_EQ(selftest.run(out, err), 1);
  EXPECT_EQ(err.str(), "reader: FAIL \u2014 only saw -1 moments, expected \u2265 1\n");
  EXPECT_EQ(out.str().find("sees"), std::string::npos);
}

}  // namespace
}  // namespace orlume::app
