#include "OrlumeCore/Speech/ModelPrefetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Writes a scripted body into the part file and reports scripted fractions.
class ScriptedDownloader final : public ModelDownloader {
 public:
  std::string body;
  std::vector<double> fractions;
  int calls = 0;

  void fetch(const std::string&, const fs::path& partFile, int64_t, const std::function<void(double)>& progress,
             std::stop_token) override {
    ++calls;
    for (double f : fractions) progress(f);
    std::ofstream(partFile, std::ios::binary | std::ios::trunc) << body;
  }
};

struct Recorded {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<std::pair<ModelAsset, double>> progress;
  std::vector<std::tuple<ModelAsset, ModelAssetState, std::optional<std::string>>> outcomes;

  ModelPrefetch::Log log() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    };
  }
  ModelPrefetch::Observer observer() {
    return {[this](ModelAsset a, double f) {
              std::lock_guard lock(mu);
              progress.emplace_back(a, f);
            },
            [this](ModelAsset a, ModelAssetState s, std::optional<std::string> failure) {
              std::lock_guard lock(mu);
              outcomes.emplace_back(a, s, failure);
            }};
  }
};

constexpr const char* kBody = "model bytes for the test";

class ModelPrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir / "body", std::ios::binary) << kBody;
    model = SpeechModel{"test", static_cast<int64_t>(std::string(kBody).size()), sha1OfFile(dir / "body")};
    downloader->body = kBody;
  }

  ModelPrefetch prefetchWithFree(std::optional<int64_t> free) {
    return ModelPrefetch(model, {.downloader = downloader,
                                 .freeBytes = [free](const fs::path&) { return free; },
                                 .baseURL = [] { return std::string("http://127.0.0.1:1"); },
                                 .embeddingDataPresent = nullptr});
  }

  TemporaryDirectory dir;
  fs::path models = dir / "models";
  SpeechModel model;
  std::shared_ptr<ScriptedDownloader> downloader = std::make_shared<ScriptedDownloader>();
  Recorded recorded;
};

TEST_F(ModelPrefetchTest, SpeechModelIsPresentOnlyWithItsPublishedSize) {
  const ModelPrefetch prefetch = prefetchWithFree(std::nullopt);
  EXPECT_EQ(prefetch.state(ModelAsset::transcription, models), ModelAssetState::missing());
  fs::create_directories(models / "test");
  std::ofstream(models / "test" / "ggml-test.bin") << "short";
  EXPECT_EQ(prefetch.state(ModelAsset::transcription, models), ModelAssetState::missing());
  std::ofstream(models / "test" / "ggml-test.bin", std::ios::trunc) << kBody;
  EXPECT_EQ(prefetch.state(ModelAsset::transcription, models), ModelAssetState::present());
  // The diarizer is built in and always present; what is not built here never is.
  const auto statuses = prefetch.modelStatuses(models);
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[1].state, ModelAssetState::present());
  EXPECT_EQ(statuses[2].state, ModelAssetState::unknown("the WordNet data of the text embeddings is not installed (wordnet-base package)"));
}

TEST_F(ModelPrefetchTest, EmbeddingIsPresentWithItsInstalledDataAndNeverDownloaded) {
  ModelPrefetch prefetch(model, {.downloader = downloader,
                                 .freeBytes = [](const fs::path&) { return std::optional<int64_t>(); },
                                 .baseURL = [] { return std::string("http://127.0.0.1:1"); },
                                 .embeddingDataPresent = [] { return true; }});
  EXPECT_EQ(prefetch.state(ModelAsset::embedding, models), ModelAssetState::present());
  prefetch.prefetch(models, recorded.log(), recorded.observer());
  for (const auto& line : recorded.lines) EXPECT_EQ(line.find("embedding"), std::string::npos) << line;
}

TEST_F(ModelPrefetchTest, InsufficientDiskStartsNoDownloadAndReportsEveryMissingModel) {
  prefetchWithFree(600'000'000).prefetch(models, recorded.log(), recorded.observer());
  ASSERT_EQ(recorded.lines.size(), 2u);
  EXPECT_EQ(recorded.lines[0], "prefetch: 2 model(s) missing \u2014 need ~488 MB, 600 MB free");
  EXPECT_EQ(recorded.lines[1],
            "prefetch: \u26A0\uFE0F INSUFFICIENT DISK \u2014 need ~488 MB + headroom, only 600 MB free. Aborting; "
            "nothing downloaded.");
  EXPECT_EQ(downloader->calls, 0);
  EXPECT_TRUE(recorded.progress.empty());
  ASSERT_EQ(recorded.outcomes.size(), 2u);
  for (const auto& [asset, state, failure] : recorded.outcomes) {
    EXPECT_FALSE(state.isPresent());
    EXPECT_EQ(failure, "insufficient disk \u2014 need ~488 MB + headroom, only 600 MB free");
  }
}

TEST_F(ModelPrefetchTest, ExactlyEnoughRoomDownloadsAndLaterAssetsStillGetTheirTurn) {
  downloader->fractions = {0.004, 0.006, 0.015, 1.0};
  prefetchWithFree(687'614'201).prefetch(models, recorded.log(), recorded.observer());

  EXPECT_EQ(downloader->calls, 1);
  EXPECT_TRUE(fs::exists(models / "test" / "ggml-test.bin"));
  EXPECT_FALSE(fs::exists(models / "test" / "ggml-test.bin.part"));
  // 0.006 is within a hundredth of 0.004 and is dropped.
  const std::vector<std::pair<ModelAsset, double>> expectedProgress{
      {ModelAsset::transcription, 0.0}, {ModelAsset::transcription, 0.004}, {ModelAsset::transcription, 0.015},
      {ModelAsset::transcription, 1.0}, {ModelAsset::embedding, 0.0}};
  EXPECT_EQ(recorded.progress, expectedProgress);
  const std::vector<std::string> expectedLines{
      "prefetch: 2 model(s) missing \u2014 need ~488 MB, 688 MB free",
      "prefetch: \u2B07\uFE0F transcription (whisper small.en) \u2014 starting",
      "prefetch:   transcription (whisper small.en) 0%",
      "prefetch:   transcription (whisper small.en) 100%",
      "prefetch: \u2713 transcription (whisper small.en) \u2014 present",
      "prefetch: \u2B07\uFE0F embedding (built-in text embeddings) \u2014 starting",
      "prefetch: \u26A0\uFE0F embedding (built-in text embeddings) \u2014 FAILED: the WordNet data of the "
      "text embeddings is not installed (wordnet-base package)",
  };
  EXPECT_EQ(recorded.lines, expectedLines);
  ASSERT_EQ(recorded.outcomes.size(), 2u);
  EXPECT_EQ(std::get<1>(recorded.outcomes[0]), ModelAssetState::present());
  EXPECT_EQ(std::get<2>(recorded.outcomes[0]), std::nullopt);
  EXPECT_EQ(std::get<2>(recorded.outcomes[1]),
            "the WordNet data of the text embeddings is not installed (wordnet-base package)");
}

TEST_F(ModelPrefetchTest, UnreadableFreeSpaceSkipsTheDiskCheck) {
  prefetchWithFree(std::nullopt).prefetch(models, recorded.log(), recorded.observer());
  EXPECT_EQ(downloader->calls, 1);
  EXPECT_TRUE(recorded.lines.front().starts_with("prefetch: \u2B07\uFE0F transcription"));
}

TEST_F(ModelPrefetchTest, AWrongChecksumLeavesNoModelAndNoPartialFile) {
  downloader->body = std::string(std::string(kBody).size(), 'x');
  prefetchWithFree(std::nullopt).prefetch(models, recorded.log(), recorded.observer());
  EXPECT_FALSE(fs::exists(models / "test" / "ggml-test.bin"));
  EXPECT_FALSE(fs::exists(models / "test" / "ggml-test.bin.part"));
  ASSERT_FALSE(recorded.outcomes.empty());
  EXPECT_EQ(std::get<1>(recorded.outcomes[0]), ModelAssetState::missing());
  EXPECT_TRUE(std::get<2>(recorded.outcomes[0])->starts_with("checksum mismatch: SHA-1 "));
}

TEST_F(ModelPrefetchTest, AShortDownloadKeepsItsPartialFileForTheNextRun) {
  downloader->body = "model";
  prefetchWithFree(std::nullopt).prefetch(models, recorded.log(), recorded.observer());
  EXPECT_FALSE(fs::exists(models / "test" / "ggml-test.bin"));
  EXPECT_EQ(fs::file_size(models / "test" / "ggml-test.bin.part"), 5u);
  EXPECT_EQ(recorded.lines[1],
            "prefetch: \u26A0\uFE0F transcription (whisper small.en) \u2014 FAILED: download incomplete: 5 of 24 bytes "
            "arrived (5 bytes of 24 bytes kept; the next try resumes there)");
  EXPECT_EQ(std::get<2>(recorded.outcomes[0]),
            "download incomplete: 5 of 24 bytes arrived (5 bytes of 24 bytes kept; the next try resumes there)");
}

TEST_F(ModelPrefetchTest, TwoFetchesOfOneModelDownloadItOnce) {
  // The first download holds its place until told to finish; the second waits for it and then
  // finds the model in place.
  struct GatedDownloader final : ModelDownloader {
    std::promise<void> entered, release;
    std::atomic<int> calls = 0;
    void fetch(const std::string&, const fs::path& partFile, int64_t, const std::function<void(double)>&,
               std::stop_token) override {
      if (calls++ == 0) {
        entered.set_value();
        release.get_future().wait();
      }
      std::ofstream(partFile, std::ios::binary | std::ios::trunc) << kBody;
    }
  };
  auto gated = std::make_shared<GatedDownloader>();
  const ModelPrefetch prefetch(model, {.downloader = gated,
                                       .freeBytes = [](const fs::path&) { return std::nullopt; },
                                       .baseURL = [] { return std::string("http://127.0.0.1:1"); },
                                 .embeddingDataPresent = nullptr});
  std::jthread first([&] { prefetch.fetchSpeechModel(models); });
  gated->entered.get_future().wait();
  std::jthread second([&] { prefetch.fetchSpeechModel(models); });
  gated->release.set_value();
  first.join();
  second.join();
  EXPECT_EQ(gated->calls, 1);
  EXPECT_TRUE(prefetch.state(ModelAsset::transcription, models).isPresent());
}

TEST(SpeechModelTest, BaseURLComesFromTheEnvironmentOrTheDefault) {
  EXPECT_EQ(modelBaseURL(std::nullopt), std::string(defaultModelBaseURL));
  EXPECT_EQ(modelBaseURL(std::string()), std::string(defaultModelBaseURL));
  EXPECT_EQ(modelBaseURL(std::string("http://127.0.0.1:8080/models//")), "http://127.0.0.1:8080/models");
  for (const char* bad : {"ftp://host/x", "file:///etc", "http://", "https:///x", "http://host/a b", "host/models"}) {
    EXPECT_THROW(modelBaseURL(std::string(bad)), std::invalid_argument) << bad;
  }
  const SpeechModel model = *speechModel("base.en");
  EXPECT_EQ(modelURL(model, "http://h"), "http://h/ggml-base.en.bin");
  EXPECT_EQ(model.relativePath(), "base.en/ggml-base.en.bin");
  EXPECT_TRUE(speechModel(defaultSpeechModelId).has_value());
  EXPECT_FALSE(speechModel("Base.en").has_value());
}

TEST(SpeechModelTest, TheModelInUseIsTheDefaultOrOneStatedWholeWithItsSizeAndChecksum) {
  EXPECT_EQ(speechModelInUse(std::nullopt).id, defaultSpeechModelId);
  EXPECT_EQ(speechModelInUse(std::string()).sha1, speechModel(defaultSpeechModelId)->sha1);
  const std::string sha(40, 'a');
  const SpeechModel stated = speechModelInUse("tiny-test.en," + std::string("4096,") + sha);
  EXPECT_EQ(stated.id, "tiny-test.en");
  EXPECT_EQ(stated.sizeBytes, 4096);
  EXPECT_EQ(stated.sha1, sha);
  const std::string bad[] = {"small.en",           "x,12",          "x,12," + sha + "0", "x,-1," + sha,
                             "x,0," + sha,          ",12," + sha,    "../up,12," + sha,   "a/b,12," + sha,
                             "x,12," + std::string(40, 'A'),          "x,1e3," + sha,      ".hidden,12," + sha};
  for (const std::string& value : bad) EXPECT_THROW(speechModelInUse(value), std::invalid_argument) << value;
}

}  // namespace
}  // namespace orlume
