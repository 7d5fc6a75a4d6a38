// What the outbound key tables share: the days their rows are stored on, secrets made up the
// same way on every run, the pieces of one that a text lets through, and a word that finds one
// row's screen alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlume::testing {

inline constexpr int64_t kDay = 86'400'000'000'000;
inline constexpr int64_t kHour = 3'600'000'000'000;
// The first day a table's rows are stored on, one row a day: Thursday 14 March 2024, 00:00 UTC.
inline constexpr int64_t kFirstDay = 1'710'374'400'000'000'000;

inline constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Characters that look drawn at random from `alphabet`, the same ones on every run.
inline std::string madeUp(size_t length, std::string_view alphabet, uint32_t seed) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    seed = seed * 1'103'515'245u + 12'345u;
    text.push_back(alphabet[(seed >> 16) % alphabet.size()]);
  }
  return text;
}

// The pieces of `pieceLength` characters of `secret` that `text` holds.
inline std::vector<std::string> leaks(const std::string& text, const std::string& secret, size_t pieceLength) {
  std::vector<std::string> found;
  for (size_t at = 0; at + pieceLength <= secret.size(); ++at) {
    const std::string piece = secret.substr(at, pieceLength);
    if (text.find(piece) != std::string::npos) found.push_back(piece);
  }
  return found;
}

// A word only one row's screen holds: letters, so that the search takes it as it stands.
inline std::string rowWord(size_t row) {
  return std::string("quorv") + static_cast<char>('a' + row / 26) + static_cast<char>('a' + row % 26);
}

}  // namespace orlume::testing
