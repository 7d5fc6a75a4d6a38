// What the browse model's tests share: a main loop and background queue that run only when the
// test says so (so a test can finish reads out of order), a store filled row by row, a zone and
// locale pinned for the test's length (both the calendar's and the database's local time), and
// the command files the model wrote.
#pragma once

#include <atomic>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/ManualExecutor.hpp"

namespace orlume::testing {

// Sets the process's zone (for the database's 'localtime') and ICU's default zone and locale,
// and puts them back afterwards.
class PinnedZone {
 public:
  PinnedZone(const char* zone, const char* locale) {
    if (const char* tz = std::getenv("TZ")) oldTz_ = tz;
    setenv("TZ", zone, 1);
    tzset();
    oldZone_.reset(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    oldLocale_ = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
  }
  ~PinnedZone() {
    if (oldTz_) {
      setenv("TZ", oldTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    icu::TimeZone::adoptDefault(oldZone_.release());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(oldLocale_, status);
  }

 private:
  std::optional<std::string> oldTz_;
  std::unique_ptr<icu::TimeZone> oldZone_;
  icu::Locale oldLocale_;
};

// Runs one queued task: the first main-thread task, else the first background job.
inline void step(ManualExecutor& loop) {
  if (!loop.main.empty()) {
    std::function<void()> task = std::move(loop.main.front());
    loop.main.pop_front();
    task();
  } else {
    loop.runBackground();
  }
}
// Lets `elapsed` pass on the loop's clock and runs everything that follows from it.
inline void pass(ManualExecutor& loop, std::chrono::milliseconds elapsed) {
  loop.advanceMs(elapsed.count());
  loop.drain();
}

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// A store on disk, the model over it and the hand-run executor; the zone is Berlin's, the locale
// British English (Monday-first weeks).
class BrowseFixture {
 public:
  BrowseFixture() : zone_("Europe/Berlin", "en_GB"), store(databaseURL(), std::nullopt) {}

  std::filesystem::path databaseURL() const { return folder_ / "orlume.sqlite"; }
  std::filesystem::path commandFolder() const { return folder_ / "commands"; }

  app::BrowseViewModel::Services services() {
    return app::BrowseViewModel::Services{
        .openReader =
            [this]() -> std::shared_ptr<DatabaseReader> {
              ++opens;
              if (openFailure) throw std::runtime_error(*openFailure);
              return OrlumeStore::openReader(databaseURL(), std::nullopt);
            },
        .executor = std::shared_ptr<app::AppExecutor>(std::shared_ptr<void>(), &loop),
        .sendMeeting =
            [this](const control::MeetingCommand& command) {
              if (sendFailure) throw ControlChannel::Error(ControlChannel::Error::Code::writeFailed, *sendFailure);
              ControlChannel::send(command, commandFolder(), [this] { return ++commandClock; });
            },
        .sendSpeaker =
            [this](const control::SpeakerCommand& command) {
              if (sendFailure) throw ControlChannel::Error(ControlChannel::Error::Code::writeFailed, *sendFailure);
              ControlChannel::send(command, commandFolder(), [this] { return ++commandClock; });
            },
        .calendar = [] { return app::currentCalendar(); },
        .now = [this] { return app::instantOfNanos(now); },
        .log = [this](std::string_view line) { logLines.emplace_back(line); },
        .speechModelMissing = [this] { return speechModelMissing.load(); }};
  }

  app::BrowseViewModel& model() {
    if (!model_) model_ = std::make_unique<app::BrowseViewModel>(services());
    return *model_;
  }

  // The contents of the command files written so far, in file-name order.
  std::vector<std::string> commandFiles() const {
    std::vector<std::filesystem::path> files{};
    std::error_code error{};
    for (const auto& entry : std::filesystem::directory_iterator(commandFolder(), error)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts{};
    for (const auto& file : files) texts.push_back(slurp(file));
    return texts;
  }

  // Wall-clock nanoseconds of a local time in the pinned zone.
  static int64_t local(int year, int month, int day, int hour = 0, int minute = 0, double second = 0) {
    auto calendar = app::currentCalendar();
    calendar->clear();
    calendar->set(year, month - 1, day, hour, minute, 0);
    UErrorCode status = U_ZERO_ERROR;
    return app::wallclockNanos(calendar->getTime(status)) + static_cast<int64_t>(second * 1e9);
  }

  void entity(int64_t id, const std::string& kind, const std::string& name, int64_t mentions = 1,
              std::optional<int64_t> deletedAt = std::nullopt) {
    std::string norm{};
    for (char c : name) norm.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    store.exec("INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
               "mention_count, deleted_at) VALUES (?, ?, ?, ?, 0, ?, 0, ?, ?)",
               id, kind, name, norm, id, mentions, deletedAt);
  }
  void mention(int64_t entityId, const std::string& table, int64_t sourceId, int64_t wallclock,
               std::optional<int64_t> deletedAt = std::nullopt) {
    store.exec("INSERT INTO entity_mention (entity_id, source_table, source_id, captured_monotonic, captured_wallclock, "
               "tz_offset, char_start, deleted_at) VALUES (?, ?, ?, 0, ?, 3600, ?, ?)",
               entityId, table, sourceId, wallclock, nextCharStart_++, deletedAt);
  }
  // A mention at a known place of its source text, in UTF-16 units as the store keeps it.
  void mentionAt(int64_t entityId, const std::string& table, int64_t sourceId, int64_t wallclock, int64_t charStart,
                 int64_t charLen) {
    store.exec("INSERT INTO entity_mention (entity_id, source_table, source_id, captured_monotonic, captured_wallclock, "
               "tz_offset, char_start, char_len) VALUES (?, ?, ?, 0, ?, 3600, ?, ?)",
               entityId, table, sourceId, wallclock, charStart, charLen);
  }
  void speaker(int64_t id, const std::optional<std::string>& name) {
    store.exec("INSERT INTO speaker (id, name, kind, created_wallclock) VALUES (?, ?, 'remote', 0)", id, name);
  }
  struct Said {
    int64_t id = 0;
    int64_t segment = 0;
    int64_t wallclock = 0;
    std::string text{};
    std::string source = "system";
    std::optional<int64_t> speaker{};
    std::optional<int64_t> echoOf{};
  };
  void said(const Said& line) {
    store.exec("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
               "source, start_ms, speaker_id, echo_of) VALUES (?, ?, 0, ?, 3600, ?, ?, 1500, ?, ?)",
               line.id, line.segment, line.wallclock, line.text, line.source, line.speaker, line.echoOf);
  }

 private:
  PinnedZone zone_;
  TemporaryDirectory folder_;
  std::unique_ptr<app::BrowseViewModel> model_;
  int64_t nextCharStart_ = 0;

 public:
  FixtureStore store;
  ManualExecutor loop;
  int opens = 0;
  int64_t commandClock = 1000;  // names the command files in the order they were sent
  std::optional<std::string> openFailure{};
  std::atomic<bool> speechModelMissing{false};
  std::optional<std::string> sendFailure{};
  std::vector<std::string> logLines{};
  int64_t now = local(2026, 3, 12, 15);  // Thursday 12 March 2026, mid-afternoon
};

}  // namespace orlume::testing
