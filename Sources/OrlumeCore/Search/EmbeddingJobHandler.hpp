// The handler of "embedding" jobs: reads one row's text, embeds it outside any database access
// and writes its vector, unless the row is gone, deleted, blank or already has a vector (checked
// before the embedding and again in the write, so a row gets at most one vector). Holds only
// shared services; any thread, one job at a time per worker.
#pragma once

#include <memory>
#include <stdexcept>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class EmbeddingJobHandler final : public JobHandler {
 public:
  // what() is the bare case name, which the queue stores as the job's last error.
  // governorPostponed gives the attempt back; badPayload spends it.
  class EmbeddingJobError : public std::runtime_error, public PostponableJobError {
   public:
    enum class Code { badPayload, governorPostponed };
    explicit EmbeddingJobError(Code code);
    Code code() const noexcept { return code_; }
    bool isPostponement() const override { return code_ == Code::governorPostponed; }

   private:
    Code code_;
  };

  // None may be null.
  EmbeddingJobHandler(std::shared_ptr<const EmbeddingEngine> engine, std::shared_ptr<DatabaseWriter> dbPool,
                      std::shared_ptr<ResourceGovernor> governor);

  // Throws EmbeddingJobError, the engine's errors, EmbeddingError::dimensionMismatch for a
  // vector of the wrong length, and the database's errors.
  void handle(const Job& job) override;

  // Embedding a row takes about a millisecond: jobs come in batches whose rows are read in one
  // read and whose vectors are written in one write transaction, each row checked as above.
  int64_t batchSize() const override { return 32; }
  // After a postponement the rest of the batch is postponed too, without asking again.
  std::vector<std::exception_ptr> handleBatch(const std::vector<Job>& jobs) override;

 private:
  const std::shared_ptr<const EmbeddingEngine> engine_;
  const std::shared_ptr<DatabaseWriter> dbPool_;
  const std::shared_ptr<ResourceGovernor> governor_;
};

}  // namespace orlume
