// The speech model's download through libcurl from an HTTP server on 127.0.0.1 that the test
// starts and stops: a whole download, one cut in the middle and resumed with a Range request,
// a server error, a truncated body and a wrong checksum.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "OrlumeCore/Common/ByteSizeText.hpp"
#include "OrlumeCore/Speech/ModelPrefetch.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::LocalHttpServer;
using testing::TemporaryDirectory;

std::string modelBody() {
  std::string body(300'000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) % 251);
  return body;
}

class ModelPrefetchIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir / "body", std::ios::binary) << body;
    model = SpeechModel{"tiny.en", static_cast<int64_t>(body.size()), sha1OfFile(dir / "body")};
  }

  // Runs one prefetch; returns the speech model's outcome failure text (nothing on success).
  std::optional<std::string> prefetchOnce(std::optional<std::string> baseURL = std::nullopt) {
    const ModelPrefetch prefetch(model, {.downloader = makeModelDownloader(),
                                         .freeBytes = [](const fs::path&) { return std::nullopt; },
                                         .baseURL = [this, baseURL] { return baseURL.value_or(server.baseURL() + "/models"); },
                                         .embeddingDataPresent = nullptr});
    std::optional<std::string> failure;
    lines.clear();
    prefetch.prefetch(
        models, [this](std::string_view line) { lines.emplace_back(line); },
        {.progress = {}, .outcome = [&failure](ModelAsset asset, ModelAssetState, std::optional<std::string> text) {
           if (asset == ModelAsset::transcription) failure = text;
         }});
    return failure;
  }

  fs::path modelFile() const { return models / "tiny.en" / "ggml-tiny.en.bin"; }
  fs::path partFile() const { return models / "tiny.en" / "ggml-tiny.en.bin.part"; }

  std::string body = modelBody();
  LocalHttpServer server{body};
  TemporaryDirectory dir;
  fs::path models = dir / "models";
  SpeechModel model;
  std::vector<std::string> lines;
};

TEST_F(ModelPrefetchIntegrationTest, DownloadsChecksAndPlacesTheModelWithDecileLogLines) {
  EXPECT_EQ(prefetchOnce(), std::nullopt);
  EXPECT_EQ(fs::file_size(modelFile()), body.size());
  EXPECT_FALSE(fs::exists(partFile()));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/models/ggml-tiny.en.bin");
  EXPECT_EQ(server.requests()[0].range, std::nullopt);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "prefetch:   transcription (whisper small.en) 0%"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "prefetch:   transcription (whisper small.en) 100%"), 1);
}

TEST_F(ModelPrefetchIntegrationTest, ACutDownloadResumesFromItsPartialFileWithARangeRequest) {
  server.cutNextAfter(120'000);
  const auto first = prefetchOnce();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->ends_with(" (120 kB of " + byteSizeText(static_cast<int64_t>(body.size())) +
                               " kept; the next try resumes there)"))
      << *first;
  EXPECT_FALSE(fs::exists(modelFile()));
  EXPECT_EQ(fs::file_size(partFile()), 120'000u);

  EXPECT_EQ(prefetchOnce(), std::nullopt);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].range, "bytes=120000-");
  EXPECT_EQ(fs::file_size(modelFile()), body.size());
  EXPECT_EQ(sha1OfFile(modelFile()), model.sha1);
}

TEST_F(ModelPrefetchIntegrationTest, APartialFileTheServerCannotContinueIsDiscardedAndTheNextRunStartsOver) {
  fs::create_directories(partFile().parent_path());
  std::ofstream(partFile(), std::ios::binary) << body.substr(0, 1000);
  server.setBody(body.substr(0, 500));  // shorter than what is on disk: 416
  const auto failure = prefetchOnce();
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("HTTP 416 from ")) << *failure;
  EXPECT_FALSE(fs::exists(partFile()));

  server.setBody(body);
  EXPECT_EQ(prefetchOnce(), std::nullopt);
  EXPECT_EQ(server.requests().back().range, std::nullopt);
  EXPECT_EQ(sha1OfFile(modelFile()), model.sha1);
}

TEST_F(ModelPrefetchIntegrationTest, FailuresEndInTheFailedLineAndNoModelFile) {
  struct Case {
    const char* name;
    std::function<void(LocalHttpServer&, const std::string&)> arrange;
    const char* failureStart;
  };
  const std::vector<Case> cases{
      {"server error", [](auto& server, auto&) { server.failWith(503); }, "HTTP 503 from http://127.0.0.1:"},
      {"truncated body", [](auto& server, auto&) { server.cutNextAfter(1000); }, "transfer from http://127.0.0.1:"},
      {"wrong checksum", [](auto& server, auto& body) { server.setBody(std::string(body.size(), 'x')); }, "checksum mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(models);
    server.failWith(0);
    server.setBody(body);
    c.arrange(server, body);
    const auto failure = prefetchOnce();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with(c.failureStart)) << *failure;
    EXPECT_FALSE(fs::exists(modelFile()));
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("prefetch: \u26A0\uFE0F transcription (whisper small.en) \u2014 FAILED: ");
    });
    EXPECT_NE(failed, lines.end());
  }
  // Nobody listening: the failure says the host cannot be reached.
  std::string closedBase;
  {
    LocalHttpServer closed{body};
    closedBase = closed.baseURL();
  }
  const auto unreachable = prefetchOnce(closedBase + "/models");
  ASSERT_TRUE(unreachable.has_value());
  EXPECT_TRUE(unreachable->starts_with("host unreachable: transfer from http://127.0.0.1:")) << *unreachable;

  // The error page of a failing server never lands in the partial file.
  server.failWith(500);
  fs::remove_all(models);
  prefetchOnce();
  EXPECT_FALSE(fs::exists(partFile()) && fs::file_size(partFile()) > 0);
}

}  // namespace
}  // namespace orlume
