#include "OrlumeCore/Observability/EvalReport.hpp"

#include <algorithm>
#include <cstdio>

#include "OrlumeCore/Speech/TextEval.hpp"

namespace orlume {

namespace EvalText {

const char* verdict(bool passed) { return passed ? "PASS \u2705" : "FAIL \u274C"; }

std::string fixed3(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace EvalText

using EvalText::fixed3;

SampleResult::SampleResult(std::string id, std::string expected, std::string actual)
    : id(std::move(id)), expected(std::move(expected)), actual(std::move(actual)) {
  cer = TextEval::characterErrorRate(this->expected, this->actual);
  wer = TextEval::wordErrorRate(this->expected, this->actual);
}

double EvalReport::meanCER() const {
  if (results.empty()) return 0;
  double sum = 0;
  for (const SampleResult& result : results) sum += result.cer;
  return sum / static_cast<double>(results.size());
}

double EvalReport::meanWER() const {
  if (results.empty()) return 0;
  double sum = 0;
  for (const SampleResult& result : results) sum += result.wer;
  return sum / static_cast<double>(results.size());
}

std::optional<SampleResult> EvalReport::worst() const {
  if (results.empty()) return std::nullopt;
  const auto found = std::max_element(results.begin(), results.end(),
                                      [](const SampleResult& a, const SampleResult& b) { return a.cer < b.cer; });
  return *found;
}

bool EvalReport::passed() const {
  return !results.empty() && meanCER() <= thresholds.maxMeanCER && meanWER() <= thresholds.maxMeanWER;
}

std::string EvalReport::summary() const {
  std::string text = "eval [" + engine + "] " + EvalText::verdict(passed()) + " \u2014 " +
                     std::to_string(results.size()) + " sample(s), mean CER " + fixed3(meanCER()) + " (\u2264 " +
                     fixed3(thresholds.maxMeanCER) + "), mean WER " + fixed3(meanWER()) + " (\u2264 " +
                     fixed3(thresholds.maxMeanWER) + ")";
  if (results.empty()) {
    text += "\n  \u26A0\uFE0F  corpus was EMPTY \u2014 nothing measured (this is a failure, not a pass)";
  }
  std::vector<const SampleResult*> ordered;
  for (const SampleResult& result : results) ordered.push_back(&result);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const SampleResult* a, const SampleResult* b) { return a->cer > b->cer; });
  for (const SampleResult* result : ordered) {
    const bool cerOver = result->cer > thresholds.maxMeanCER;
    const bool flagged = cerOver || result->wer > thresholds.maxMeanWER;
    text += "\n  " + std::string(flagged ? "\u26A0\uFE0F " : "   ") + result->id + "  CER " + fixed3(result->cer) +
            "  WER " + fixed3(result->wer);
    if (cerOver) {
      text += "\n       expected: " + result->expected;
      text += "\n       actual:   " + result->actual;
    }
  }
  return text;
}

}  // namespace orlume
