// What the store benchmarks share: the fixed key of their encrypted stores and a vocabulary of
// made-up words whose frequencies fall off geometrically, like the words of screen text.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/SymmetricKey.hpp"

namespace orlume::bench {

inline SymmetricKey benchKey() {
  std::array<uint8_t, 32> bytes{};
  bytes.fill(0x42);
  return SymmetricKey(bytes);
}

class SkewedVocabulary {
 public:
  // Word i is drawn with probability p·(1−p)^i: word 0 is the most frequent.
  explicit SkewedVocabulary(double p) : rng_(7), skewed_(p) {
    for (int i = 0; i < 20000; ++i) words_.push_back("w" + std::to_string(i * 7919 % 100003));
  }
  std::string line(int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
      if (i) text.push_back(' ');
      text += words_[pick()];
    }
    return text;
  }
  const std::string& word(size_t index) const { return words_[index]; }
  size_t pick() { return std::min(skewed_(rng_), words_.size() - 1); }

 private:
  std::mt19937_64 rng_;
  std::geometric_distribution<size_t> skewed_;
  std::vector<std::string> words_;
};

}  // namespace orlume::bench
