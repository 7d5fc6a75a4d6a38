// The payload form shared by the handlers whose jobs name one row: the row id in decimal.
// Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlume {

// The id a payload names: an optional "+" or "-" and ASCII digits only, within 64 bits.
// Nothing for an absent or empty payload or any other text.
std::optional<int64_t> parseRowIdPayload(const std::optional<std::string>& payload);

}  // namespace orlume
