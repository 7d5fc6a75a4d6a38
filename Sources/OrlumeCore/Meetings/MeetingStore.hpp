// Table "meeting", kept in step with the transcripts: each refresh runs the detector over a
// recent horizon, rewrites the rows that are still mere candidates, inserts new candidates and
// tombstones the candidates that no longer stand up; rows the user confirmed or dismissed are
// never changed by a refresh. It applies the user's edits (confirm, dismiss, rename, merge,
// split) and lists meetings. Rows are never deleted, only tombstoned. Immutable after
// construction; every call runs in one transaction of the pool, from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Control/ControlCommands.hpp"
#include "OrlumeCore/Meetings/MeetingDetector.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

// One row of table "meeting", as the lists show it.
struct Meeting {
  int64_t id = 0;
  int64_t startWallclock = 0;
  int64_t endWallclock = 0;
  int64_t tzOffset = 0;
  double confidence = 0;
  std::string detectReason{};
  std::string endReason{};
  std::optional<std::string> dominantAppBundleId{};
  double micSeconds = 0;
  double systemSeconds = 0;
  int64_t turnCount = 0;
  int64_t speakerCount = 0;
  std::string state{};  // "candidate", "confirmed" or "dismissed"
  std::optional<std::string> userTitle{};
  std::optional<std::string> title{};
  std::optional<std::string> summary{};

  // The user's title when not empty, else the generated one when not empty, else "Meeting".
  std::string displayTitle() const;

  bool operator==(const Meeting&) const = default;
};

class MeetingStore {
 public:
  using Clock = std::function<int64_t()>;

  struct RefreshResult {
    int64_t detected = 0;
    int64_t inserted = 0;
    int64_t updated = 0;
    int64_t tombstoned = 0;
    bool operator==(const RefreshResult&) const = default;
  };

  // `now`: wall-clock nanoseconds; default the system clock.
  MeetingStore(std::shared_ptr<DatabaseWriter> dbPool, MeetingDetector detector, Clock now = {});

  // Detects over the last `horizonDays` days and brings the candidate rows in line, in one
  // write transaction. Throws the database's errors (nothing is then stored), and
  // std::out_of_range for a horizon the nanosecond arithmetic cannot hold.
  RefreshResult refresh(int64_t horizonDays) const;

  // Applies one edit in one write transaction. False when it does not apply and wrote nothing:
  // no live row with the id, a merge without `otherId` or with itself or a tombstoned row, a
  // split without `at` or outside the row's open interval. Throws the database's errors.
  bool apply(const control::MeetingCommand& command) const;

  // Live meetings, newest start first; dismissed ones only when asked for.
  std::vector<Meeting> meetings(int64_t limit, bool includeDismissed) const;

  // A meeting as the review commands name it.
  struct Titled {
    int64_t id = 0;
    std::optional<std::string> title;
    std::optional<std::string> userTitle;
    std::optional<std::string> summary;
    int64_t startWallclock = 0;
    int64_t tzOffset = 0;
    // The user's title, else the generated one; nothing when both are absent.
    std::optional<std::string> label() const { return userTitle ? userTitle : title; }
    bool operator==(const Titled&) const = default;
  };

  // Live, not dismissed meetings whose generated or user title is LIKE "%<substring>%" ("%" and
  // "_" in it act as wildcards, ASCII letters match either case), newest first, all of them.
  std::vector<Titled> titled(const std::string& substring) const;
  // The `limit` newest live, not dismissed meetings (no summaries).
  std::vector<Titled> recent(int64_t limit) const;

  // Forgets one meeting's review so that synthesis writes it again; false when no row has the id.
  bool clearSynthesis(int64_t id) const;
  // Forgets the reviews whose title merely repeats the title instruction (written before titles
  // were checked for that), in any state; returns how many.
  int64_t clearInstructionEchoTitles() const;

  // The newest live transcript line's id; nothing when there is none. Detection has nothing new
  // to find while this stays the same.
  std::optional<int64_t> newestTranscriptId() const;

  const MeetingDetector& detector() const noexcept { return detector_; }

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  MeetingDetector detector_;
  Clock now_;
};

}  // namespace orlume
