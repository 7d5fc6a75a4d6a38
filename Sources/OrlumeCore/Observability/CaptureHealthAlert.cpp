#include "OrlumeCore/Observability/CaptureHealthAlert.hpp"

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {

void to_json(nlohmann::json& json, const CaptureHealthAlert::Violation& violation) {
  json = nlohmann::json::object();
  json["contract"] = violation.contract;
  json["stalledForSeconds"] = json_fields::finite(violation.stalledForSeconds, "stalledForSeconds");
  json["message"] = violation.message;
}

void to_json(nlohmann::json& json, const CaptureHealthAlert& alert) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& violation : alert.violations) list.push_back(violation);
  json = nlohmann::json::object();
  json["violations"] = std::move(list);
}

void from_json(const nlohmann::json& json, CaptureHealthAlert::Violation& violation) {
  json_fields::requireObject(json, "a violation");
  violation.contract = json_fields::string(json_fields::required(json, "contract"), "contract");
  violation.stalledForSeconds =
      json_fields::number(json_fields::required(json, "stalledForSeconds"), "stalledForSeconds");
  violation.message = json_fields::string(json_fields::required(json, "message"), "message");
}

void from_json(const nlohmann::json& json, CaptureHealthAlert& alert) {
  json_fields::requireObject(json, "captureHealth");
  const nlohmann::json& list = json_fields::required(json, "violations");
  if (!list.is_array()) {
    throw ValueCodingError(ValueCodingError::Code::typeMismatch, "expected an array for violations");
  }
  alert.violations.clear();
  for (const auto& item : list) alert.violations.push_back(item.get<CaptureHealthAlert::Violation>());
}

}  // namespace orlume
