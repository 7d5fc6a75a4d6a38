#include "OrlumeCore/OSLifecycle/ModelAssetState.hpp"

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {

void to_json(nlohmann::json& json, const ModelAssetState& state) {
  switch (state.kind()) {
    case ModelAssetState::Kind::present:
      json = {{"present", nlohmann::json::object()}};
      break;
    case ModelAssetState::Kind::missing:
      json = {{"missing", nlohmann::json::object()}};
      break;
    case ModelAssetState::Kind::unknown:
      json = {{"unknown", {{"_0", state.reason()}}}};
      break;
  }
}

ModelAssetState modelAssetStateFromJson(const nlohmann::json& json) {
  json_fields::requireObject(json, "a model state");
  const char* found = nullptr;
  int recognised = 0;
  for (const char* key : {"present", "missing", "unknown"}) {
    if (json.contains(key)) {
      found = key;
      ++recognised;
    }
  }
  if (recognised != 1) {
    throw ValueCodingError(ValueCodingError::Code::typeMismatch,
                           "Invalid number of keys found, expected one.");
  }
  const nlohmann::json& payload = json.at(found);
  json_fields::requireObject(payload, std::string("the model state \"") + found + "\"");
  const std::string key(found);
  if (key == "present") return ModelAssetState::present();
  if (key == "missing") return ModelAssetState::missing();
  return ModelAssetState::unknown(json_fields::string(json_fields::required(payload, "_0"), "\"_0\""));
}

}  // namespace orlume
