#include "orlumed/EmbeddingLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CountingWriter.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextRows.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kSecond = 1'000'000'000;

class EmbeddingLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt); }

  LoopSpec makeLoop(std::function<std::shared_ptr<const EmbeddingEngine>()> makeEngine,
                    std::shared_ptr<DatabaseWriter> pool = nullptr) {
    return makeEmbeddingLoop({.pool = pool ? pool : db,
                              .isDraining = [this] { return draining; },
                              .makeGovernor =
                                  [this] {
                                    auto owned = std::make_unique<testing::FakeResourceProbe>();
                                    probe = owned.get();
                                    return std::make_shared<ResourceGovernor>(std::move(owned));
                                  },
                              .makeEngine = std::move(makeEngine),
                              .log =
                                  [this](std::string_view line) {
                                    std::lock_guard guard(mu);
                                    lines.emplace_back(line);
                                  },
                              .now = [this] { return now; }});
  }
  static std::function<std::shared_ptr<const EmbeddingEngine>()> hashing(std::string name, int dimensions) {
    return [=] { return std::make_shared<HashingEmbeddingEngine>(name, dimensions, std::map<std::string, std::vector<float>>{}); };
  }
  void addScreen(int64_t id, const std::string& text) {
    db->write([&](DatabaseConnection& c) { testing::insertScreenText(c, id, text, id * kSecond); });
  }
  int64_t count(const char* sql) {
    return db->read([&](DatabaseConnection& c) { return *c.scalar<int64_t>(sql); });
  }
  std::vector<std::string> takeLines() {
    std::lock_guard guard(mu);
    return std::exchange(lines, {});
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> db;
  testing::FakeResourceProbe* probe = nullptr;
  bool draining = false;
  int64_t now = 1'800'000'000 * kSecond;
  std::mutex mu;
  std::vector<std::string> lines;  // guarded by mu
};

TEST_F(EmbeddingLoopTest, ReadyLineThenPassesThatWorkAndGoIdle) {
  LoopSpec spec = makeLoop(hashing("hash-d8", 8));
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(spec.name, "embedding");
  EXPECT_EQ(takeLines(), std::vector<std::string>{"embedding loop ready (model=hash-d8, dim=8, index rebuilt)"});
  for (int id = 1; id <= 6; ++id) addScreen(id, "row number " + std::to_string(id));
  addScreen(7, " \n ");

  probe->set({ThermalState::serious, false, 0, 0});  // throttle: a batch of 4
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"embedded 4 row(s) (swept 6)"});
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"embedded 2 row(s) (swept 0)"});
  EXPECT_EQ(count("SELECT count(*) FROM vec_ocr"), 6);

  // The blank row never gets a job, so nothing is left to do: silent and idle.
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_TRUE(takeLines().empty());

  // The same engine after a restart keeps the vectors.
  LoopSpec again = makeLoop(hashing("hash-d8", 8));
  ASSERT_TRUE(again.setUp({}));
  EXPECT_EQ(takeLines(), std::vector<std::string>{"embedding loop ready (model=hash-d8, dim=8)"});
  EXPECT_EQ(count("SELECT count(*) FROM vec_ocr"), 6);
}

// An engine that maps its data is told after every pass that it may let its pages go; never
// while rows are being embedded.
TEST_F(EmbeddingLoopTest, TheEngineMayLetGoOfItsMemoryAfterEachPass) {
  struct Releasing final : EmbeddingEngine {
    HashingEmbeddingEngine inner{"hash-d8", 8, {}};
    mutable std::atomic<int> released{0};
    mutable std::atomic<int> releasedBeforeEmbedding{-1};
    std::string name() const override { return inner.name(); }
    int dimensions() const override { return inner.dimensions(); }
    std::vector<float> embed(std::string_view text) const override {
      if (releasedBeforeEmbedding < 0) releasedBeforeEmbedding = released.load();
      return inner.embed(text);
    }
    void releaseIdleMemory() const override { ++released; }
  };
  auto engine = std::make_shared<Releasing>();
  LoopSpec spec = makeLoop([engine] { return engine; });
  ASSERT_TRUE(spec.setUp({}));
  for (int id = 1; id <= 3; ++id) addScreen(id, "row number " + std::to_string(id));
  spec.step({});
  EXPECT_EQ(count("SELECT count(*) FROM vec_ocr"), 3);
  EXPECT_EQ(engine->releasedBeforeEmbedding, 0);
  EXPECT_EQ(engine->released, 1);
}

TEST_F(EmbeddingLoopTest, DrainFlagRaisesTheBatchAndPostponeDoesNothing) {
  LoopSpec spec = makeLoop(hashing("hash-d8", 8));
  ASSERT_TRUE(spec.setUp({}));
  takeLines();
  for (int id = 1; id <= 40; ++id) addScreen(id, "row " + std::to_string(id));
  probe->set({ThermalState::nominal, false, 0, 700});  // over the memory soft cap: postpone
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_EQ(count("SELECT count(*) FROM job"), 0);
  probe->set({});
  draining = true;
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"embedded 32 row(s) (swept 40)"});
}

TEST_F(EmbeddingLoopTest, AnEngineThatCannotBeMadeEndsTheLoopWithOneLine) {
  LoopSpec spec = makeLoop([]() -> std::shared_ptr<const EmbeddingEngine> {
    throw EmbeddingError::modelUnavailable("no WordNet data");
  });
  EXPECT_FALSE(spec.setUp({}));
  EXPECT_EQ(takeLines(),
            std::vector<std::string>{"embedding loop unavailable: embedding model unavailable: no WordNet data"});
}

// Fails its first embeddings, then embeds as the hashing engine does.
class FlakyEngine final : public EmbeddingEngine {
 public:
  explicit FlakyEngine(int failures)
      : inner_("hash-d8", 8, std::map<std::string, std::vector<float>>{}), failuresLeft_(failures) {}
  std::string name() const override { return inner_.name(); }
  int dimensions() const override { return inner_.dimensions(); }
  std::vector<float> embed(std::string_view text) const override {
    if (failuresLeft_ > 0) {
      --failuresLeft_;
      throw std::runtime_error("engine busy");
    }
    return inner_.embed(text);
  }

 private:
  HashingEmbeddingEngine inner_;
  mutable std::atomic<int> failuresLeft_;
};

TEST_F(EmbeddingLoopTest, AnIdleWakeReadsNothingUntilAWriteOrARetryComesDue) {
  auto counted = std::make_shared<testing::CountingWriter>(db);
  LoopSpec spec = makeLoop([] { return std::make_shared<FlakyEngine>(1); }, counted);
  ASSERT_TRUE(spec.setUp({}));
  addScreen(1, "a line that fails once");
  // The job fails and waits out its back-off; the pass after sees the failure's write and
  // learns when the retry is due.
  spec.step({});
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_EQ(count("SELECT count(*) FROM vec_ocr"), 0);

  const int before = counted->transactions();
  for (int wake = 0; wake < 3; ++wake) EXPECT_EQ(spec.step({}), 15s);
  EXPECT_EQ(counted->transactions(), before);

  // The retry comes due with time alone, and is picked up.
  now += 1 * kSecond;
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(count("SELECT count(*) FROM vec_ocr"), 1);

  // A row written meanwhile is swept on the next wake.
  EXPECT_EQ(spec.step({}), 15s);
  addScreen(2, "a second line");
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(count("SELECT count(*) FROM vec_ocr"), 2);
}

}  // namespace
}  // namespace orlume::daemon
