#include "OrlumeCore/OSLifecycle/PermissionState.hpp"

#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {

namespace {

constexpr std::array<std::pair<PermissionState, std::string_view>, 5> kWords{{
    {PermissionState::granted, "granted"},
    {PermissionState::denied, "denied"},
    {PermissionState::notDetermined, "notDetermined"},
    {PermissionState::restricted, "restricted"},
    {PermissionState::unknown, "unknown"},
}};

}  // namespace

std::string_view toString(PermissionState state) {
  for (const auto& [s, word] : kWords) {
    if (s == state) return word;
  }
  return "";
}

std::optional<PermissionState> permissionStateFromString(std::string_view word) {
  for (const auto& [state, w] : kWords) {
    if (w == word) return state;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, PermissionState state) { json = std::string(toString(state)); }

void from_json(const nlohmann::json& json, PermissionState& state) {
  const std::string word = json_fields::string(json, "a permission state");
  const auto parsed = permissionStateFromString(word);
  if (!parsed) {
    throw ValueCodingError(ValueCodingError::Code::dataCorrupted,
                           "cannot initialize PermissionState from invalid value " + word);
  }
  state = *parsed;
}

}  // namespace orlume
