// The meeting surface of the browse model: the list, one meeting's transcript, and the meeting
// and speaker changes that travel to the daemon as command files.
#include <algorithm>

#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"

namespace orlume::app {

namespace {

// Longer than the daemon's five-second cadence for meeting and speaker commands, so that the
// reload finds the change applied.
constexpr std::chrono::milliseconds kSurgeryReloadDelay{7000};
constexpr std::chrono::milliseconds kSpeakerReloadDelay{6000};
constexpr size_t kTranscriptLines = 4000;

}  // namespace

void BrowseViewModel::loadMeetings(Done done) {
  read<std::vector<Meeting>>(
      "the meetings list",
      [](DatabaseConnection& db) {
        std::vector<Meeting> rows;
        db.forEach(
            "SELECT id, start_wallclock, end_wallclock, tz_offset, confidence, detect_reason,\n"
            "       end_reason, dominant_app_bundle_id, mic_seconds, system_seconds,\n"
            "       turn_count, speaker_count, state, user_title, title, summary\n"
            "  FROM meeting\n"
            " WHERE deleted_at IS NULL AND state != 'dismissed'\n"
            " ORDER BY start_wallclock DESC\n"
            " LIMIT 200",
            [&](const Statement& row) {
              rows.push_back(Meeting{.id = row.get<int64_t>("id"),
                                     .startWallclock = row.get<int64_t>("start_wallclock"),
                                     .endWallclock = row.get<int64_t>("end_wallclock"),
                                     .tzOffset = row.get<int64_t>("tz_offset"),
                                     .confidence = row.get<double>("confidence"),
                                     .detectReason = row.get<std::string>("detect_reason"),
                                     .endReason = row.get<std::string>("end_reason"),
                                     .dominantAppBundleId = row.get<std::optional<std::string>>("dominant_app_bundle_id"),
                                     .micSeconds = row.get<double>("mic_seconds"),
                                     .systemSeconds = row.get<double>("system_seconds"),
                                     .turnCount = row.get<int64_t>("turn_count"),
                                     .speakerCount = row.get<int64_t>("speaker_count"),
                                     .state = row.get<std::string>("state"),
                                     .userTitle = row.get<std::optional<std::string>>("user_title"),
                                     .title = row.get<std::optional<std::string>>("title"),
                                     .summary = row.get<std::optional<std::string>>("summary")});
            });
        return rows;
      },
      [this, done](std::optional<std::vector<Meeting>> rows) {
        std::vector<Meeting> read = rows.value_or(std::vector<Meeting>{});
        if (read != meetings_ || !loadedMeetings_) {
          meetings_ = std::move(read);
          loadedMeetings_ = true;
          changed();
        }
        if (!selectedMeeting_ && !meetings_.empty()) return selectMeeting(meetings_.front(), done);
        if (done) done();
      });
}

void BrowseViewModel::selectMeeting(const Meeting& meeting, Done done) {
  const uint64_t generation = ++meetingGeneration_;
  selectedMeeting_ = meeting;
  meetingLines_.clear();
  meetingLinesOf_.reset();
  meetingLinesTruncated_ = false;
  changed();
  struct RawLine {
    int64_t id = 0;
    int64_t wc = 0;
    int64_t tz = 0;
    bool isMic = false;
    std::optional<int64_t> speakerId;
    std::optional<std::string> speakerName;
    std::string text;
    std::optional<int64_t> seg;
    std::optional<int64_t> sms;
  };
  read<std::vector<RawLine>>(
      "the meeting's transcript",
      [start = meeting.startWallclock, end = meeting.endWallclock](DatabaseConnection& db) {
        std::vector<RawLine> rows;
        db.forEach(
            "SELECT t.id, t.captured_wallclock AS wc, t.tz_offset AS tz, t.source, t.text,\n"
            "       seg.id AS seg, t.start_ms AS sms,\n"
            "       t.speaker_id AS sid, s.name AS speaker_name\n"
            "  FROM transcript t\n"
            "  LEFT JOIN audio_segment seg ON seg.id = t.audio_segment_id\n"
            "       AND seg.deleted_at IS NULL AND seg.file_path IS NOT NULL\n"
            "  LEFT JOIN speaker s ON s.id = t.speaker_id AND s.deleted_at IS NULL\n"
            " WHERE t.deleted_at IS NULL AND t.echo_of IS NULL\n"
            "   AND t.captured_wallclock >= ? AND t.captured_wallclock <= ?\n"
            " ORDER BY t.captured_wallclock\n"
            " LIMIT 4001",
            [&](const Statement& row) {
              rows.push_back(RawLine{.id = row.get<int64_t>("id"),
                                     .wc = row.get<int64_t>("wc"),
                                     .tz = row.get<int64_t>("tz"),
                                     .isMic = row.get<std::string>("source") == "microphone",
                                     .speakerId = row.get<std::optional<int64_t>>("sid"),
                                     .speakerName = row.get<std::optional<std::string>>("speaker_name"),
                                     .text = row.get<std::string>("text"),
                                     .seg = row.get<std::optional<int64_t>>("seg"),
                                     .sms = row.get<std::optional<int64_t>>("sms")});
            },
            start, end);
        return rows;
      },
      [this, generation, id = meeting.id, done](std::optional<std::vector<RawLine>> rows) {
        // The transcript of a meeting the user has since left must never show under another.
        if (generation != meetingGeneration_) {
          if (done) done();
          return;
        }
        SpeakerNumbering numbering;
        std::vector<MeetingLine> lines;
        std::vector<RawLine> raws = rows.value_or(std::vector<RawLine>{});
        // One row past the cap tells a transcript that was cut from one that merely fills it.
        meetingLinesTruncated_ = raws.size() > kTranscriptLines;
        if (meetingLinesTruncated_) raws.resize(kTranscriptLines);
        for (const RawLine& raw : raws) {
          lines.push_back(MeetingLine{.id = raw.id,
                                      .wallclock = raw.wc,
                                      .tzOffset = raw.tz,
                                      .isMic = raw.isMic,
                                      .speakerId = raw.speakerId,
                                      .speakerName = raw.speakerName,
                                      .text = raw.text,
                                      .audioSegmentId = raw.seg,
                                      .startMs = raw.sms,
                                      .who = resolveSpeakerLabel(raw.isMic, raw.speakerName, raw.speakerId, numbering)});
        }
        meetingLines_ = std::move(lines);
        if (rows) meetingLinesOf_ = id;
        changed();
        if (done) done();
      });
}

bool BrowseViewModel::sendMeeting(const control::MeetingCommand& command, const char* logWhat) {
  try {
    services_.sendMeeting(command);
    clearErrorOf("meeting change");
    return true;
  } catch (...) {
    const std::string reason = exceptionText(std::current_exception());
    services_.log(std::string("Orlume browse: sending ") + logWhat + " FAILED: " + reason);
    failed("meeting change", "Couldn't send the meeting change \u2014 " + reason);
    return false;
  }
}

void BrowseViewModel::replaceMeeting(const Meeting& meeting) {
  selectedMeeting_ = meeting;
  const auto entry =
      std::find_if(meetings_.begin(), meetings_.end(), [&](const Meeting& m) { return m.id == meeting.id; });
  if (entry != meetings_.end()) *entry = meeting;
  changed();
}

void BrowseViewModel::sendMeetingCommand(control::MeetingCommand::Action action, std::optional<std::string> title) {
  if (!selectedMeeting_) return;
  using Action = control::MeetingCommand::Action;
  // A title of spaces alone is no title: it clears the user's title instead of showing blanks.
  if (action == Action::rename && title) title = UnicodeScalars::trimmed(*title);
  const Meeting meeting = *selectedMeeting_;
  if (!sendMeeting(control::MeetingCommand(action, meeting.id, title), "meeting command")) return;
  switch (action) {
    case Action::confirm: {
      Meeting confirmed = meeting;
      confirmed.state = "confirmed";
      replaceMeeting(confirmed);
      break;
    }
    case Action::rename: {
      Meeting renamed = meeting;
      renamed.userTitle = title && !title->empty() ? title : std::nullopt;
      replaceMeeting(renamed);
      break;
    }
    case Action::dismiss: {
      std::erase_if(meetings_, [&](const Meeting& m) { return m.id == meeting.id; });
      ++meetingGeneration_;
      selectedMeeting_.reset();
      meetingLines_.clear();
      meetingLinesOf_.reset();
      meetingLinesTruncated_ = false;
      changed();
      if (!meetings_.empty()) {
        later([this] {
          if (!meetings_.empty()) selectMeeting(meetings_.front());
        });
      }
      break;
    }
    case Action::merge:
    case Action::split:
      break;
  }
}

BrowseViewModel::Neighbors BrowseViewModel::neighbors(const Meeting& meeting) const {
  const auto found =
      std::find_if(meetings_.begin(), meetings_.end(), [&](const Meeting& m) { return m.id == meeting.id; });
  if (found == meetings_.end()) return {};
  Neighbors result;
  if (found + 1 != meetings_.end()) result.earlier = *(found + 1);
  if (found != meetings_.begin()) result.later = *(found - 1);
  return result;
}

void BrowseViewModel::sendMeetingSurgery(const control::MeetingCommand& command) {
  if (!sendMeeting(command, "meeting surgery")) return;
  surgeryPending_ = true;
  changed();
  afterDelay(kSurgeryReloadDelay, [this, command] {
    loadMeetings([this, command] {
      const auto withId = [this](int64_t id) {
        return std::find_if(meetings_.begin(), meetings_.end(), [id](const Meeting& m) { return m.id == id; });
      };
      auto chosen = withId(command.meetingId);
      if (chosen == meetings_.end() && command.otherId) chosen = withId(*command.otherId);
      if (chosen == meetings_.end()) chosen = meetings_.begin();
      if (chosen == meetings_.end()) {
        surgeryPending_ = false;
        changed();
        return;
      }
      selectMeeting(*chosen, [this] {
        surgeryPending_ = false;
        changed();
      });
    });
  });
}

void BrowseViewModel::renameSpeaker(int64_t speakerId, std::string_view name) {
  const std::string trimmed = UnicodeScalars::trimmed(name);
  try {
    services_.sendSpeaker(control::SpeakerCommand(control::SpeakerCommand::Action::rename, speakerId, trimmed));
  } catch (...) {
    const std::string reason = exceptionText(std::current_exception());
    services_.log("Orlume browse: sending speaker rename FAILED: " + reason);
    failed("speaker name", "Couldn't send the speaker name \u2014 " + reason);
    return;
  }
  clearErrorOf("speaker name");
  if (!trimmed.empty()) {
    for (MeetingLine& line : meetingLines_) {
      if (line.speakerId == speakerId && !line.isMic) {
        line.speakerName = trimmed;
        line.who = trimmed;
      }
    }
    changed();
    return;
  }
  if (!selectedMeeting_) return;
  // Re-read the lines once the daemon has cleared the name; a user who has moved on to another
  // meeting meanwhile keeps that one.
  afterDelay(kSpeakerReloadDelay, [this, meeting = *selectedMeeting_] {
    if (selectedMeeting_ && selectedMeeting_->id == meeting.id) selectMeeting(*selectedMeeting_);
  });
}

}  // namespace orlume::app
