#include "orlume/AppCore/AppServiceFactories.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/InMemoryKeyStore.hpp"
#include "OrlumeCore/Search/FixedEmbeddingEngine.hpp"
#include "OrlumeCore/Search/SearchFixtureStore.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/DirectoriesFrom.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::app {
namespace {

// A question that shares no word with what was on screen is found by meaning, as the "ask"
// command finds it: the app asks with the same retrieval, not by words alone.
TEST(AppServiceFactoriesTest, AskFindsByMeaningWhatSharesNoWordWithTheQuestion) {
  const testing::EnvironmentVariable noKey("FIREWORKS_API_KEY", std::nullopt);
  // No session bus: the key lookup fails at once and answers are put together locally.
  const testing::EnvironmentVariable noKeyring("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  testing::TemporaryDirectory home;
  const XdgDirectories directories = testing::directoriesFrom({{"HOME", home.path().string()},
                                                               {"XDG_DATA_HOME", (home / "data").string()},
                                                               {"XDG_RUNTIME_DIR", (home / "run").string()}});
  testing::SearchFixtureStore store(OrlumeStore::defaultDatabaseURL(directories));
  constexpr int64_t kAt = 1'772'452'800'000'000'000;
  store.addScreen(kAt, "quarterly planning board");
  store.createVectorTables(4);
  store.addVector("vec_ocr", kAt, {1, 0, 0, 0});

  AppServiceFactories factories{.directories = directories,
                                .makeKeyStore = [] { return std::make_unique<InMemoryKeyStore>(); },
                                .log = nullptr,
                                .environment = [](std::string_view) { return std::nullopt; }};
  factories.embeddingEngine = std::make_shared<testing::FixedEmbeddingEngine>(
      std::map<std::string, std::vector<float>>{{"What did we do?", {1, 0, 0, 0}}});
  const std::shared_ptr<const RAGService> service = factories.makeRAGService();
  ASSERT_NE(service, nullptr);

  const RAGAnswer answer = service->answer("What did we do?", std::nullopt, std::nullopt, 12);
  ASSERT_EQ(answer.citations.size(), 1u);
  EXPECT_EQ(answer.citations[0].snippet, "quarterly planning board");
}

}  // namespace
}  // namespace orlume::app
