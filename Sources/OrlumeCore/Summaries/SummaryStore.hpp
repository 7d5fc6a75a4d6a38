// The one writer of tables "summary" and "summary_citation". A window's row is created or
// refreshed as a shell (window, counts, coverage, citations), then marked synthesized and, after
// a fact check, verified; clearing the synthesis makes the window due again while its old text
// stays readable. Holds a shared pool and a clock; copies may be used from any thread. Every
// operation is one transaction and throws the database's errors unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Summaries/Summary.hpp"

namespace orlume {

class SummaryStore {
 public:
  using Clock = std::function<int64_t()>;

  // `now` stamps synthesized_at and verified_at; default: the capture clock's wall clock.
  explicit SummaryStore(std::shared_ptr<DatabaseWriter> dbPool, Clock now = {});

  // Creates the (period, key) row or refreshes the one that exists, tombstoned or not (it
  // becomes live again), keeping its id, text and synthesis marks; replaces its citations with
  // `citations` (a repeated source keeps the first). Returns the row id.
  int64_t upsertShell(SummaryPeriod period, const std::string& key, int64_t startWallclock, int64_t endWallclock,
                      int64_t tzOffset, int64_t inputCount, std::optional<double> coverageRatio,
                      const std::optional<std::string>& gaps, const std::vector<SummaryCitation>& citations) const;

  // The three updates change nothing (and succeed) when no row matches.
  void markSynthesized(int64_t id, const std::string& text, const std::string& model) const;
  void markVerified(int64_t id) const;
  // Clears synthesized_at and verified_at; the text and the model name stay.
  void clearSynthesis(SummaryPeriod period, const std::string& key) const;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  Clock now_;
};

}  // namespace orlume
