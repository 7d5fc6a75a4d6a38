// The outcome of running a perception engine (OCR or transcription) over golden samples: one
// result per sample scored by character and word error rate, the thresholds the mean rates must
// stay within, and the printable summary. Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlume {

struct EvalThresholds {
  double maxMeanCER = 0;
  double maxMeanWER = 0;

  bool operator==(const EvalThresholds&) const = default;
};

struct SampleResult {
  std::string id;
  std::string expected;
  std::string actual;
  double cer = 0;
  double wer = 0;

  SampleResult() = default;
  // Scores `actual` against `expected` as the reference (both normalised first).
  SampleResult(std::string id, std::string expected, std::string actual);

  bool operator==(const SampleResult&) const = default;
};

struct EvalReport {
  std::string engine;  // the engine's label in the summary
  std::vector<SampleResult> results;
  EvalThresholds thresholds;

  // Arithmetic means in list order; 0 without results.
  double meanCER() const;
  double meanWER() const;
  // The highest CER, the earliest among equals; nothing without results.
  std::optional<SampleResult> worst() const;
  // Results exist and both means are within their thresholds (inclusive). An empty report
  // never passes: nothing measured is no evidence of quality.
  bool passed() const;

  // Header line, then per sample (highest CER first, ties in sample order) a line flagged when
  // it alone exceeds a threshold, with the expected and actual texts when its CER does. Lines
  // joined with "\n", no final line feed.
  std::string summary() const;
};

// Shared pieces of the evaluation summaries.
namespace EvalText {
// "PASS ✅" or "FAIL ❌".
const char* verdict(bool passed);
// A number with three decimals, as every summary prints its measures.
std::string fixed3(double value);
}  // namespace EvalText

}  // namespace orlume
