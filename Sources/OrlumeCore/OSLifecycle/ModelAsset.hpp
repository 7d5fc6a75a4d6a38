// The on-device models that the audio and search pipelines need, with their display names and
// approximate download sizes. Plain values; an asset travels in JSON as its word.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orlume {

// Declaration order is the order of allModelAssets() and of every per-asset list.
enum class ModelAsset { transcription, diarization, embedding };

const std::vector<ModelAsset>& allModelAssets();

std::string_view toString(ModelAsset asset);
// Exact, case-sensitive; nothing for any other text.
std::optional<ModelAsset> modelAssetFromString(std::string_view word);

// The name shown in reports, logs and the setup wizard.
std::string_view displayName(ModelAsset asset);
// Approximate download size in bytes; nothing for a model the system itself provides.
std::optional<int64_t> approxBytes(ModelAsset asset);

void to_json(nlohmann::json& json, ModelAsset asset);
// Throws ValueCodingError for a non-string or an unknown word.
void from_json(const nlohmann::json& json, ModelAsset& asset);

}  // namespace orlume
