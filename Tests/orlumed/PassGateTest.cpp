#include "orlumed/PassGate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CountingWriter.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = 1'800'000'000 * kSecond;

class PassGateTest : public ::testing::Test {
 public:
  void SetUp() override {
    pool = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    writer = std::make_shared<testing::CountingWriter>(pool);
  }
  PassGate makeGate() {
    return PassGate(writer, [this] { return now; });
  }
  void writeRow(DatabaseWriter& db) {
    db.write([](DatabaseConnection& c) {
      c.execute("INSERT INTO job(type, state, available_at, enqueued_at, updated_at) VALUES ('probe', 'done', 0, 0, 0)");
    });
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool;
  std::shared_ptr<testing::CountingWriter> writer;
  int64_t now = kStart;
};

TEST_F(PassGateTest, APassRunsOnlyAfterAWriteOrWhenItsDueTimeComes) {
  struct Case {
    const char* name;
    std::optional<int64_t> due;  // recorded by the pass, from kStart
    std::function<void(PassGateTest&, PassGate&)> duringPass;
    std::function<void(PassGateTest&, PassGate&)> afterPass;
    int64_t later = 0;  // how far the clock moves before the next wake
    bool runs;
  };
  const auto nothing = [](PassGateTest&, PassGate&) {};
  const Case cases[] = {
      {"nothing written, nothing due", std::nullopt, nothing, nothing, 3600 * kSecond, false},
      {"nothing written, due a moment later", 10 * kSecond, nothing, nothing, 10 * kSecond - 1, false},
      {"due time reached", 10 * kSecond, nothing, nothing, 10 * kSecond, true},
      {"due when recorded (work left over)", 0, nothing, nothing, 0, true},
      {"only read since", std::nullopt, nothing,
       [](PassGateTest& t, PassGate&) { t.pool->read([](DatabaseConnection& c) { c.scalar<int64_t>("SELECT count(*) FROM job"); }); },
       0, false},
      {"written through the same pool", std::nullopt, nothing, [](PassGateTest& t, PassGate&) { t.writeRow(*t.pool); }, 0,
       true},
      {"written by another connection", std::nullopt, nothing,
       [](PassGateTest& t, PassGate&) { t.writeRow(*OrlumeStore::openWriter(t.dir / "orlume.sqlite", std::nullopt)); }, 0,
       true},
      {"written while the pass ran", std::nullopt, [](PassGateTest& t, PassGate&) { t.writeRow(*t.pool); }, nothing, 0,
       true},
      {"the pass could not tell what is left", std::nullopt, nothing, [](PassGateTest&, PassGate& g) { g.forget(); }, 0,
       true},
      {"a writer that cannot tell its stamp", std::nullopt, nothing,
       [](PassGateTest& t, PassGate&) { t.writer->tellsChanges = false; }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    now = kStart;
    PassGate gate = makeGate();
    ASSERT_TRUE(gate.mustRun());  // nothing recorded yet
    c.duringPass(*this, gate);
    gate.passed(c.due ? std::optional<int64_t>(kStart + *c.due) : std::nullopt);
    c.afterPass(*this, gate);
    now += c.later;
    const int transactions = writer->transactions();
    EXPECT_EQ(gate.mustRun(), c.runs);
    EXPECT_EQ(writer->transactions(), transactions);  // the look itself runs no transaction
  }
}

TEST_F(PassGateTest, AHeldBackPassKeepsTheRecordSoThatTheDueTimeStillCounts) {
  PassGate gate = makeGate();
  ASSERT_TRUE(gate.mustRun());
  gate.passed(kStart + 60 * kSecond);
  for (int wake = 1; wake <= 3; ++wake) {
    now += 15 * kSecond;
    EXPECT_FALSE(gate.mustRun()) << wake;
  }
  now += 15 * kSecond;
  EXPECT_TRUE(gate.mustRun());
  // A pass that then fails leaves the next wake to run as well.
  gate.forget();
  EXPECT_TRUE(gate.mustRun());
}

TEST_F(PassGateTest, ABatchPassHeldBackByItsGateNeitherAsksTheGovernorNorWorks) {
  PassGate gate = makeGate();
  int permits = 0;
  int works = 0;
  bool failing = false;
  std::optional<int64_t> due;
  BatchPassServices services;
  services.permitBatch = [&] {
    ++permits;
    return ResourceGovernor::BatchPermit{Verdict::proceed(), 1.0};
  };
  services.isDraining = [] { return false; };
  services.work = [&](int64_t, std::stop_token) -> int64_t {
    ++works;
    if (failing) throw std::runtime_error("database is locked");
    return 0;
  };
  services.gate = &gate;
  services.nextDue = [&] { return due; };

  EXPECT_EQ(runBatchPass(services, {}), services.idleInterval);
  EXPECT_EQ(runBatchPass(services, {}), services.idleInterval);
  EXPECT_EQ(permits, 1);
  EXPECT_EQ(works, 1);

  // Work that throws is not recorded: the wake after it runs again.
  writeRow(*pool);
  failing = true;
  runBatchPass(services, {});
  runBatchPass(services, {});
  EXPECT_EQ(works, 3);
  // A due time that cannot be read is no record either.
  failing = false;
  services.nextDue = []() -> std::optional<int64_t> { throw std::runtime_error("no such table"); };
  runBatchPass(services, {});
  runBatchPass(services, {});
  EXPECT_EQ(works, 5);
  services.nextDue = [&] { return due; };
  due = kStart + 30 * kSecond;
  runBatchPass(services, {});
  runBatchPass(services, {});
  EXPECT_EQ(works, 6);
  now = kStart + 30 * kSecond;
  runBatchPass(services, {});
  EXPECT_EQ(works, 7);
}

}  // namespace
}  // namespace orlume::daemon
