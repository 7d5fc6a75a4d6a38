#include "OrlumeCore/Summaries/ConsolidationPayload.hpp"

#include <nlohmann/json.hpp>

namespace orlume {

std::string ConsolidationPayload::encoded() const {
  nlohmann::ordered_json json;
  json["period"] = std::string(toString(period));
  json["key"] = key;
  json["start"] = start;
  json["end"] = end;
  json["tzOffset"] = tzOffset;
  try {
    return json.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

std::optional<ConsolidationPayload> ConsolidationPayload::decode(std::string_view text) {
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto integer = [&](const char* name) -> std::optional<int64_t> {
    const auto it = json.find(name);
    if (it == json.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return it->get<int64_t>();
  };
  const auto period = json.find("period");
  const auto key = json.find("key");
  if (period == json.end() || !period->is_string() || key == json.end() || !key->is_string()) return std::nullopt;
  const auto parsedPeriod = summaryPeriodFromString(period->get<std::string>());
  const auto start = integer("start");
  const auto end = integer("end");
  const auto offset = integer("tzOffset");
  if (!parsedPeriod || !start || !end || !offset) return std::nullopt;
  return ConsolidationPayload{*parsedPeriod, key->get<std::string>(), *start, *end, *offset};
}

std::string ConsolidationPayload::idempotencyKey() const {
  return "consolidate:" + std::string(toString(period)) + ":" + key;
}

}  // namespace orlume
