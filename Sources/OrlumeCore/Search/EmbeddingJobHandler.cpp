#include "OrlumeCore/Search/EmbeddingJobHandler.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/EmbeddingPayload.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/EmbeddingText.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"

namespace orlume {

EmbeddingJobHandler::EmbeddingJobError::EmbeddingJobError(Code code)
    : std::runtime_error(code == Code::badPayload ? "badPayload" : "governorPostponed"), code_(code) {}

EmbeddingJobHandler::EmbeddingJobHandler(std::shared_ptr<const EmbeddingEngine> engine,
                                         std::shared_ptr<DatabaseWriter> dbPool,
                                         std::shared_ptr<ResourceGovernor> governor)
    : engine_(std::move(engine)), dbPool_(std::move(dbPool)), governor_(std::move(governor)) {}

void EmbeddingJobHandler::handle(const Job& job) {
  const std::vector<std::exception_ptr> outcome = handleBatch({job});
  if (outcome.front()) std::rethrow_exception(outcome.front());
}

std::vector<std::exception_ptr> EmbeddingJobHandler::handleBatch(const std::vector<Job>& jobs) {
  std::vector<std::exception_ptr> outcomes(jobs.size());
  // The rows to embed, in job order: their texts are read in one read, and their vectors
  // written in one write transaction.
  struct Row {
    size_t job;
    EmbeddingStore::Source source;
    int64_t id;
    std::optional<std::string> text;
    std::vector<uint8_t> blob;
  };
  std::vector<Row> rows;
  bool postponed = false;
  for (size_t i = 0; i < jobs.size(); ++i) {
    try {
      if (postponed) throw EmbeddingJobError(EmbeddingJobError::Code::governorPostponed);
      if (!jobs[i].payload) throw EmbeddingJobError(EmbeddingJobError::Code::badPayload);
      const auto target = EmbeddingPayload::decode(*jobs[i].payload);
      if (!target) throw EmbeddingJobError(EmbeddingJobError::Code::badPayload);
      if (governor_->permit(WorkClass::embedding).kind() == Verdict::Kind::postpone) {
        postponed = true;
        throw EmbeddingJobError(EmbeddingJobError::Code::governorPostponed);
      }
      rows.push_back(Row{i, target->first, target->second, std::nullopt, {}});
    } catch (...) {
      outcomes[i] = std::current_exception();
    }
  }
  // Every row's failure of a database step is the failure of its job.
  const auto failAll = [&](auto&& isAffected) {
    for (const Row& row : rows) {
      if (isAffected(row)) outcomes[row.job] = std::current_exception();
    }
  };

  try {
    dbPool_->read([&](DatabaseConnection& c) {
      for (Row& row : rows) {
        if (EmbeddingStore::isEmbedded(row.source, row.id, c)) continue;
        row.text = c.scalar<std::optional<std::string>>("SELECT " + std::string(EmbeddingStore::textColumn(row.source)) +
                                                        " FROM " + std::string(EmbeddingStore::rowTable(row.source)) +
                                                        " WHERE id = ? AND deleted_at IS NULL",
                                                        row.id)
                       .value_or(std::nullopt);
      }
    });
  } catch (...) {
    failAll([](const Row&) { return true; });
    return outcomes;
  }

  // The engine works outside any database access.
  bool anyVector = false;
  for (Row& row : rows) {
    if (!row.text || EmbeddingText::trimmed(*row.text).empty()) continue;
    try {
      const std::vector<float> vector = engine_->embed(*row.text);
      if (vector.size() != static_cast<size_t>(engine_->dimensions())) {
        throw EmbeddingError::dimensionMismatch(engine_->dimensions(), static_cast<int64_t>(vector.size()));
      }
      row.blob = VectorMath::blob(vector);
      anyVector = true;
    } catch (...) {
      outcomes[row.job] = std::current_exception();
    }
  }
  if (!anyVector) return outcomes;

  try {
    dbPool_->write([&](DatabaseConnection& c) {
      for (const Row& row : rows) {
        if (row.blob.empty() || EmbeddingStore::isEmbedded(row.source, row.id, c)) continue;
        // The row may have been deleted while the engine worked; its vector must not outlive it.
        const bool live = c.scalar<int64_t>("SELECT 1 FROM " + std::string(EmbeddingStore::rowTable(row.source)) +
                                            " WHERE id = ? AND deleted_at IS NULL",
                                            row.id)
                              .has_value();
        if (!live) continue;
        EmbeddingStore::insert(row.source, row.id, row.blob, c);
      }
    });
  } catch (...) {
    failAll([](const Row& row) { return !row.blob.empty(); });
  }
  return outcomes;
}

}  // namespace orlume
