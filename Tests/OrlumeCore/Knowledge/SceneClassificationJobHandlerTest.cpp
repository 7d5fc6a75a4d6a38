#include "OrlumeCore/Knowledge/SceneClassificationJobHandler.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationEnqueuer.hpp"
#include "SceneFixture.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/ScriptedSceneServices.hpp"

namespace orlume {
namespace {

using testing::kSceneClock;

using Code = SceneClassificationJobHandler::SceneJobError::Code;

class SceneClassificationJobHandlerTest : public testing::SceneFixture {
 protected:
  std::shared_ptr<testing::ScriptedFrameExtractor> extractor = std::make_shared<testing::ScriptedFrameExtractor>();
  std::shared_ptr<testing::ScriptedSceneClassifier> classifier =
      std::make_shared<testing::ScriptedSceneClassifier>(std::vector<SceneTag>{{"terminal", 0.8f}});
  testing::FakeResourceProbe* probe = new testing::FakeResourceProbe();
  std::shared_ptr<ResourceGovernor> governor = std::make_shared<ResourceGovernor>(std::unique_ptr<ResourceProbe>(probe));
  SceneClassificationJobHandler handler{extractor, classifier, SceneStore(pool, clock()), governor};

  static Job job(std::optional<std::string> payload) {
    Job j;
    j.id = 1;
    j.type = "scene_classification";
    j.payload = std::move(payload);
    return j;
  }

  void postpone() { probe->set({.thermalState = ThermalState::critical}); }

  std::vector<std::pair<std::string, int64_t>> labelsAndRanks(int64_t momentId) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const SceneObservation& row : observations(momentId)) out.emplace_back(row.label, row.rank);
    return out;
  }
};

TEST_F(SceneClassificationJobHandlerTest, ClassifiesTheMomentOfADecimalPayload) {
  insertMoment(42);
  insertMoment(43);
  handler.handle(job("42"));
  handler.handle(job("+43"));
  EXPECT_EQ(labelsAndRanks(42), (std::vector<std::pair<std::string, int64_t>>{{"terminal", 0}}));
  EXPECT_EQ(labelsAndRanks(43), (std::vector<std::pair<std::string, int64_t>>{{"terminal", 0}}));
  ASSERT_EQ(extractor->asked.size(), 2u);
  EXPECT_EQ(extractor->asked[0], FrameLocator(3, 42));
}

// Twenty frames of photos, icons and a chart were counted as web pages with no browser open: a
// frame is a web page only when a web browser is the window in front (by any id its window
// gives) or a web address was read from the frame; otherwise the next label takes its place.
TEST_F(SceneClassificationJobHandlerTest, AFrameIsAWebPageOnlyWithABrowserInFrontOrAnAddressRead) {
  classifier->setTags({{"web_page", 0.7f}, {"photo", 0.5f}, {"document", 0.2f}});
  const struct {
    std::optional<std::string> app;
    const char* text;  // read from the frame; none when null
    bool webPage;
  } cases[] = {
      {"firefox", nullptr, true},
      {"org.mozilla.firefox", nullptr, true},
      {"Google-chrome", nullptr, true},
      {"com.google.Chrome", nullptr, true},
      {"chromium.desktop", nullptr, true},
      {"org.gnome.Epiphany", nullptr, true},
      {"eog", nullptr, false},
      {"org.gnome.Loupe", nullptr, false},
      {"libreoffice-calc", nullptr, false},
      {"firefoxy", nullptr, false},
      {std::nullopt, nullptr, false},
      {"", nullptr, false},
      {"eog", "Shared from HTTPS://photos.example.org/a", true},
      {"eog", "see http://example.org", true},
      {"eog", "holiday.jpg 2 of 20", false},
      {"eog", "www.example.org", false},
  };
  int64_t id = 100;
  for (const auto& c : cases) {
    ++id;
    insertMomentOf(id, c.app);
    if (c.text) {
      pool->write([&](DatabaseConnection& conn) {
        conn.execute(
            "INSERT INTO ocr_observation (moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
            "VALUES (?, 0, ?, 3600, ?)",
            id, id, std::string(c.text));
      });
    }
    handler.handle(job(std::to_string(id)));
    using Ranked = std::vector<std::pair<std::string, int64_t>>;
    const Ranked expected = c.webPage ? Ranked{{"web_page", 0}, {"photo", 1}, {"document", 2}}
                                      : Ranked{{"photo", 0}, {"document", 1}};
    EXPECT_EQ(labelsAndRanks(id), expected) << c.app.value_or("(none)") << " " << (c.text ? c.text : "");
  }
  // A deleted reading of the frame says nothing.
  ++id;
  insertMomentOf(id, "eog");
  pool->write([&](DatabaseConnection& conn) {
    conn.execute(
        "INSERT INTO ocr_observation (moment_id, captured_monotonic, captured_wallclock, tz_offset, text, deleted_at) "
        "VALUES (?, 0, ?, 3600, 'https://example.org', 5)",
        id, id);
  });
  handler.handle(job(std::to_string(id)));
  EXPECT_EQ(labelsAndRanks(id), (std::vector<std::pair<std::string, int64_t>>{{"photo", 0}, {"document", 1}}));
}

TEST_F(SceneClassificationJobHandlerTest, ABadPayloadFailsTheAttemptWithoutPostponing) {
  insertMoment(42);
  for (const std::optional<std::string>& payload : {std::optional<std::string>("42a"), std::optional<std::string>(""),
                                                    std::optional<std::string>()}) {
    try {
      handler.handle(job(payload));
      ADD_FAILURE() << "no error for " << payload.value_or("(none)");
    } catch (const SceneClassificationJobHandler::SceneJobError& error) {
      EXPECT_EQ(error.code(), Code::badPayload);
      EXPECT_FALSE(error.isPostponement());
      EXPECT_STREQ(error.what(), "badPayload");
    }
  }
  EXPECT_EQ(probe->samples, 0);
  EXPECT_EQ(classifiedAt(42), std::nullopt);
}

TEST_F(SceneClassificationJobHandlerTest, APostponeVerdictStopsBeforeTheMomentIsRead) {
  insertMoment(42);
  postpone();
  try {
    handler.handle(job("42"));
    FAIL() << "no error";
  } catch (const SceneClassificationJobHandler::SceneJobError& error) {
    EXPECT_EQ(error.code(), Code::governorPostponed);
    EXPECT_TRUE(error.isPostponement());
    EXPECT_STREQ(error.what(), "governorPostponed");
  }
  EXPECT_EQ(extractor->calls, 0);
  EXPECT_EQ(classifiedAt(42), std::nullopt);
}

TEST_F(SceneClassificationJobHandlerTest, AMissingOrUnreadableFrameIsStoredAsNoFrame) {
  insertMoment(42, "not a locator");
  handler.handle(job("42"));
  EXPECT_EQ(extractor->calls, 0);

  insertMoment(44, "");  // a blank locator: classified once, never swept again
  handler.handle(job("44"));
  EXPECT_EQ(extractor->calls, 0);

  insertMoment(43);
  extractor->setImage(nullptr);
  handler.handle(job("43"));

  for (const int64_t id : {42, 43, 44}) {
    const std::vector<SceneObservation> rows = observations(id);
    ASSERT_EQ(rows.size(), 1u) << id;
    EXPECT_EQ(rows[0].label, "no_frame");
    EXPECT_EQ(rows[0].confidence, 0);
    EXPECT_EQ(rows[0].rank, 0);
    EXPECT_EQ(classifiedAt(id), kSceneClock);
  }
  EXPECT_EQ(classifier->calls, 0);
  EXPECT_TRUE(SceneStore(pool).unclassified(10).empty());
}

TEST_F(SceneClassificationJobHandlerTest, ClassifierResultsKeepTheirOrderAndNothingBecomesUnclassifiable) {
  insertMoment(42);
  insertMoment(43);
  classifier->setTags({{"code", 0.9f}, {"terminal", 0.6f}, {"document", 0.2f}});
  handler.handle(job("42"));
  classifier->setTags({});
  handler.handle(job("43"));

  EXPECT_EQ(labelsAndRanks(42),
            (std::vector<std::pair<std::string, int64_t>>{{"code", 0}, {"terminal", 1}, {"document", 2}}));
  EXPECT_EQ(SceneStore(pool).topTag(42), (SceneTag{"code", 0.9f}));
  EXPECT_EQ(labelsAndRanks(43), (std::vector<std::pair<std::string, int64_t>>{{"unclassifiable", 0}}));
}

TEST_F(SceneClassificationJobHandlerTest, ErrorsOfExtractorAndClassifierLeaveTheMomentPending) {
  insertMoment(42);
  extractor->failWith("sealed chunk cannot be authenticated");
  EXPECT_THROW(handler.handle(job("42")), std::runtime_error);
  extractor->failWith(std::nullopt);
  classifier->failWith("bad frame");
  EXPECT_THROW(handler.handle(job("42")), std::runtime_error);
  EXPECT_TRUE(observations(42).empty());
  EXPECT_EQ(classifiedAt(42), std::nullopt);
}

TEST_F(SceneClassificationJobHandlerTest, AMomentGoneClassifiedOrWithoutFrameEndsTheJobQuietly) {
  insertMoment(42);
  insertMoment(43);
  insertMoment(44, std::nullopt);
  execute("UPDATE moment SET deleted_at = 1 WHERE id = 42");
  execute("UPDATE moment SET scene_classified_at = 7 WHERE id = 43");
  for (const char* payload : {"42", "43", "44", "45"}) EXPECT_NO_THROW(handler.handle(job(payload))) << payload;
  EXPECT_EQ(extractor->calls, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scene_observation"), 0);
  EXPECT_EQ(classifiedAt(43), 7);
}

TEST_F(SceneClassificationJobHandlerTest, JobsRunThroughTheQueueAndWorker) {
  for (const int64_t id : {1000, 2000, 3000}) insertMoment(id);
  insertMoment(4000, "v1;display:3");  // no time: unreadable
  auto queue = std::make_shared<JobQueue>(pool);
  JobWorker worker(queue, "scene",
                   {{"scene_classification", std::make_shared<SceneClassificationJobHandler>(
                                                 extractor, classifier, SceneStore(pool, clock()), governor)}});
  SceneClassificationEnqueuer enqueuer(SceneStore(pool, clock()), queue);
  ASSERT_EQ(enqueuer.sweep(500), 4);

  // A postponement gives the attempt back and ends the drain.
  postpone();
  EXPECT_EQ(worker.drain(16), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job WHERE state = 'pending' AND attempts = 0 AND last_error = "
                  "'governorPostponed'"),
            1);
  probe->set({});
  execute("UPDATE job SET available_at = 0");
  extractor->failWith("database is locked");
  EXPECT_EQ(worker.drain(1), 1);
  extractor->failWith(std::nullopt);
  execute("UPDATE job SET available_at = 0");
  EXPECT_EQ(worker.drain(16), 4);

  EXPECT_EQ(count("SELECT COUNT(*) FROM job WHERE state = 'done'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM moment WHERE scene_classified_at IS NULL"), 0);
  EXPECT_EQ(labelsAndRanks(4000), (std::vector<std::pair<std::string, int64_t>>{{"no_frame", 0}}));
  EXPECT_EQ(enqueuer.sweep(500), 0);
}

}  // namespace
}  // namespace orlume
