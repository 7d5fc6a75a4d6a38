#include "OrlumeCore/Storage/RetentionSweeper.hpp"

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "OrlumeCore/Storage/CaptureStateEvent.hpp"

namespace orlume {

namespace fs = std::filesystem;

struct RetentionSweeper::MediaTable {
  const char* name;
  bool hasTombstoneReason;
  const char* extraCondition;  // null: none
};

namespace {

struct Candidate {
  int64_t id = 0;
  std::string filePath;
  std::optional<fs::path> file;  // nothing when file_path points outside the base folder
  int64_t bytes = 0;
};

// Stored paths are relative to the base folder. One that is absolute or climbs out of it is not
// followed: retention must never remove a file it does not own.
std::optional<fs::path> resolveInside(const fs::path& base, const std::string& filePath) {
  const fs::path relative(filePath);
  if (relative.empty() || relative.has_root_path()) return std::nullopt;
  const fs::path normal = relative.lexically_normal();
  if (normal.empty() || normal == "." || *normal.begin() == ".." || !normal.has_filename()) {
    return std::nullopt;
  }
  return base / normal;
}

// A missing or unreadable file, or one whose size does not fit 64 bits, measures 0.
int64_t measure(const std::optional<fs::path>& file) {
  if (!file) return 0;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*file, ec);
  if (ec || size > static_cast<std::uintmax_t>(std::numeric_limits<int64_t>::max())) return 0;
  return static_cast<int64_t>(size);
}

}  // namespace

RetentionSweeper::RetentionSweeper(std::shared_ptr<DatabaseWriter> dbPool, fs::path baseDirectory,
                                   RetentionPolicy policy, std::shared_ptr<ResourceGovernor> governor,
                                   Log log, Clock now)
    : dbPool_(std::move(dbPool)),
      baseDirectory_(std::move(baseDirectory)),
      policy_(policy),
      governor_(std::move(governor)),
      log_(log ? std::move(log) : Log([](std::string_view) {})),
      now_(now ? std::move(now) : Clock(CaptureClock::wallclockNanosNow)) {}

RetentionSweepResult RetentionSweeper::sweep(bool dryRun) {
  RetentionSweepResult result;
  if (!policy_.isActive()) return result;

  if (!dryRun && governor_) {
    const Verdict verdict = governor_->permit(WorkClass::maintenance);
    if (!verdict.allowsWork()) {
      log_("retention: skipped \u2014 governor " + verdict.description());
      result.ranSweep = false;
      return result;
    }
  }

  static const MediaTable video{"video_chunk", true, nullptr};
  static const MediaTable audio{"audio_segment", false, "transcribed = 1"};
  if (policy_.videoBudgetBytes) {
    const Evicted evicted = evictFrom(video, *policy_.videoBudgetBytes, dryRun);
    result.videoEvicted = evicted.items;
    result.videoBytesFreed = evicted.bytes;
  }
  if (policy_.audioBudgetBytes) {
    const Evicted evicted = evictFrom(audio, *policy_.audioBudgetBytes, dryRun);
    result.audioEvicted = evicted.items;
    result.audioBytesFreed = evicted.bytes;
  }

  if (result.totalEvicted() > 0) {
    log_(std::string("retention: ") + (dryRun ? "would age out" : "aged out") + " " +
         std::to_string(result.totalEvicted()) + " item(s), " + (dryRun ? "would free" : "freed") +
         " " + std::to_string(result.totalBytesFreed() / 1'000'000) + " MB");
  }
  return result;
}

RetentionSweeper::Evicted RetentionSweeper::evictFrom(const MediaTable& table, int64_t budgetBytes,
                                                      bool dryRun) {
  const std::string name = table.name;

  std::vector<Candidate> candidates;
  try {
    // A row without an end is a file still being written: removing it would cut the recording
    // that is going on and leave its writer appending to nothing.
    std::string sql = "SELECT id, file_path FROM " + name +
                      " WHERE deleted_at IS NULL AND file_path IS NOT NULL AND ended_wallclock IS NOT NULL";
    if (table.extraCondition != nullptr) sql += std::string(" AND ") + table.extraCondition;
    candidates = dbPool_->read([&](DatabaseConnection& c) {
      std::vector<Candidate> rows;
      c.forEach(sql, [&](Statement& row) {
        rows.push_back(Candidate{row.get<int64_t>(0), row.get<std::string>(1), std::nullopt, 0});
      });
      return rows;
    });
  } catch (const std::exception& e) {
    log_("retention: could not read the candidates of " + name + " (" + e.what() + ")");
    return {};
  }

  std::vector<EvictableItem> items;
  std::map<int64_t, const Candidate*> byId;
  items.reserve(candidates.size());
  for (Candidate& candidate : candidates) {
    candidate.file = resolveInside(baseDirectory_, candidate.filePath);
    if (!candidate.file) {
      log_("retention: " + name + " " + std::to_string(candidate.id) +
           " names a file outside the media folder (\"" + candidate.filePath +
           "\"); it is neither measured nor removed");
    }
    candidate.bytes = measure(candidate.file);
    items.push_back(EvictableItem{candidate.id, candidate.bytes});
    byId.emplace(candidate.id, &candidate);
  }

  const std::vector<int64_t> selected = RetentionPlan::selectForEviction(std::move(items), budgetBytes);
  Evicted evicted;
  if (selected.empty()) return evicted;

  if (dryRun) {
    for (const int64_t id : selected) evicted.bytes += byId.at(id)->bytes;
    evicted.items = static_cast<int64_t>(selected.size());
    return evicted;
  }

  const std::string update = "UPDATE " + name + " SET deleted_at = ?" +
                             (table.hasTombstoneReason ? ", tombstone_reason = 'retention'" : "") +
                             " WHERE id = ?";
  for (const int64_t id : selected) {
    const Candidate& candidate = *byId.at(id);
    const std::string item = name + " " + std::to_string(id);

    if (candidate.file) {
      std::error_code ec;
      fs::remove(*candidate.file, ec);
      // A file that stays on disk keeps its row live, so that the budget still sees its bytes
      // and a later sweep tries again; an already missing file is simply gone.
      if (ec && ec != std::errc::no_such_file_or_directory) {
        log_("retention: could not remove the file of " + item + " (" + ec.message() +
             "); it stays live for a later sweep");
        continue;
      }
    }

    const CaptureInstant at =
        CaptureClock::now(TimeZone::current(), CaptureClock::Date(std::chrono::nanoseconds(now_())));
    try {
      dbPool_->write([&](DatabaseConnection& c) {
        c.execute(update, at.wallclockNanos, id);
        if (c.changes() == 0) throw std::runtime_error("the row no longer exists");
        CaptureStateEvent(at, CaptureStateEvent::Kind::retentionEvicted,
                          item + " \u2014 freed " + std::to_string(candidate.bytes) + " bytes")
            .insert(c);
      });
    } catch (const std::exception& e) {
      // The file is gone but the row stays live: it measures 0 bytes from now on, and the next
      // sweep that finds its table over budget with this row among the oldest marks it. It is
      // not reported as aged out until then.
      log_("retention: removed the file of " + item + " but could not mark it deleted (" +
           e.what() + ")");
      continue;
    }
    ++evicted.items;
    evicted.bytes += candidate.bytes;
  }
  return evicted;
}

}  // namespace orlume
