#include "OrlumeCore/Video/VideoStorageStats.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace orlume {

namespace fs = std::filesystem;

VideoStorageStats VideoStorageStats::measure(DatabaseReader& db, const fs::path& baseDirectory) {
  std::vector<std::string> paths;
  VideoStorageStats stats;
  db.read([&](DatabaseConnection& c) {
    c.forEach(
        "SELECT captured_wallclock, ended_wallclock, frame_count, deduped_count, file_path FROM video_chunk "
        "WHERE deleted_at IS NULL",
        [&](Statement& row) {
          const int64_t start = row.get<int64_t>(0);
          const int64_t end = row.get<std::optional<int64_t>>(1).value_or(start);
          ++stats.chunks;
          stats.retainedFrames += row.get<int64_t>(2);
          stats.dedupedFrames += row.get<int64_t>(3);
          stats.earliestStart = std::min(stats.earliestStart.value_or(start), start);
          stats.latestEnd = std::max(stats.latestEnd.value_or(end), end);
          paths.push_back(row.get<std::string>(4));
        });
  });
  for (const std::string& path : paths) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(baseDirectory / path, ec);
    if (!ec && size <= static_cast<std::uintmax_t>(std::numeric_limits<int64_t>::max())) {
      stats.bytes += static_cast<int64_t>(size);
    }
  }
  return stats;
}

}  // namespace orlume
