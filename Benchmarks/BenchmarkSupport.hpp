// What the benchmarks share: the fixed key of the store benchmarks' encrypted stores, a
// vocabulary of made-up words whose frequencies fall off geometrically, like the words of screen
// text, and work done in a child process so that its memory is not counted as the benchmark's.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/SymmetricKey.hpp"

namespace orlume::bench {

inline SymmetricKey benchKey() {
  std::array<uint8_t, 32> bytes{};
  bytes.fill(0x42);
  return SymmetricKey(bytes);
}

// Runs `work` in a child process and waits for it (what the product's encoder or a daemon does
// there is not in this process's resident figures). Throws std::runtime_error with `failure`
// when the child cannot start, or `work` throws (its message goes to standard error).
inline void runInChildProcess(const std::function<void()>& work, const std::string& failure) {
  const pid_t child = fork();
  if (child == 0) {
    int status = 0;
    try {
      work();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", failure.c_str(), error.what());
      status = 1;
    }
    _exit(status);
  }
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(failure);
  }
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
