#include "OrlumeCore/OSLifecycle/ModelAsset.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "OrlumeCore/OSLifecycle/ModelAssetState.hpp"
#include "OrlumeCore/OSLifecycle/ModelPresence.hpp"
#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using json = nlohmann::json;

TEST(ModelAsset, ListsTheThreeModelsWithNamesAndSizes) {
  EXPECT_EQ(allModelAssets(),
            (std::vector<ModelAsset>{ModelAsset::transcription, ModelAsset::diarization, ModelAsset::embedding}));
  // The transcription asset is the recogniser's model that is actually fetched, at its real size.
  EXPECT_EQ(displayName(ModelAsset::transcription), "transcription (whisper small.en)");
  EXPECT_EQ(displayName(ModelAsset::diarization), "diarization (built-in MFCC voiceprints)");
  EXPECT_EQ(displayName(ModelAsset::embedding), "embedding (built-in text embeddings)");
  EXPECT_EQ(approxBytes(ModelAsset::transcription), 487'614'201);
  EXPECT_EQ(approxBytes(ModelAsset::diarization), std::nullopt);
  EXPECT_EQ(approxBytes(ModelAsset::embedding), std::nullopt);
  EXPECT_EQ(modelAssetFromString("diarization"), ModelAsset::diarization);
  EXPECT_EQ(modelAssetFromString("Diarization"), std::nullopt);
  EXPECT_THROW(json("speech").get<ModelAsset>(), ValueCodingError);
}

TEST(ModelAssetState, EncodesAsAOneKeyObject) {
  EXPECT_EQ(json(ModelAssetState::present()).dump(), R"({"present":{}})");
  EXPECT_EQ(json(ModelAssetState::missing()).dump(), R"({"missing":{}})");
  EXPECT_EQ(json(ModelAssetState::unknown("no contextual embedding model for english")).dump(),
            R"({"unknown":{"_0":"no contextual embedding model for english"}})");
  EXPECT_EQ(json(ModelAssetState::unknown("")).dump(), R"({"unknown":{"_0":""}})");
}

TEST(ModelAssetState, DecodesRecognisedKeysOnly) {
  struct Case {
    const char* document;
    std::optional<ModelAssetState> expected;  // nothing: decoding fails
  };
  const std::vector<Case> cases{
      {R"({"present":{}})", ModelAssetState::present()},
      {R"({"missing":{"ignored":1}})", ModelAssetState::missing()},
      {R"({"unknown":{"_0":"why"}})", ModelAssetState::unknown("why")},
      {R"({"present":{},"note":1})", ModelAssetState::present()},
      {R"({"present":{},"missing":{}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"note":{}})", std::nullopt},
      {R"({"present":true})", std::nullopt},
      {R"({"unknown":{}})", std::nullopt},
      {R"({"unknown":{"_0":5}})", std::nullopt},
      {R"("present")", std::nullopt},
  };
  for (const Case& c : cases) {
    const json document = json::parse(c.document);
    if (c.expected) {
      EXPECT_EQ(modelAssetStateFromJson(document), *c.expected) << c.document;
    } else {
      EXPECT_THROW(modelAssetStateFromJson(document), ValueCodingError) << c.document;
    }
  }
}

TEST(ModelAssetState, TwoRecognisedKeysGiveTheKeyCountMessage) {
  try {
    modelAssetStateFromJson(json::parse(R"({"present":{},"missing":{}})"));
    FAIL() << "decoded";
  } catch (const ValueCodingError& error) {
    EXPECT_EQ(error.code(), ValueCodingError::Code::typeMismatch);
    EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
  }
}

TEST(ModelAssetState, UnknownStatesCompareByText) {
  EXPECT_EQ(ModelAssetState::unknown("a"), ModelAssetState::unknown("a"));
  EXPECT_NE(ModelAssetState::unknown("a"), ModelAssetState::unknown("b"));
  EXPECT_NE(ModelAssetState::present(), ModelAssetState::missing());
}

TEST(ModelPresence, NeedsEveryPathAndStopsAtTheFirstMissingOne) {
  testing::TemporaryDirectory folder;
  std::filesystem::create_directories(folder / "whisper/encoder.mlmodelc");
  std::ofstream(folder / "whisper/config.json") << "{}";

  EXPECT_FALSE(ModelPresence::allPresent({}, folder.path()));
  EXPECT_TRUE(ModelPresence::allPresent({"whisper/config.json", "whisper/encoder.mlmodelc"}, folder.path()));
  EXPECT_FALSE(ModelPresence::allPresent({"whisper/config.json", "whisper/decoder.bin"}, folder.path()));

  std::vector<std::filesystem::path> asked;
  const ModelPresence::Exists counting = [&](const std::filesystem::path& path) {
    asked.push_back(path);
    return ModelPresence::fileSystem()(path);
  };
  EXPECT_FALSE(ModelPresence::allPresent({"whisper/config.json", "absent", "whisper"}, folder.path(), counting));
  EXPECT_EQ(asked, (std::vector<std::filesystem::path>{folder / "whisper/config.json", folder / "absent"}));
}

TEST(ModelPresence, KeepsALeadingSlashInsideTheFolder) {
  testing::TemporaryDirectory folder;
  std::vector<std::filesystem::path> asked;
  ModelPresence::allPresent({"/etc/passwd"}, folder.path(), [&](const std::filesystem::path& path) {
    asked.push_back(path);
    return true;
  });
  EXPECT_EQ(asked, (std::vector<std::filesystem::path>{folder / "etc/passwd"}));
}

}  // namespace
}  // namespace orlume
