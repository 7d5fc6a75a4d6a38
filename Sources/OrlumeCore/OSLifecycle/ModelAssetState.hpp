// Whether one model's files are in place: present, missing (prefetch will download them) or
// unknown with the reason. A plain value. In JSON it is a one-key object named after the case:
// {"present":{}}, {"missing":{}}, {"unknown":{"_0":"<reason>"}}.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace orlume {

class ModelAssetState {
 public:
  enum class Kind { present, missing, unknown };

  static ModelAssetState present() { return ModelAssetState(Kind::present, {}); }
  static ModelAssetState missing() { return ModelAssetState(Kind::missing, {}); }
  static ModelAssetState unknown(std::string reason) {
    return ModelAssetState(Kind::unknown, std::move(reason));
  }

  Kind kind() const noexcept { return kind_; }
  // The reason of an unknown state; empty for the other two.
  const std::string& reason() const noexcept { return reason_; }
  bool isPresent() const noexcept { return kind_ == Kind::present; }

  bool operator==(const ModelAssetState&) const = default;

 private:
  ModelAssetState(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_;
  std::string reason_;
};

void to_json(nlohmann::json& json, const ModelAssetState& state);
// Keys other than "present", "missing" and "unknown" are ignored. Throws ValueCodingError
// (typeMismatch "Invalid number of keys found, expected one.") unless exactly one of them is
// there, and for any value that is not an object ("unknown" must hold the string "_0").
ModelAssetState modelAssetStateFromJson(const nlohmann::json& json);

}  // namespace orlume
