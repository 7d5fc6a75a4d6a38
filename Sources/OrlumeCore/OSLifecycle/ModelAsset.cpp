#include "OrlumeCore/OSLifecycle/ModelAsset.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"
#include "OrlumeCore/Speech/SpeechModel.hpp"

namespace orlume {

namespace {

struct AssetRow {
  ModelAsset asset;
  std::string_view word;
  std::string displayName;
  std::optional<int64_t> approxBytes;
};

// The transcription row names the recogniser's model actually fetched, with its published size,
// so that reports, the disk check and the setup pages never drift from what is downloaded.
const SpeechModel& transcriptionModel() {
  static const SpeechModel model = *speechModel(defaultSpeechModelId);
  return model;
}

const std::array<AssetRow, 3>& assetRows() {
  static const std::array<AssetRow, 3> rows{{
      {ModelAsset::transcription, "transcription", "transcription (whisper " + transcriptionModel().id + ")",
       transcriptionModel().sizeBytes},
      {ModelAsset::diarization, "diarization", "diarization (built-in MFCC voiceprints)", std::nullopt},
      {ModelAsset::embedding, "embedding", "embedding (built-in text embeddings)", std::nullopt},
  }};
  return rows;
}

const AssetRow& row(ModelAsset asset) {
  for (const auto& r : assetRows()) {
    if (r.asset == asset) return r;
  }
  return assetRows().front();  // unreachable for a valid enumerator
}

}  // namespace

const std::vector<ModelAsset>& allModelAssets() {
  static const std::vector<ModelAsset> all = [] {
    std::vector<ModelAsset> assets;
    for (const auto& r : assetRows()) assets.push_back(r.asset);
    return assets;
  }();
  return all;
}

std::string_view toString(ModelAsset asset) { return row(asset).word; }

std::optional<ModelAsset> modelAssetFromString(std::string_view word) {
  for (const auto& r : assetRows()) {
    if (r.word == word) return r.asset;
  }
  return std::nullopt;
}

std::string_view displayName(ModelAsset asset) { return row(asset).displayName; }

std::optional<int64_t> approxBytes(ModelAsset asset) { return row(asset).approxBytes; }

void to_json(nlohmann::json& json, ModelAsset asset) { json = std::string(toString(asset)); }

void from_json(const nlohmann::json& json, ModelAsset& asset) {
  const std::string word = json_fields::string(json, "a model asset");
  const auto parsed = modelAssetFromString(word);
  if (!parsed) {
    throw ValueCodingError(ValueCodingError::Code::dataCorrupted,
                           "cannot initialize ModelAsset from invalid value " + word);
  }
  asset = *parsed;
}

}  // namespace orlume
