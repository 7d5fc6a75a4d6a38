#include "OrlumeCore/Speech/EchoSuppressor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

constexpr int64_t kTen = 1'700'000'000'000'000'000;  // "10:00:00"
constexpr int64_t kSecond = 1'000'000'000;

enum class Channel { mic, sys };

struct Row {
  std::string name;  // how the expectations refer to the row
  Channel channel;
  int64_t at;  // nanoseconds after kTen
  std::string text;
  std::optional<std::string> echoOf = std::nullopt;  // stored before the sweep, by name
  bool deleted = false;
};

class EchoSuppressorTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::map<std::string, int64_t> ids;

  void SetUp() override {
    pool->write([&](DatabaseConnection& c) {
      segment(Channel::mic).insert(c);
      segment(Channel::sys).insert(c);
    });
  }

  static AudioSegment segment(Channel channel) {
    return AudioSegment(CaptureInstant{kTen - 60 * kSecond + (channel == Channel::mic ? 1 : 0), 0, 0, 1},
                        channel == Channel::mic ? AudioSourceKind::microphone : AudioSourceKind::system,
                        std::nullopt, std::nullopt, std::nullopt);
  }

  void insert(const std::vector<Row>& rows) {
    pool->write([&](DatabaseConnection& c) {
      for (const Row& row : rows) {
        Transcript t(TranscriptUtterance{row.text, 0, 1000}, segment(row.channel), "scripted:test");
        t.capturedWallclock = kTen + row.at;
        // Rows at the same instant get ids one apart, so their order is the order given.
        t.id = t.capturedWallclock;
        while (std::any_of(ids.begin(), ids.end(), [&](const auto& e) { return e.second == t.id; })) ++t.id;
        if (row.deleted) t.deletedAt = kTen;
        t.insert(c);
        ids[row.name] = t.id;
        if (row.echoOf) c.execute("UPDATE transcript SET echo_of = ? WHERE id = ?", ids.at(*row.echoOf), t.id);
      }
    });
  }

  // Row name -> name of the row its echo_of points at, for every row that has one.
  std::map<std::string, std::string> echoes() {
    std::map<std::string, std::string> found;
    pool->read([&](DatabaseConnection& c) {
      for (const auto& [name, id] : ids) {
        const auto echoOf = c.scalar<std::optional<int64_t>>("SELECT echo_of FROM transcript WHERE id = ?", id);
        if (!echoOf || !*echoOf) continue;
        for (const auto& [otherName, otherId] : ids) {
          if (otherId == **echoOf) found[name] = otherName;
        }
      }
    });
    return found;
  }
};

const std::string kFriday = "we should ship it on friday";

TEST_F(EchoSuppressorTest, TheLaterOfTwoEqualLinesOnTheTwoChannelsIsTheEcho) {
  insert({{"sys", Channel::sys, 0, kFriday}, {"mic", Channel::mic, kSecond, "We should ship it on Friday."}});
  EXPECT_EQ(EchoSuppressor::sweep(*pool), (EchoSuppressor::Result{2, 1}));
  EXPECT_EQ(echoes(), (std::map<std::string, std::string>{{"mic", "sys"}}));

  // Each line is checked once: a second sweep has nothing to check and changes nothing.
  EXPECT_EQ(EchoSuppressor::sweep(*pool), (EchoSuppressor::Result{0, 0}));
  EXPECT_EQ(echoes(), (std::map<std::string, std::string>{{"mic", "sys"}}));
}

TEST_F(EchoSuppressorTest, Scenarios) {
  using Echoes = std::map<std::string, std::string>;
  const std::string longer = kFriday + " right";
  const struct {
    const char* what;
    std::vector<Row> rows;
    Echoes expected;
  } scenarios[] = {
      {"8 s back still counts",
       {{"sys", Channel::sys, 0, kFriday}, {"mic", Channel::mic, 8 * kSecond, kFriday}},
       {{"mic", "sys"}}},
      {"just over 8 s back does not",
       {{"sys", Channel::sys, 0, kFriday}, {"mic", Channel::mic, 8 * kSecond + 1, kFriday}},
       {}},
      {"9 s apart",
       {{"sys", Channel::sys, 0, kFriday}, {"mic", Channel::mic, 9 * kSecond, kFriday}},
       {}},
      {"a shorter line held by a longer one up to 2 s ahead",
       {{"mic", Channel::mic, 0, kFriday}, {"sys", Channel::sys, 1'500'000'000, longer}},
       {{"mic", "sys"}}},
      {"exactly 2 s ahead",
       {{"mic", Channel::mic, 0, kFriday}, {"sys", Channel::sys, 2 * kSecond, longer}},
       {{"mic", "sys"}}},
      {"2.5 s ahead",
       {{"mic", Channel::mic, 0, kFriday}, {"sys", Channel::sys, 2'500'000'000, longer}},
       {}},
      {"the shorter line is flagged whichever came first and whatever its channel",
       {{"mic", Channel::mic, 0, longer}, {"sys", Channel::sys, 3 * kSecond, kFriday}},
       {{"sys", "mic"}}},
      {"an equal later line ahead is never the echoed one",
       {{"sys", Channel::sys, 0, kFriday}, {"sys2", Channel::sys, 20 * kSecond, "unrelated words here"},
        {"mic", Channel::mic, 20 * kSecond + 1, "unrelated words here"}},
       {{"mic", "sys2"}}},
      {"fewer than ten normalised characters",
       {{"sys", Channel::sys, 0, "ok thanks"}, {"mic", Channel::mic, kSecond, "ok thanks"}},
       {}},
      {"exactly ten normalised characters",
       {{"sys", Channel::sys, 0, "Hello, world!"}, {"mic", Channel::mic, kSecond, "hello world"}},
       {{"mic", "sys"}}},
      {"never against the own channel",
       {{"mic1", Channel::mic, 0, kFriday}, {"mic2", Channel::mic, kSecond, kFriday}},
       {}},
      {"never against a line flagged in an earlier sweep, nor again",
       {{"sys0", Channel::sys, 0, "something else entirely"},
        {"sys", Channel::sys, kSecond, kFriday, "sys0"},
        {"mic", Channel::mic, 2 * kSecond, kFriday}},
       {{"sys", "sys0"}}},
      {"a line flagged in this pass can still be an echoed line",
       {{"sys", Channel::sys, 0, kFriday}, {"mic", Channel::mic, kSecond, kFriday},
        {"sys2", Channel::sys, 2 * kSecond, kFriday}},
       {{"mic", "sys"}, {"sys2", "mic"}}},
      {"the nearest earlier line is taken first",
       {{"sys1", Channel::sys, 0, kFriday}, {"sys2", Channel::sys, 3 * kSecond, kFriday},
        {"mic", Channel::mic, 4 * kSecond, kFriday}},
       {{"mic", "sys2"}}},
      {"equal times are ordered by id",
       {{"sys", Channel::sys, 0, kFriday}, {"mic", Channel::mic, 0, kFriday}},
       {{"mic", "sys"}}},
      {"deleted rows take no part",
       {{"gone", Channel::sys, 0, kFriday, std::nullopt, true}, {"mic", Channel::mic, kSecond, kFriday}},
       {}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.what);
    pool->write([&](DatabaseConnection& c) { c.execute("DELETE FROM transcript"); });
    ids.clear();
    insert(s.rows);
    const auto result = EchoSuppressor::sweep(*pool);
    EXPECT_EQ(echoes(), s.expected);
    EXPECT_EQ(result.flagged, static_cast<int64_t>(s.expected.size()) -
                                  std::count_if(s.rows.begin(), s.rows.end(), [](const Row& r) { return r.echoOf; }));
  }
}

TEST_F(EchoSuppressorTest, ALineIsCheckedOnceWheneverItAndItsOriginalWereWritten) {
  // The microphone's line is written and checked first; the system line it echoes, captured a
  // second earlier, is transcribed only later.
  insert({{"mic", Channel::mic, kSecond, kFriday}});
  EXPECT_EQ(EchoSuppressor::sweep(*pool), (EchoSuppressor::Result{1, 0}));
  insert({{"sys", Channel::sys, 0, kFriday}});
  EXPECT_EQ(EchoSuppressor::sweep(*pool), (EchoSuppressor::Result{1, 1}));
  EXPECT_EQ(echoes(), (std::map<std::string, std::string>{{"mic", "sys"}}));

  // A batch takes the oldest unchecked lines; the rest wait for the next sweep.
  insert({{"sys2", Channel::sys, 3600 * kSecond, "another sentence entirely"},
          {"mic2", Channel::mic, 3601 * kSecond, "another sentence entirely"},
          {"sys3", Channel::sys, 7200 * kSecond, "and a third sentence here"},
          {"mic3", Channel::mic, 7201 * kSecond, "and a third sentence here"}});
  EXPECT_EQ(EchoSuppressor::sweep(*pool, 2), (EchoSuppressor::Result{2, 1}));
  EXPECT_EQ(EchoSuppressor::sweep(*pool, 2), (EchoSuppressor::Result{2, 1}));
  EXPECT_EQ(EchoSuppressor::sweep(*pool, 2), (EchoSuppressor::Result{0, 0}));
  EXPECT_EQ(echoes(), (std::map<std::string, std::string>{{"mic", "sys"}, {"mic2", "sys2"}, {"mic3", "sys3"}}));
}

TEST(EchoNormalizationTest, KeepsOnlyLettersMarksAndDigits) {
  EXPECT_EQ(EchoSuppressor::normalizeForEcho("Hello, World!"), "helloworld");
  EXPECT_EQ(EchoSuppressor::normalizeForEcho("hello world"), "helloworld");
  EXPECT_EQ(EchoSuppressor::normalizeForEcho(" Ça va? 2 fois "), "çava2fois");
  EXPECT_EQ(EchoSuppressor::normalizeForEcho("..."), "");
}

}  // namespace
}  // namespace orlume
