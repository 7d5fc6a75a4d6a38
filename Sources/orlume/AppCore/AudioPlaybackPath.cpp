#include "orlume/AppCore/AudioPlaybackPath.hpp"

#include <system_error>
#include <utility>

#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlume/AppCore/DecryptedCopies.hpp"

namespace orlume::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSegmentRow =
    "SELECT file_path, captured_wallclock, deleted_at\n"
    "  FROM audio_segment\n"
    " WHERE id = ?";

constexpr const char* kCovering =
    "SELECT id, source, captured_wallclock AS s,\n"
    "       COALESCE(ended_wallclock, captured_wallclock + COALESCE(duration_ms, 0) * 1000000) AS e\n"
    "  FROM audio_segment\n"
    " WHERE deleted_at IS NULL AND file_path IS NOT NULL\n"
    "   AND captured_wallclock <= ?\n"
    "   AND COALESCE(ended_wallclock, captured_wallclock + COALESCE(duration_ms, 0) * 1000000) >= ?\n"
    " ORDER BY captured_wallclock";

constexpr const char* kNext =
    "SELECT id, source, captured_wallclock AS s,\n"
    "       COALESCE(ended_wallclock, captured_wallclock + COALESCE(duration_ms, 0) * 1000000) AS e\n"
    "  FROM audio_segment\n"
    " WHERE deleted_at IS NULL AND file_path IS NOT NULL AND captured_wallclock > ?\n"
    " ORDER BY captured_wallclock LIMIT 1";

SegmentRef segmentRef(Statement& row) {
  return SegmentRef{.id = row.get<int64_t>("id"),
                    .source = row.get<std::string>("source"),
                    .start = row.get<int64_t>("s"),
                    .end = row.get<int64_t>("e")};
}

struct SegmentRow {
  std::optional<std::string> filePath;
  int64_t capturedWallclock = 0;
  bool deleted = false;
};

}  // namespace

LoadedAudio::LoadedAudio(fs::path url, double durationSeconds, int channels, int64_t segmentStart,
                         std::function<void()> cleanup)
    : url_(std::move(url)), durationSeconds_(durationSeconds), channels_(channels), segmentStart_(segmentStart),
      cleanup_(std::move(cleanup)) {}

LoadedAudio::~LoadedAudio() { cleanup(); }

LoadedAudio::LoadedAudio(LoadedAudio&& other) noexcept
    : url_(std::move(other.url_)), durationSeconds_(other.durationSeconds_), channels_(other.channels_),
      segmentStart_(other.segmentStart_), currentTime_(other.currentTime_), cleanup_(std::exchange(other.cleanup_, {})) {}

LoadedAudio& LoadedAudio::operator=(LoadedAudio&& other) noexcept {
  if (this != &other) {
    cleanup();
    url_ = std::move(other.url_);
    durationSeconds_ = other.durationSeconds_;
    channels_ = other.channels_;
    segmentStart_ = other.segmentStart_;
    currentTime_ = other.currentTime_;
    cleanup_ = std::exchange(other.cleanup_, {});
  }
  return *this;
}

void LoadedAudio::cleanup() noexcept {
  if (const auto run = std::exchange(cleanup_, {})) {
    try {
      run();
    } catch (...) {
      // A copy that cannot be deleted now is swept by the daemon at its next start.
    }
  }
}

AudioPlaybackEnv AudioPlaybackPath::resolveEnv(const XdgDirectories& directories, const KeyStoreMaker& makeKeyStore) {
  const fs::path url = OrlumeStore::defaultDatabaseURL(directories);
  const std::optional<SymmetricKey> key = AppReaderFactory::keyFor(url, makeKeyStore);
  AudioPlaybackEnv env;
  env.reader = OrlumeStore::openReader(url, key);
  env.baseDir = url.parent_path();
  if (key) env.vault = std::make_shared<const MediaVault>(*key, DecryptedCopies::folder(directories));
  return env;
}

LoadedAudio AudioPlaybackPath::load(const AudioPlaybackEnv& env, int64_t segmentId) {
  const std::optional<SegmentRow> row = env.reader->read([&](DatabaseConnection& db) -> std::optional<SegmentRow> {
    Statement statement = db.prepare(kSegmentRow);
    statement.bindAll(segmentId);
    if (!statement.step()) return std::nullopt;
    return SegmentRow{.filePath = statement.get<std::optional<std::string>>("file_path"),
                      .capturedWallclock = statement.get<int64_t>("captured_wallclock"),
                      .deleted = statement.get<std::optional<int64_t>>("deleted_at").has_value()};
  });
  if (!row) throw PlaybackError("no audio for this moment");
  // A removed segment is aged out whether or not its file still lingers.
  if (row->deleted) throw PlaybackError("audio aged out");
  if (!row->filePath) throw PlaybackError("audio not retained");

  const fs::path stored = env.baseDir / *row->filePath;
  MediaVault::Readable readable{stored, [] {}};
  if (env.vault) readable = env.vault->openReadable(stored);
  // From here on the copy belongs to this value: every failure below deletes it on the way out.
  LoadedAudio loaded(readable.url, 0, 0, row->capturedWallclock, std::move(readable.cleanup));
  std::error_code error;
  if (!fs::exists(loaded.url(), error)) throw PlaybackError("audio file aged out");
  const std::optional<FFmpegAudio::AudioFileSummary> summary = FFmpegAudio::summarize(loaded.url());
  if (!summary) throw PlaybackError("can't decode audio");
  loaded.durationSeconds_ = summary->durationSeconds;
  loaded.channels_ = static_cast<int>(summary->channels.value_or(0));
  return loaded;
}

std::vector<SegmentRef> AudioPlaybackPath::coveringSegments(const AudioPlaybackEnv& env, int64_t at) {
  return env.reader->read([&](DatabaseConnection& db) {
    std::vector<SegmentRef> segments;
    db.forEach(kCovering, [&](Statement& row) { segments.push_back(segmentRef(row)); }, at, at);
    return segments;
  });
}

std::optional<SegmentRef> AudioPlaybackPath::nextSegment(const AudioPlaybackEnv& env, int64_t after) {
  return env.reader->read([&](DatabaseConnection& db) {
    std::optional<SegmentRef> next;
    db.forEach(kNext, [&](Statement& row) { next = segmentRef(row); }, after);
    return next;
  });
}

}  // namespace orlume::app
