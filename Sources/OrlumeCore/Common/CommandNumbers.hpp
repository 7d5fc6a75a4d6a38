// Numbers as the programs' command lines take them. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlume {

// A signed decimal integer: an optional "+" or "-", then one or more ASCII digits, nothing else
// (no spaces); absent when the text is anything else or does not fit 64 bits.
std::optional<int64_t> parseSignedDecimal(std::string_view text);

// Decimal seconds as strtod reads them in the C locale ("1.5", "-2", "1e3", "inf"), only when the
// whole text is consumed: empty text, leading white space or trailing characters give nothing.
std::optional<double> parseDecimalSeconds(std::string_view text);

}  // namespace orlume
