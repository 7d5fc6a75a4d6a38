// The engine that loads its model at first use: one load however many callers, and a model that
// cannot be had reported as unavailable, with its own error, without a second try.
#include "OrlumeCore/Search/OnDemandEmbeddingEngine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "Support/ThrownCode.hpp"

namespace orlume {
namespace {

TEST(OnDemandEmbeddingEngineTest, LoadsOnceAtFirstUseForAllThreads) {
  std::atomic<int> loads = 0;
  const OnDemandEmbeddingEngine engine([&]() -> std::shared_ptr<const EmbeddingEngine> {
    ++loads;
    return std::make_shared<HashingEmbeddingEngine>("hash-d8", 8, std::map<std::string, std::vector<float>>{});
  });
  EXPECT_EQ(loads, 0);

  std::vector<std::thread> threads;
  std::atomic<int> unitVectors = 0;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (engine.available() && engine.embed("budget review").size() == 8) ++unitVectors;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(unitVectors, 8);
  EXPECT_EQ(engine.name(), "hash-d8");
  EXPECT_EQ(engine.dimensions(), 8);
  EXPECT_EQ(engine.embed("budget"),
            HashingEmbeddingEngine("hash-d8", 8, std::map<std::string, std::vector<float>>{}).embed("budget"));
}

TEST(OnDemandEmbeddingEngineTest, AModelThatCannotBeLoadedIsUnavailableAndNotTriedAgain) {
  struct Case {
    const char* what;
    OnDemandEmbeddingEngine::Factory factory;
    const char* message;
  };
  int loads = 0;
  const Case cases[] = {
      {"throws", [&]() -> std::shared_ptr<const EmbeddingEngine> {
         ++loads;
         throw EmbeddingError::modelUnavailable("no lexicon in /nowhere");
       },
       "embedding model unavailable: no lexicon in /nowhere"},
      {"makes nothing", [&]() -> std::shared_ptr<const EmbeddingEngine> {
         ++loads;
         return nullptr;
       },
       "embedding model unavailable: no engine was made"},
      {"is missing", nullptr, "embedding model unavailable: no engine was made"},
  };
  for (const Case& c : cases) {
    loads = 0;
    const OnDemandEmbeddingEngine engine(c.factory);
    EXPECT_FALSE(engine.available()) << c.what;
    EXPECT_FALSE(engine.available()) << c.what;
    const auto code = testing::thrownCode<EmbeddingError>([&] { engine.embed("budget"); });
    EXPECT_EQ(code, EmbeddingError::Code::modelUnavailable) << c.what;
    try {
      engine.name();
      ADD_FAILURE() << c.what;
    } catch (const EmbeddingError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.what;
    }
    EXPECT_LE(loads, 1) << c.what;
  }
}

}  // namespace
}  // namespace orlume
