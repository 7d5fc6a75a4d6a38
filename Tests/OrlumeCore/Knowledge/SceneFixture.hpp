// A fresh store with moments for the scene tests: moments with or without a frame locator,
// deleted or classified ones, and readers of what the scene code wrote.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Knowledge/SceneObservation.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

constexpr int64_t kSceneClock = 1'800'000'000'000'000'000;

class SceneFixture : public ::testing::Test {
 protected:
  TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  int64_t now = kSceneClock;

  std::function<int64_t()> clock() {
    return [this] { return now; };
  }

  // A moment captured at `id`, monotonic id / 1000, zone +3600; its locator names display 3.
  void insertMoment(int64_t id, std::optional<std::string> locator) {
    Moment moment(CaptureInstant{id, id / 1000, 3600, 77}, "org.example.Editor", "Editor", "notes", std::nullopt,
                  std::move(locator));
    pool->write([&](DatabaseConnection& c) { moment.insert(c); });
  }
  void insertMoment(int64_t id) { insertMoment(id, FrameLocator(3, id).encoded()); }
  // The same with `app` the application id in front (none when unknown).
  void insertMomentOf(int64_t id, std::optional<std::string> app) {
    Moment moment(CaptureInstant{id, id / 1000, 3600, 77}, std::move(app), "App", "title", std::nullopt,
                  FrameLocator(3, id).encoded());
    pool->write([&](DatabaseConnection& c) { moment.insert(c); });
  }

  void execute(const std::string& sql) {
    pool->write([&](DatabaseConnection& c) { c.executeScript(sql); });
  }

  std::vector<SceneObservation> observations(int64_t momentId) {
    return pool->read([&](DatabaseConnection& c) { return SceneObservation::fetchForMoment(c, momentId); });
  }

  std::optional<int64_t> classifiedAt(int64_t momentId) {
    return pool->read([&](DatabaseConnection& c) {
      return c.scalar<std::optional<int64_t>>("SELECT scene_classified_at FROM moment WHERE id = ?", momentId)
          .value_or(std::nullopt);
    });
  }

  int64_t count(const std::string& sql) {
    return pool->read([&](DatabaseConnection& c) { return c.scalar<int64_t>(sql).value_or(0); });
  }
};

}  // namespace orlume::testing
