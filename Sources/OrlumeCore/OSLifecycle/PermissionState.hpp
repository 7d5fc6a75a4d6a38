// One privacy grant as the system reports it. A plain value; it travels in JSON as its word.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orlume {

enum class PermissionState { granted, denied, notDetermined, restricted, unknown };

std::string_view toString(PermissionState state);
// Exact, case-sensitive; nothing for any other text.
std::optional<PermissionState> permissionStateFromString(std::string_view word);

void to_json(nlohmann::json& json, PermissionState state);
// Throws ValueCodingError for a non-string or a word outside the five.
void from_json(const nlohmann::json& json, PermissionState& state);

}  // namespace orlume
