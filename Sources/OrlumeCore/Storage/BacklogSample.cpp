#include "OrlumeCore/Storage/BacklogSample.hpp"

namespace orlume {

BacklogSample BacklogSample::take(DatabaseReader& db) {
  return db.read([](DatabaseConnection& c) { return read(c); });
}

BacklogSample BacklogSample::read(DatabaseConnection& c) {
  const auto count = [&](const char* sql) { return c.scalar<std::optional<int64_t>>(sql).value_or(0).value_or(0); };
  BacklogSample sample;
  sample.tr =
      count("SELECT COUNT(*) FROM audio_segment WHERE deleted_at IS NULL AND transcribed = 0 AND file_path IS NOT NULL");
  sample.di = count("SELECT COUNT(*) FROM audio_segment WHERE deleted_at IS NULL AND transcribed = 1 AND diarized = 0");
  sample.ocr = count("SELECT COUNT(*) FROM ocr_observation WHERE enriched_at IS NULL AND deleted_at IS NULL");
  sample.tx = count("SELECT COUNT(*) FROM transcript WHERE enriched_at IS NULL AND deleted_at IS NULL");
  sample.su =
      count("SELECT COUNT(*) FROM meeting WHERE deleted_at IS NULL AND state != 'dismissed' AND summary IS NULL");
  sample.sc = count("SELECT COUNT(*) FROM moment WHERE scene_classified_at IS NULL AND deleted_at IS NULL");
  return sample;
}

}  // namespace orlume
