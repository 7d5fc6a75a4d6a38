#include "OrlumeCore/Meetings/MeetingStore.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Support/MeetingRows.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using Action = control::MeetingCommand::Action;
using Result = MeetingStore::RefreshResult;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kDay = 86'400 * kSecond;
constexpr int64_t kNow = 1'741'950'000 * kSecond;
constexpr int64_t kT0 = kNow - 2 * kDay;  // a conversation two days ago
constexpr int64_t kConversationEnd = kT0 + 108 * kSecond;

struct MeetingStoreTest : ::testing::Test {
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> db = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  testing::MeetingRows rows{db};
  int64_t now = kNow;
  MeetingStore store{db, MeetingDetector(), [this] { return now; }};

  template <class T = int64_t>
  T column(const std::string& name, int64_t id) {
    return rows.value<T>("SELECT " + name + " FROM meeting WHERE id = ?", id);
  }
  bool isLive(int64_t id) { return !column<std::optional<int64_t>>("deleted_at", id).has_value(); }
  bool apply(Action action, int64_t id, std::optional<std::string> title = std::nullopt,
             std::optional<int64_t> other = std::nullopt, std::optional<int64_t> at = std::nullopt) {
    return store.apply(control::MeetingCommand(action, id, std::move(title), other, at));
  }
};

TEST_F(MeetingStoreTest, RedetectionInsertsThenUpdatesTheCandidateKeepingItsReview) {
  rows.conversation(kT0, 5);
  rows.moment(kT0 + 30 * kSecond, "zoom");
  rows.episode(kT0 - kDay, kT0 - kDay + kSecond);  // far away: no cut in the conversation
  EXPECT_EQ(store.refresh(30), (Result{.detected = 1, .inserted = 1}));
  const int64_t id = rows.count("SELECT MAX(id) FROM meeting");
  EXPECT_EQ(column<std::string>("state", id), "candidate");
  EXPECT_EQ(column("start_wallclock", id), kT0);
  EXPECT_EQ(column("end_wallclock", id), kConversationEnd);
  EXPECT_EQ(column("start_monotonic", id), kT0 - testing::MeetingRows::monotonicOffset);
  EXPECT_EQ(column("tz_offset", id), 3600);
  EXPECT_EQ(column<std::string>("detect_reason", id), "concurrent_voice+conferencing_app");
  EXPECT_EQ(column<std::string>("dominant_app_bundle_id", id), "zoom");
  EXPECT_EQ(column<double>("mic_seconds", id), 20.0);
  EXPECT_EQ(column<double>("system_seconds", id), 48.0);
  EXPECT_EQ(column("turn_count", id), 10);
  EXPECT_EQ(column("detected_at", id), kNow);

  db->write([&](DatabaseConnection& c) {
    c.execute("UPDATE meeting SET title = 'Budget', summary = 'S', synthesized_at = 5 WHERE id = ?", id);
  });
  // The call goes on for another two minutes; a line on an unknown channel is left out.
  rows.conversation(kConversationEnd + 12 * kSecond, 5);
  rows.line("speakerphone", kT0 + 500 * kSecond, 1000);
  now += kSecond;
  EXPECT_EQ(store.refresh(30), (Result{.detected = 1, .updated = 1}));
  EXPECT_EQ(rows.count("SELECT COUNT(*) FROM meeting"), 1);
  EXPECT_EQ(column("end_wallclock", id), kConversationEnd + 120 * kSecond);
  EXPECT_EQ(column("detected_at", id), kNow + kSecond);
  EXPECT_EQ(column<std::string>("title", id), "Budget");
  EXPECT_EQ(column<std::string>("summary", id), "S");
  EXPECT_EQ(column("synthesized_at", id), 5);
}

TEST_F(MeetingStoreTest, EchoedAndDeletedLinesAreNotHeard) {
  rows.conversation(kT0, 5);
  db->write([](DatabaseConnection& c) {
    c.execute("UPDATE transcript SET echo_of = 1 WHERE source = 'microphone' AND id % 4 = 0");
    c.execute("UPDATE transcript SET deleted_at = 1 WHERE source = 'microphone' AND id % 4 = 2");
  });
  EXPECT_EQ(store.refresh(30).detected, 0);  // too few of the user's lines and turns remain
}

TEST_F(MeetingStoreTest, EchoedLinesAloneAreNotHeard) {
  rows.conversation(kT0, 5);
  rows.moment(kT0 + 30 * kSecond, "zoom");
  // The user's first line (row 2) repeats the other channel: it is neither speech nor a turn.
  db->write([](DatabaseConnection& c) { c.execute("UPDATE transcript SET echo_of = 1 WHERE id = 2"); });
  EXPECT_EQ(store.refresh(30).detected, 1);
  const int64_t id = rows.count("SELECT MAX(id) FROM meeting");
  EXPECT_EQ(column<double>("mic_seconds", id), 16.0);
  EXPECT_EQ(column("turn_count", id), 8);

  // Every line of the user's an echo: nothing was said in the room.
  db->write([](DatabaseConnection& c) { c.execute("UPDATE transcript SET echo_of = 1 WHERE source = 'microphone'"); });
  now += kSecond;
  EXPECT_EQ(store.refresh(30).detected, 0);
}

TEST_F(MeetingStoreTest, StaleCandidatesAreTombstonedOnlyInsideTheHorizon) {
  const int64_t inside = rows.meeting({.start = kNow - 3 * kDay, .end = kNow - 3 * kDay + 600 * kSecond});
  const int64_t before = rows.meeting({.start = kNow - 31 * kDay, .end = kNow - 31 * kDay + 600 * kSecond});
  const int64_t confirmed =
      rows.meeting({.start = kNow - 4 * kDay, .end = kNow - 4 * kDay + 600 * kSecond, .state = "confirmed"});
  EXPECT_EQ(store.refresh(30), (Result{.tombstoned = 1}));
  EXPECT_FALSE(isLive(inside));
  EXPECT_EQ(column("deleted_at", inside), kNow);
  EXPECT_TRUE(isLive(before));
  EXPECT_TRUE(isLive(confirmed));
}

TEST_F(MeetingStoreTest, ASpanMatchesTheRowItOverlapsMost) {
  rows.conversation(kT0, 5);  // the span: kT0 .. kT0 + 108 s
  struct Case {
    std::string name;
    std::vector<testing::MeetingRows::Row> existing;
    Result expected;
    std::vector<bool> live;  // of the existing rows, in order
  };
  const std::vector<Case> cases = {
      {"a dismissed row overlapping by half absorbs it",
       {{.start = kT0 + 54 * kSecond, .end = kT0 + 300 * kSecond, .state = "dismissed"}},
       {.detected = 1},
       {true}},
      {"one overlapping by 40 % does not",
       {{.start = kT0 + 64 * kSecond, .end = kT0 + 300 * kSecond, .state = "dismissed"}},
       {.detected = 1, .inserted = 1},
       {true}},
      {"of two candidates the larger overlap wins, the other is stale",
       {{.start = kT0 - 10 * kSecond, .end = kT0 + 60 * kSecond}, {.start = kT0 + 20 * kSecond, .end = kT0 + 200 * kSecond}},
       {.detected = 1, .updated = 1, .tombstoned = 1},
       {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db->write([](DatabaseConnection& conn) { conn.execute("DELETE FROM meeting"); });
    std::vector<int64_t> ids;
    for (const auto& row : c.existing) ids.push_back(rows.meeting(row));
    EXPECT_EQ(store.refresh(30), c.expected);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(isLive(ids[i]), c.live[i]) << i;
    EXPECT_EQ(column<std::string>("state", ids[0]), c.existing[0].state);
  }
}

TEST_F(MeetingStoreTest, TwoSpansOnOneCandidateUpdateItInSpanOrder) {
  // The same call heard again in the next boot session, its wall clock set 4 s later.
  rows.conversation(kT0, 5);
  rows.conversation(kT0 + 4 * kSecond, 5, std::nullopt, 2);
  const int64_t id = rows.meeting({.start = kT0, .end = kConversationEnd});
  EXPECT_EQ(store.refresh(30), (Result{.detected = 2, .updated = 2}));
  EXPECT_EQ(column("boot_session", id), 2);
  EXPECT_EQ(column("start_wallclock", id), kT0 + 4 * kSecond);
}

TEST_F(MeetingStoreTest, RefusesAHorizonBeyondTheClock) {
  EXPECT_THROW(store.refresh(int64_t{1} << 40), std::out_of_range);
  EXPECT_EQ(store.refresh(0), Result{});
}

TEST_F(MeetingStoreTest, ConfirmDismissAndRename) {
  const int64_t id = rows.meeting({.start = kT0, .end = kConversationEnd, .title = "Generated"});
  const int64_t gone = rows.meeting({.start = kT0 - kDay, .end = kT0 - kDay + kSecond});
  db->write([&](DatabaseConnection& c) { c.execute("UPDATE meeting SET deleted_at = 1 WHERE id = ?", gone); });
  struct Step {
    Action action;
    int64_t id;
    std::optional<std::string> title;
    bool applies;
    std::string state;
    std::optional<std::string> userTitle;
  };
  const std::vector<Step> steps = {
      {Action::confirm, id, std::nullopt, true, "confirmed", std::nullopt},
      {Action::confirm, id, std::nullopt, true, "confirmed", std::nullopt},
      {Action::dismiss, id, std::nullopt, true, "dismissed", std::nullopt},
      {Action::rename, id, "Budget review", true, "dismissed", "Budget review"},
      {Action::confirm, id, std::nullopt, true, "confirmed", "Budget review"},
      {Action::rename, id, "", true, "confirmed", std::nullopt},
      {Action::confirm, gone, std::nullopt, false, "confirmed", std::nullopt},
      {Action::rename, 999, "x", false, "confirmed", std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(toString(step.action)) + " #" + std::to_string(step.id));
    EXPECT_EQ(apply(step.action, step.id, step.title), step.applies);
    EXPECT_EQ(column<std::string>("state", id), step.state);
    EXPECT_EQ(column<std::optional<std::string>>("user_title", id), step.userTitle);
  }
  EXPECT_EQ(column<std::string>("state", gone), "candidate");
  EXPECT_EQ(store.meetings(10, false).at(0).displayTitle(), "Generated");
}

TEST_F(MeetingStoreTest, MergeWidensTheEarlierRowAndTombstonesTheOther) {
  rows.conversation(kT0, 5, rows.speaker("Ana"));
  rows.conversation(kConversationEnd + 200 * kSecond, 2, rows.speaker("Ben"));
  const int64_t later = rows.meeting({.start = kConversationEnd + 200 * kSecond, .end = kConversationEnd + 248 * kSecond,
                                      .userTitle = "Later", .title = "T2", .synthesizedAt = 9});
  const int64_t earlier = rows.meeting({.start = kT0, .end = kConversationEnd, .title = "T1", .summary = "S",
                                        .synthesizedAt = 9, .detectReason = "concurrent_voice+multi_speaker"});
  now += kSecond;
  EXPECT_FALSE(apply(Action::merge, later));  // no other id
  EXPECT_FALSE(apply(Action::merge, later, std::nullopt, later));
  EXPECT_FALSE(apply(Action::merge, later, std::nullopt, 999));
  EXPECT_TRUE(apply(Action::merge, later, std::nullopt, earlier));

  EXPECT_FALSE(isLive(later));
  EXPECT_EQ(column("deleted_at", later), kNow + kSecond);
  EXPECT_EQ(column<std::string>("state", earlier), "confirmed");
  EXPECT_EQ(column("end_wallclock", earlier), kConversationEnd + 248 * kSecond);
  EXPECT_EQ(column("end_monotonic", earlier), kConversationEnd + 248 * kSecond - testing::MeetingRows::monotonicOffset);
  EXPECT_EQ(column<std::string>("user_title", earlier), "Later");
  EXPECT_EQ(column<std::string>("detect_reason", earlier), "concurrent_voice+multi_speaker+manual_merge");
  EXPECT_EQ(column<double>("mic_seconds", earlier), 28.0);
  EXPECT_EQ(column<double>("system_seconds", earlier), 72.0);
  EXPECT_EQ(column("turn_count", earlier), 14);
  EXPECT_EQ(column("speaker_count", earlier), 2);
  EXPECT_EQ(column("detected_at", earlier), kNow + kSecond);
  for (const char* cleared : {"title", "summary", "synthesized_at", "synthesis_model"}) {
    EXPECT_FALSE(column<std::optional<std::string>>(cleared, earlier).has_value()) << cleared;
  }
  EXPECT_FALSE(apply(Action::merge, earlier, std::nullopt, later)) << "a tombstoned row merges no more";
}

TEST_F(MeetingStoreTest, MergeAcrossBootsOrOfAnEnclosedRow) {
  const int64_t outer = rows.meeting({.start = kT0, .end = kT0 + 600 * kSecond, .userTitle = "Mine"});
  const int64_t inner = rows.meeting({.start = kT0 + 60 * kSecond, .end = kT0 + 120 * kSecond, .userTitle = "Theirs"});
  const int64_t otherBoot = rows.meeting({.start = kT0 + 700 * kSecond, .end = kT0 + 900 * kSecond, .boot = 2});
  EXPECT_TRUE(apply(Action::merge, inner, std::nullopt, outer));
  EXPECT_EQ(column("end_wallclock", outer), kT0 + 600 * kSecond);
  EXPECT_EQ(column<std::string>("user_title", outer), "Mine");
  EXPECT_TRUE(apply(Action::merge, outer, std::nullopt, otherBoot));
  EXPECT_EQ(column("end_wallclock", outer), kT0 + 900 * kSecond);
  EXPECT_EQ(column("end_monotonic", outer), kT0 + 600 * kSecond - testing::MeetingRows::monotonicOffset);
}

TEST_F(MeetingStoreTest, SplitMakesTwoConfirmedHalves) {
  rows.conversation(kT0, 5, rows.speaker("Ana"));
  const int64_t id = rows.meeting({.start = kT0, .end = kConversationEnd, .userTitle = "Call", .title = "T",
                                   .synthesizedAt = 3, .app = "zoom"});
  EXPECT_FALSE(apply(Action::split, id));  // no instant
  EXPECT_FALSE(apply(Action::split, id, std::nullopt, std::nullopt, kT0));
  EXPECT_FALSE(apply(Action::split, id, std::nullopt, std::nullopt, kConversationEnd));
  const int64_t at = kT0 + 60 * kSecond;
  EXPECT_TRUE(apply(Action::split, id, std::nullopt, std::nullopt, at));

  EXPECT_EQ(column("end_wallclock", id), at - 1);
  EXPECT_EQ(column("end_monotonic", id), at - 1 - testing::MeetingRows::monotonicOffset);
  EXPECT_EQ(column<std::string>("state", id), "confirmed");
  EXPECT_EQ(column<std::string>("detect_reason", id), "concurrent_voice+manual_split");
  EXPECT_EQ(column<std::string>("user_title", id), "Call");
  EXPECT_EQ(column<std::string>("dominant_app_bundle_id", id), "zoom");
  EXPECT_FALSE(column<std::optional<int64_t>>("synthesized_at", id).has_value());
  EXPECT_EQ(column<double>("mic_seconds", id), 12.0);  // the user at 10, 30 and 50 s
  EXPECT_EQ(column("turn_count", id), 5);

  const int64_t second = rows.count("SELECT MAX(id) FROM meeting");
  EXPECT_EQ(column("start_wallclock", second), at);
  EXPECT_EQ(column("end_wallclock", second), kConversationEnd);
  EXPECT_EQ(column("start_monotonic", second), at - testing::MeetingRows::monotonicOffset);
  EXPECT_EQ(column<double>("confidence", second), 1.0);
  EXPECT_EQ(column<std::string>("detect_reason", second), "manual_split");
  EXPECT_EQ(column<std::string>("end_reason", second), "user_split");
  EXPECT_EQ(column<std::string>("state", second), "confirmed");
  EXPECT_EQ(column<double>("mic_seconds", second), 8.0);
  EXPECT_EQ(column<double>("system_seconds", second), 24.0);
  EXPECT_EQ(column("speaker_count", second), 1);
  EXPECT_FALSE(column<std::optional<std::string>>("user_title", second).has_value());
  EXPECT_FALSE(column<std::optional<std::string>>("dominant_app_bundle_id", second).has_value());

  EXPECT_TRUE(apply(Action::split, second, std::nullopt, std::nullopt, at + 1));
  EXPECT_EQ(column("end_wallclock", second), at) << "one nanosecond after the start ends at the start";
}

TEST_F(MeetingStoreTest, ListsLiveMeetingsNewestFirst) {
  const int64_t a = rows.meeting({.start = kT0, .end = kT0 + kSecond, .title = "A"});
  const int64_t b = rows.meeting({.start = kT0 + 10 * kSecond, .end = kT0 + 20 * kSecond, .state = "dismissed"});
  const int64_t c = rows.meeting({.start = kT0 + 30 * kSecond, .end = kT0 + 40 * kSecond, .app = "zoom"});
  const int64_t d = rows.meeting({.start = kT0 + 50 * kSecond, .end = kT0 + 60 * kSecond});
  db->write([&](DatabaseConnection& conn) { conn.execute("UPDATE meeting SET deleted_at = 1 WHERE id = ?", d); });
  const auto ids = [](const std::vector<Meeting>& list) {
    std::vector<int64_t> out;
    for (const Meeting& m : list) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids(store.meetings(10, false)), (std::vector<int64_t>{c, a}));
  EXPECT_EQ(ids(store.meetings(10, true)), (std::vector<int64_t>{c, b, a}));
  EXPECT_EQ(ids(store.meetings(1, true)), (std::vector<int64_t>{c}));
  const Meeting first = store.meetings(1, false).at(0);
  EXPECT_EQ(first.dominantAppBundleId, "zoom");
  EXPECT_EQ(first.micSeconds, 20.5);
  EXPECT_EQ(first.state, "candidate");
  EXPECT_EQ(first.displayTitle(), "Meeting");
}

TEST(MeetingTest, DisplayTitleFallsBackThroughEmptyTitles) {
  Meeting m;
  EXPECT_EQ(m.displayTitle(), "Meeting");
  m.title = "";
  m.userTitle = "";
  EXPECT_EQ(m.displayTitle(), "Meeting");
  m.title = "Generated";
  EXPECT_EQ(m.displayTitle(), "Generated");
  m.userTitle = " ";
  EXPECT_EQ(m.displayTitle(), " ");
}

}  // namespace
}  // namespace orlume
