#include "OrlumeCore/Search/EmbeddingJobHandler.hpp"

#include <optional>
#include <string>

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
  if (!job.payload) throw EmbeddingJobError(EmbeddingJobError::Code::badPayload);
  const auto target = EmbeddingPayload::decode(*job.payload);
  if (!target) throw EmbeddingJobError(EmbeddingJobError::Code::badPayload);
  if (governor_->permit(WorkClass::embedding).kind() == Verdict::Kind::postpone) {
    throw EmbeddingJobError(EmbeddingJobError::Code::governorPostponed);
  }
  const auto [source, id] = *target;
  const std::string vectors(EmbeddingStore::vectorTable(source));
  const std::optional<std::string> text = dbPool_->read([&](DatabaseConnection& c) -> std::optional<std::string> {
    if (EmbeddingStore::isEmbedded(source, id, c)) return std::nullopt;
    return c.scalar<std::optional<std::string>>("SELECT " + std::string(EmbeddingStore::textColumn(source)) +
                                                " FROM " + std::string(EmbeddingStore::rowTable(source)) +
                                                " WHERE id = ? AND deleted_at IS NULL",
                                                id)
        .value_or(std::nullopt);
  });
  if (!text || EmbeddingText::trimmed(*text).empty()) return;

  const std::vector<float> vector = engine_->embed(*text);
  if (vector.size() != static_cast<size_t>(engine_->dimensions())) {
    throw EmbeddingError::dimensionMismatch(engine_->dimensions(), static_cast<int64_t>(vector.size()));
  }
  const std::vector<uint8_t> blob = VectorMath::blob(vector);
  dbPool_->write([&](DatabaseConnection& c) {
    if (EmbeddingStore::isEmbedded(source, id, c)) return;
    // The row may have been deleted while the engine worked; its vector must not outlive it.
    const bool live = c.scalar<int64_t>("SELECT 1 FROM " + std::string(EmbeddingStore::rowTable(source)) +
                                        " WHERE id = ? AND deleted_at IS NULL",
                                        id)
                          .has_value();
    if (!live) return;
    c.execute("INSERT OR REPLACE INTO " + vectors + "(rowid, embedding) VALUES (?, ?)", id, blob);
  });
}

}  // namespace orlume
