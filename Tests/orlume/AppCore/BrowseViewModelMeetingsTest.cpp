// The browse model's meeting surface over small stores: the list and transcripts, quick
// switches between meetings, and the command files that confirm, dismiss, retitle, merge, split
// and name speakers, with what the model shows before the daemon has applied them.
#include <gtest/gtest.h>

#include "orlume/AppCore/BrowseTestSupport.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"

namespace orlume::app {
namespace {

using testing::BrowseFixture;
using Action = control::MeetingCommand::Action;
using namespace std::chrono_literals;
constexpr int64_t kMinute = 60'000'000'000;

class BrowseMeetingsTest : public ::testing::Test {
 protected:
  BrowseMeetingsTest() {
    // Three meetings an hour apart (ids 1, 2, 3, newest last) and one the user dismissed.
    for (int i = 0; i < 3; ++i) fixture.store.meeting({.start = start(i), .end = start(i) + 30 * kMinute, .state = "candidate"});
    fixture.store.meeting({.start = start(3), .end = start(3) + kMinute, .state = "dismissed"});
  }
  static int64_t start(int i) { return BrowseFixture::local(2026, 3, 11, 9 + i); }
  void loaded() {
    model.loadMeetings();
    fixture.loop.drain();
  }
  std::vector<int64_t> ids() const {
    std::vector<int64_t> found;
    for (const Meeting& meeting : model.meetings()) found.push_back(meeting.id);
    return found;
  }
  std::vector<std::string> who() const {
    std::vector<std::string> labels;
    for (const MeetingLine& line : model.meetingLines()) labels.push_back(line.who + ": " + line.text);
    return labels;
  }

  BrowseFixture fixture;
  BrowseViewModel& model = fixture.model();
};

TEST_F(BrowseMeetingsTest, TheListIsNewestFirstWithoutDismissedMeetingsAndTheNewestIsShown) {
  fixture.store.exec("UPDATE meeting SET deleted_at = 1 WHERE id = 1");
  loaded();
  EXPECT_EQ(ids(), (std::vector<int64_t>{3, 2}));
  EXPECT_TRUE(model.loadedMeetings());
  ASSERT_TRUE(model.selectedMeeting().has_value());
  EXPECT_EQ(model.selectedMeeting()->id, 3);
  EXPECT_EQ(model.selectedMeeting()->confidence, 0.875);
  EXPECT_EQ(model.meetingLinesOf(), 3);
}

TEST_F(BrowseMeetingsTest, TranscriptLinesAreLabelledAndLeaveOutEchoesAndGoneRecordings) {
  const int64_t t = start(2);
  fixture.store.segment({.id = t, .filePath = "audio/a.m4a"});
  fixture.store.segment({.id = t + 1, .filePath = "audio/gone.m4a", .deletedAt = 1});
  fixture.store.segment({.id = t + 2});
  fixture.speaker(42, std::nullopt);
  fixture.speaker(7, std::nullopt);
  fixture.speaker(5, "Grace");
  fixture.said({.id = 1, .segment = t, .wallclock = t, .text = "hello", .source = "microphone", .speaker = 5});
  fixture.said({.id = 2, .segment = t, .wallclock = t + kMinute, .text = "hi", .speaker = 42});
  fixture.said({.id = 3, .segment = t + 1, .wallclock = t + 2 * kMinute, .text = "morning", .speaker = 7});
  fixture.said({.id = 4, .segment = t + 2, .wallclock = t + 3 * kMinute, .text = "agenda", .speaker = 5});
  fixture.said({.id = 5, .segment = t, .wallclock = t + 4 * kMinute, .text = "hello", .speaker = 42, .echoOf = 1});
  fixture.said({.id = 6, .segment = t, .wallclock = t + 5 * kMinute, .text = "bye", .speaker = 42});
  fixture.said({.id = 7, .segment = t, .wallclock = t + 31 * kMinute, .text = "after the meeting"});
  loaded();
  EXPECT_EQ(who(), (std::vector<std::string>{"You: hello", "Speaker 1: hi", "Speaker 2: morning", "Grace: agenda",
                                             "Speaker 1: bye"}));
  const std::vector<MeetingLine>& lines = model.meetingLines();
  EXPECT_EQ(lines[0].audioSegmentId, t);
  EXPECT_EQ(lines[0].startMs, 1500);
  EXPECT_EQ(lines[0].tzOffset, 3600);
  EXPECT_EQ(lines[2].audioSegmentId, std::nullopt);  // its recording was removed
  EXPECT_EQ(lines[3].audioSegmentId, std::nullopt);  // its recording has no file
}

TEST_F(BrowseMeetingsTest, SwitchingMeetingsQuicklyNeverShowsAnotherMeetingsTranscript) {
  fixture.store.segment({.id = start(0), .filePath = "audio/a.m4a"});
  fixture.store.segment({.id = start(1), .filePath = "audio/b.m4a"});
  fixture.said({.id = 1, .segment = start(0), .wallclock = start(0), .text = "first meeting"});
  fixture.said({.id = 2, .segment = start(1), .wallclock = start(1), .text = "second meeting"});
  loaded();
  const Meeting first = model.meetings()[2];
  const Meeting second = model.meetings()[1];
  bool wrong = false;
  model.observers().add([&] {
    for (const MeetingLine& line : model.meetingLines()) {
      wrong = wrong || !model.selectedMeeting() || (model.selectedMeeting()->id == second.id) != (line.id == 2);
    }
  });
  model.selectMeeting(first);
  model.selectMeeting(second);
  fixture.loop.runBackground(1);  // the second read finishes first, the first one last
  fixture.loop.drain();
  EXPECT_FALSE(wrong);
  EXPECT_EQ(who(), (std::vector<std::string>{"Them: second meeting"}));
  EXPECT_EQ(model.meetingLinesOf(), second.id);
}

TEST_F(BrowseMeetingsTest, ConfirmAndRenameWriteTheirCommandAndShowAtOnce) {
  loaded();
  model.sendMeetingCommand(Action::confirm, std::nullopt);
  model.sendMeetingCommand(Action::rename, "  Planning \n");
  EXPECT_EQ(fixture.commandFiles(), (std::vector<std::string>{R"({"action":"confirm","meetingId":3})",
                                                              R"({"action":"rename","meetingId":3,"title":"Planning"})"}));
  EXPECT_EQ(model.selectedMeeting()->state, "confirmed");
  EXPECT_EQ(model.meetings()[0].state, "confirmed");
  EXPECT_EQ(model.meetings()[0].userTitle, "Planning");
  EXPECT_EQ(model.selectedMeeting()->userTitle, "Planning");
  EXPECT_TRUE(fixture.loop.main.empty() && fixture.loop.background.empty());
}

TEST_F(BrowseMeetingsTest, ARenameToSpacesClearsTheTitle) {
  loaded();
  model.sendMeetingCommand(Action::rename, "Planning");
  model.sendMeetingCommand(Action::rename, "   ");
  EXPECT_EQ(fixture.commandFiles().back(), R"({"action":"rename","meetingId":3,"title":""})");
  EXPECT_EQ(model.selectedMeeting()->userTitle, std::nullopt);
  EXPECT_EQ(model.meetings()[0].userTitle, std::nullopt);
}

TEST_F(BrowseMeetingsTest, DismissingMovesToTheNewestRemainingMeetingAndTheLastLeavesNothing) {
  loaded();
  model.sendMeetingCommand(Action::dismiss, std::nullopt);
  EXPECT_EQ(fixture.commandFiles(), (std::vector<std::string>{R"({"action":"dismiss","meetingId":3})"}));
  EXPECT_EQ(ids(), (std::vector<int64_t>{2, 1}));
  EXPECT_FALSE(model.selectedMeeting().has_value());
  EXPECT_TRUE(model.meetingLines().empty());
  fixture.loop.drain();
  EXPECT_EQ(model.selectedMeeting()->id, 2);

  model.sendMeetingCommand(Action::dismiss, std::nullopt);
  fixture.loop.drain();
  model.sendMeetingCommand(Action::dismiss, std::nullopt);
  EXPECT_TRUE(model.meetings().empty());
  EXPECT_FALSE(model.selectedMeeting().has_value());
  EXPECT_TRUE(fixture.loop.main.empty());
}

TEST_F(BrowseMeetingsTest, AFailedSendChangesNothingAndSaysWhy) {
  loaded();
  fixture.sendFailure = "No space left on device";
  model.sendMeetingCommand(Action::confirm, std::nullopt);
  EXPECT_EQ(model.readError(), "Couldn't send the meeting change \u2014 No space left on device");
  EXPECT_EQ(fixture.logLines.back(), "Orlume browse: sending meeting command FAILED: No space left on device");
  EXPECT_EQ(model.selectedMeeting()->state, "candidate");
  EXPECT_TRUE(fixture.commandFiles().empty());

  model.sendMeetingSurgery(control::MeetingCommand(Action::split, 3, std::nullopt, std::nullopt, start(2) + kMinute));
  EXPECT_FALSE(model.surgeryPending());
  EXPECT_EQ(fixture.logLines.back(), "Orlume browse: sending meeting surgery FAILED: No space left on device");
  EXPECT_TRUE(fixture.loop.delayed.empty());

  model.renameSpeaker(7, "Grace");
  EXPECT_EQ(model.readError(), "Couldn't send the speaker name \u2014 No space left on device");

}

TEST_F(BrowseMeetingsTest, AFailedSendIsClearedByTheNextSuccessfulReadOrSend) {
  loaded();
  fixture.sendFailure = "No space left on device";
  model.sendMeetingCommand(Action::confirm, std::nullopt);
  ASSERT_TRUE(model.readError().has_value());
  fixture.sendFailure.reset();
  model.sendMeetingCommand(Action::confirm, std::nullopt);
  EXPECT_FALSE(model.readError().has_value());

  fixture.sendFailure = "No space left on device";
  model.renameSpeaker(7, "Grace");
  ASSERT_TRUE(model.readError().has_value());
  fixture.sendFailure.reset();
  model.loadMeetings();
  fixture.loop.drain();
  EXPECT_FALSE(model.readError().has_value());
}

TEST_F(BrowseMeetingsTest, NeighborsAreTheMeetingsBesideItInTheList) {
  loaded();
  const std::vector<Meeting> list = model.meetings();
  const auto newest = model.neighbors(list[0]);
  EXPECT_EQ(newest.earlier->id, 2);
  EXPECT_FALSE(newest.later.has_value());
  const auto oldest = model.neighbors(list[2]);
  EXPECT_FALSE(oldest.earlier.has_value());
  EXPECT_EQ(oldest.later->id, 2);
  const auto stranger = model.neighbors(Meeting{.id = 99});
  EXPECT_FALSE(stranger.earlier || stranger.later);
}

TEST_F(BrowseMeetingsTest, SurgeryWaitsForTheDaemonThenShowsTheSurvivingMeeting) {
  struct Case {
    const char* removed;  // rows the daemon removed meanwhile
    int64_t shown;
  };
  for (const Case& c : {Case{"", 2}, Case{"2", 3}, Case{"2,3", 1}}) {
    SCOPED_TRACE(c.removed);
    BrowseFixture fresh;
    for (int i = 0; i < 3; ++i) fresh.store.meeting({.start = start(i), .end = start(i) + 30 * kMinute});
    BrowseViewModel& surgeon = fresh.model();
    surgeon.loadMeetings();
    fresh.loop.drain();
    surgeon.sendMeetingSurgery(control::MeetingCommand(Action::merge, 2, std::nullopt, 3));
    EXPECT_EQ(fresh.commandFiles(), (std::vector<std::string>{R"({"action":"merge","meetingId":2,"otherId":3})"}));
    EXPECT_TRUE(surgeon.surgeryPending());
    if (*c.removed) fresh.store.exec(std::string("UPDATE meeting SET deleted_at = 1 WHERE id IN (") + c.removed + ")");
    testing::pass(fresh.loop, 6999ms);
    EXPECT_TRUE(surgeon.surgeryPending());
    testing::pass(fresh.loop, 1ms);
    EXPECT_FALSE(surgeon.surgeryPending());
    EXPECT_EQ(surgeon.selectedMeeting()->id, c.shown);
    EXPECT_EQ(surgeon.meetingLinesOf(), c.shown);
  }
}

TEST_F(BrowseMeetingsTest, SplitSendsTheCutInstant) {
  loaded();
  model.sendMeetingSurgery(control::MeetingCommand(Action::split, 3, std::nullopt, std::nullopt, 1234));
  EXPECT_EQ(fixture.commandFiles(), (std::vector<std::string>{R"({"action":"split","meetingId":3,"at":1234})"}));
  fixture.store.exec("UPDATE meeting SET deleted_at = 1");
  testing::pass(fixture.loop, 7s);
  EXPECT_FALSE(model.surgeryPending());
  EXPECT_TRUE(model.meetings().empty());
}

TEST_F(BrowseMeetingsTest, NamingASpeakerRelabelsItsRemoteLinesAtOnceAndClearingReloadsLater) {
  const int64_t t = start(2);
  fixture.store.segment({.id = t, .filePath = "audio/a.m4a"});
  fixture.speaker(7, std::nullopt);
  fixture.said({.id = 1, .segment = t, .wallclock = t, .text = "hi", .speaker = 7});
  fixture.said({.id = 2, .segment = t, .wallclock = t + 1, .text = "me", .source = "microphone", .speaker = 7});
  loaded();
  model.renameSpeaker(7, "  Grace\n");
  EXPECT_EQ(fixture.commandFiles(), (std::vector<std::string>{R"({"action":"rename","speakerId":7,"name":"Grace"})"}));
  EXPECT_EQ(who(), (std::vector<std::string>{"Grace: hi", "You: me"}));
  EXPECT_TRUE(fixture.loop.delayed.empty());

  model.renameSpeaker(7, "   ");
  EXPECT_EQ(fixture.commandFiles().back(), R"({"action":"rename","speakerId":7,"name":""})");
  EXPECT_EQ(who(), (std::vector<std::string>{"Grace: hi", "You: me"}));
  testing::pass(fixture.loop, 6s);  // the daemon has not named the speaker: the read shows its number
  EXPECT_EQ(who(), (std::vector<std::string>{"Speaker 1: hi", "You: me"}));
}

TEST_F(BrowseMeetingsTest, ALateSpeakerReloadLeavesAMeetingChosenMeanwhile) {
  loaded();
  model.renameSpeaker(7, "");
  model.selectMeeting(model.meetings()[2]);
  fixture.loop.drain();
  testing::pass(fixture.loop, 6s);
  EXPECT_EQ(model.selectedMeeting()->id, 1);
}

}  // namespace
}  // namespace orlume::app

namespace orlume::app {
namespace {

TEST_F(BrowseMeetingsTest, ATranscriptIsMarkedCutOnlyWhenLinesBeyondTheCapExist) {
  const int64_t t = start(2);
  fixture.store.segment({.id = t, .filePath = "audio/a.m4a"});
  for (int64_t count : {4000, 4001}) {
    SCOPED_TRACE(count);
    fixture.store.exec("DELETE FROM transcript");
    fixture.store.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)\n"
        "INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, source)\n"
        "SELECT i, ?, 0, ? + i, 0, 'line', 'system' FROM n",
        count, t, t);
    model.selectMeeting(Meeting{.id = 3, .startWallclock = t, .endWallclock = t + 30 * kMinute});
    fixture.loop.drain();
    EXPECT_EQ(model.meetingLines().size(), 4000u);
    EXPECT_EQ(model.meetingLinesTruncated(), count > 4000);
  }
}

}  // namespace
}  // namespace orlume::app
