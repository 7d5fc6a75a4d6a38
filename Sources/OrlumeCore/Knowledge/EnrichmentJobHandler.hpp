// The handler of "enrichment" jobs: loads one unenriched text row, runs the entity extractor
// over its text (telling it which names earlier rows stored) and commits what it found through
// the entity store, which also stamps the row as enriched. Holds only shared services; any
// thread, one job at a time per worker.
#pragma once

#include <memory>
#include <stdexcept>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/EntityStore.hpp"

namespace orlume {

class EnrichmentJobHandler final : public JobHandler {
 public:
  // what() is the bare case name, which the queue stores as the job's last error.
  // governorPostponed gives the attempt back; badPayload spends it.
  class EnrichmentJobError : public std::runtime_error, public PostponableJobError {
   public:
    enum class Code { badPayload, governorPostponed };
    explicit EnrichmentJobError(Code code);
    Code code() const noexcept { return code_; }
    bool isPostponement() const override { return code_ == Code::governorPostponed; }
    bool operator==(const EnrichmentJobError& other) const { return code_ == other.code_; }

   private:
    Code code_;
  };

  // None may be null.
  EnrichmentJobHandler(std::shared_ptr<const EnrichmentEngine> engine, EntityStore store,
                       std::shared_ptr<ResourceGovernor> governor);

  // Throws EnrichmentJobError for a missing or undecodable payload or a postpone verdict, and
  // the database's errors. Returns (done, nothing written) when the row is gone, deleted or
  // already enriched.
  void handle(const Job& job) override;

 private:
  const std::shared_ptr<const EnrichmentEngine> engine_;
  const EntityStore store_;
  const std::shared_ptr<ResourceGovernor> governor_;
};

}  // namespace orlume
