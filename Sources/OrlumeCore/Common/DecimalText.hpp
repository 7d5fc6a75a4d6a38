// Reading signed decimal integers from outside text (job payloads, environment values) by one
// strict rule. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlume {

// An optional leading "+" or "-", then ASCII digits only, within 64 bits. Nothing for an empty
// text, any other character, or an overflow.
std::optional<int64_t> parseSignedDecimal(std::string_view text);

}  // namespace orlume
