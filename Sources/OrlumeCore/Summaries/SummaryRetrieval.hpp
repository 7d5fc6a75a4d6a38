// The read side of summaries: the live summaries that overlap a time window, newest window
// first, with their citations, as the assistant tools and the question answering read them.
// Holds a shared reader; copies may be used from any thread. Each call is one read transaction
// and throws the database's errors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Summaries/Summary.hpp"

namespace orlume {

class SummaryRetrieval {
 public:
  explicit SummaryRetrieval(std::shared_ptr<DatabaseReader> reader) : reader_(std::move(reader)) {}

  // Summaries whose [start, end) starts before `until` and ends after `since`, of one period or
  // both; equal starts (a week and its Monday) in the database's order.
  std::vector<Summary> summariesInWindow(int64_t since, int64_t until,
                                         std::optional<SummaryPeriod> period = std::nullopt) const;
  // Absent for an unknown or tombstoned id.
  std::optional<Summary> summary(int64_t id) const;
  // Nothing links entities to summaries yet: always empty, without a read.
  std::vector<Summary> summariesForEntity(int64_t entityId) const;

 private:
  std::shared_ptr<DatabaseReader> reader_;
};

}  // namespace orlume
