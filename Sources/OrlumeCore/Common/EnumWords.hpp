// Enumerations that travel as fixed words (database columns, JSON, log lines): one table of
// (value, word) pairs per enumeration, and the lookups every such enumeration needs.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orlume {

template <class Enum, size_t N>
using EnumWordTable = std::array<std::pair<Enum, std::string_view>, N>;

// The word of `value`; empty for a value missing from the table.
template <class Enum, size_t N>
constexpr std::string_view wordOf(const EnumWordTable<Enum, N>& words, Enum value) {
  for (const auto& [v, word] : words) {
    if (v == value) return word;
  }
  return {};
}

// The value whose word equals `text` exactly (case-sensitive); nothing otherwise.
template <class Enum, size_t N>
constexpr std::optional<Enum> valueOf(const EnumWordTable<Enum, N>& words, std::string_view text) {
  for (const auto& [v, word] : words) {
    if (word == text) return v;
  }
  return std::nullopt;
}

// Every value, in table (declaration) order.
template <class Enum, size_t N>
std::vector<Enum> allOf(const EnumWordTable<Enum, N>& words) {
  std::vector<Enum> all;
  all.reserve(N);
  for (const auto& [v, word] : words) all.push_back(v);
  return all;
}

}  // namespace orlume
