// A terminal showing a long file listing beside a chat's line: the real recogniser reads the
// listing's mode column of every file type, and the daemon's enrichment, the name finder over
// what the store already knows, stores the lines screen after screen. No mode column becomes
// anyone, however often seen and even where an earlier mistake stored it as a person, and the
// person on the same screen is still found, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/OCRColumnBreaks.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Knowledge/Entity.hpp"
#include "OrlumeCore/Knowledge/EntityStore.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TerminalWindow.hpp"
#include "Support/TextRows.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

// The daemon's bar for a recognised line.
constexpr float kMinConfidence = 0.3f;

TEST(ListingNamesIntegrationTest, AListingsModeColumnIsNoOneAndAFamilyNameAfterItIsTheKnownPerson) {
  using namespace std::chrono_literals;
  testing::XvfbServer server;
  ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = server.display()});
  auto engine = std::make_shared<TesseractOCREngine>();
  const NLEnrichmentEngine enrichment;
  testing::TemporaryDirectory dir;
  const auto db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
  const EntityStore store(db, [] { return int64_t{5'000'000'000'000}; });
  // What the store held before: the mode column, read whole or in its groups, as a person.
  db->write([](DatabaseConnection& c) {
    c.execute(
        "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
        "mention_count) VALUES (900, 'person', 'Lrwxrwxrwx', 'lrwxrwxrwx', 1, 1, 0, 45), "
        "(901, 'person', 'Lrwx', 'lrwx', 1, 1, 0, 45), (902, 'person', 'Drwxr-xr-x', 'drwxr-xr-x', 1, 1, 0, 45)");
  });
  int64_t id = 0;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    testing::TerminalWindow terminal(server, {.font = "DejaVu Sans Mono", .points = 14, .dark = dark, .x = 40,
                                              .y = 40, .columns = 64, .rows = 12, .title = "Terminal"});
    terminal.write(
        "$ ls -l /\r\n"
        "lrwxrwxrwx   1 root root     7 Dec 17 09:12 bin -> usr/bin\r\n"
        "drwxr-xr-x   4 root root  4096 Dec 17 09:12 boot\r\n"
        "crw-rw----   1 root tty   4, 1 Dec 17 09:12 tty1\r\n"
        "brw-rw----   1 root disk  8, 0 Dec 17 09:12 sda\r\n"
        "prw-r--r--   1 ann  ann      0 Dec 17 09:12 fifo\r\n"
        "srwxrwxrwx   1 ann  ann      0 Dec 17 09:12 socket\r\n"
        "-rw-r--r--   1 ann  ann    220 Dec 17 09:12 notes\r\n"
        "Owner: Ingrid Solberg\r\n"
        "root root Solberg joined the call\r\n");
    std::shared_ptr<const PixelImage> previous, screen;
    testing::waitForCondition(
        [&] {
          auto current = grabber.grab(ContextProvider::mainDisplayID).image;
          const bool same = previous && std::ranges::equal(previous->bytes(), current->bytes()) &&
                            ChangedRegionOCREngine(engine).recognizeFrame(*current, 1).size() >= 9;
          previous = std::move(current);
          if (same) screen = previous;
          return same;
        },
        20s, 300ms);
    ASSERT_NE(screen, nullptr) << "the terminal never showed its lines";
    ChangedRegionOCREngine changed(engine);
    std::string stored;
    for (const OCRLine& line : OCRJobHandler::keptLines(changed.recognizeFrame(*screen, 1), kMinConfidence)) {
      stored += (stored.empty() ? "" : "\n") + OCRColumnBreaks::separated(line, *screen);
    }
    ASSERT_NE(stored.find("rwx"), std::string::npos) << stored;
    // The same screen, again and again, as a terminal left open is.
    for (int seen = 0; seen < 3; ++seen) {
      ++id;
      db->write([&](DatabaseConnection& c) { testing::insertScreenText(c, id, stored, 100 + id, 3600, 7); });
      const auto row = store.loadUnenriched(EntityStore::Source::ocr, id);
      ASSERT_TRUE(row);
      store.commit(EntityStore::Source::ocr, id, *row,
                   enrichment.extract(stored, [&](std::string_view name) { return store.knownNameKind(name); }));
    }
    const auto people = db->read([](DatabaseConnection& c) {
      std::vector<std::string> names;
      c.forEach("SELECT name FROM entity WHERE kind IN ('person', 'place', 'organization') AND id > 902 ORDER BY id",
                [&](Statement& r) { names.push_back(r.get<std::string>(0)); });
      return names;
    });
    EXPECT_EQ(people, std::vector<std::string>{"Ingrid Solberg"}) << stored;
    const auto mentioned = db->read([](DatabaseConnection& c) {
      return c.scalar<int64_t>("SELECT count(*) FROM entity_mention WHERE entity_id BETWEEN 900 AND 902").value_or(-1);
    });
    EXPECT_EQ(mentioned, 0) << stored;
  }
}

}  // namespace
}  // namespace orlume
