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
  // Only meetings a review can still be written for: not reviewed yet (a meeting without
  // transcript lines is marked reviewed with no summary) and with a line the review would read.
  sample.su = count(
      "SELECT COUNT(*) FROM meeting m WHERE m.deleted_at IS NULL AND m.state != 'dismissed'\n"
      "   AND m.synthesized_at IS NULL\n"
      "   AND EXISTS (SELECT 1 FROM transcript t WHERE t.deleted_at IS NULL AND t.echo_of IS NULL\n"
      "                  AND t.captured_wallclock >= m.start_wallclock AND t.captured_wallclock <= m.end_wallclock)");
  sample.sc = count("SELECT COUNT(*) FROM moment WHERE scene_classified_at IS NULL AND deleted_at IS NULL");
  return sample;
}

}  // namespace orlume
