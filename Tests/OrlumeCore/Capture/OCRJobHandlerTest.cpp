#include "OrlumeCore/Capture/OCRJobHandler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/DisplayRegistry.hpp"
#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/RecordingRetentionWriter.hpp"
#include "Support/ScriptedOCREngine.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using Code = OCRJobHandler::OCRError::Code;

constexpr int64_t kMoment = 1'700'000'000'000'000'100;  // a multiple of 50: its log line is sampled
constexpr int64_t kStoredAt = 1'800'000'000'000'000'000;
const CaptureInstant kCapturedAt{kMoment, 4'000, 3600, 77};
const std::string kCard = "Card 4111 1111 1111 1111 exp 12/27";

struct Observation {
  int64_t id, momentId, capturedMonotonic, capturedWallclock, tzOffset;
  std::string text;
  std::optional<std::string> appBundleId, windowTitle;
  std::optional<int64_t> displayId;
  std::optional<std::string> frameLocator;
};

class OCRJobHandlerTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<FrameBuffer> buffer = std::make_shared<FrameBuffer>();
  std::shared_ptr<testing::ScriptedOCREngine> engine = std::make_shared<testing::ScriptedOCREngine>();
  testing::FakeResourceProbe* probe = new testing::FakeResourceProbe();
  std::shared_ptr<ResourceGovernor> governor =
      std::make_shared<ResourceGovernor>(std::unique_ptr<ResourceProbe>(probe));
  std::shared_ptr<testing::RecordingRetentionWriter> retention = std::make_shared<testing::RecordingRetentionWriter>();
  std::vector<std::string> logs;
  int64_t storedAt = kStoredAt;
  FramePixels frame{PixelImage::filled(64, 48, 200, 200, 200)};

  std::shared_ptr<OCRJobHandler> handler(std::shared_ptr<VideoRetentionWriter> writer) {
    return std::make_shared<OCRJobHandler>(
        engine, buffer, pool, governor, 0.3f, std::move(writer),
        [this](std::string_view line) { logs.emplace_back(line); },
        [this] { return CaptureInstant{storedAt, 9'000, -18000, 77}; });
  }
  std::shared_ptr<OCRJobHandler> handler() { return handler(retention); }

  static Job job(std::optional<std::string> payload) {
    Job j;
    j.id = 1;
    j.type = "ocr";
    j.payload = std::move(payload);
    return j;
  }
  static Job job(int64_t momentId) { return job(std::to_string(momentId)); }

  void insertMoment(int64_t id, std::optional<int64_t> displayId = std::nullopt, bool deleted = false) {
    Moment moment(CaptureInstant{id, kCapturedAt.monotonicNanos, kCapturedAt.tzOffsetSeconds, kCapturedAt.bootSession},
                  "org.example.Mail", "Mail", "Inbox", displayId, FrameLocator(displayId, id).encoded());
    if (deleted) {
      moment.deletedAt = id + 1;
      moment.tombstoneReason = "user_forget";
    }
    pool->write([&](DatabaseConnection& c) { moment.insert(c); });
  }
  void park(int64_t id, std::optional<std::vector<OCRLine>> ax = std::nullopt) {
    buffer->put(id, frame);
    if (ax) buffer->putAXText(id, *ax);
  }

  std::vector<Observation> observations() {
    return pool->read([](DatabaseConnection& c) {
      std::vector<Observation> rows;
      c.forEach(
          "SELECT id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, app_bundle_id, "
          "window_title, display_id, frame_locator FROM ocr_observation ORDER BY id",
          [&](Statement& r) {
            rows.push_back({r.get<int64_t>(0), r.get<int64_t>(1), r.get<int64_t>(2), r.get<int64_t>(3),
                            r.get<int64_t>(4), r.get<std::string>(5), r.get<std::optional<std::string>>(6),
                            r.get<std::optional<std::string>>(7), r.get<std::optional<int64_t>>(8),
                            r.get<std::optional<std::string>>(9)});
          });
      return rows;
    });
  }
  std::vector<CaptureStateEvent> events() {
    return pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); });
  }
};

std::vector<OCRLine> axLines(std::vector<std::string> texts) {
  std::vector<OCRLine> lines;
  for (auto& text : texts) lines.emplace_back(std::move(text), 1.0f);
  return lines;
}

TEST(OCRJobHandlerPayloadTest, ParsesASignedDecimalMomentIdOnly) {
  const struct {
    std::optional<std::string> payload;
    std::optional<int64_t> id;
  } cases[] = {
      {"1700000000000000000", 1'700'000'000'000'000'000},
      {"+42", 42},
      {"-7", -7},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"١٢", std::nullopt},  // digits, but not ASCII ones
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OCRJobHandler::parseMomentId(c.payload), c.id) << c.payload.value_or("<absent>");
  }
}

TEST(OCRJobHandlerPayloadTest, RichAccessibilityTextCountsLinesAndUserPerceivedCharacters) {
  const std::string e = "e\xCC\x81";  // "e" and a combining acute accent: one character, three bytes
  std::string thirteenAccented, fourteenAccented;
  for (int i = 0; i < 13; ++i) thirteenAccented += e;
  fourteenAccented = thirteenAccented + e;
  const struct {
    std::vector<std::string> texts;
    bool rich;
  } cases[] = {
      {{std::string(100, 'a'), std::string(100, 'b')}, false},  // two lines are never rich
      {{"fourteen chars", "fourteen chars", "fourteen chars"}, true},
      {{"thirteen char", "thirteen char", "thirteen char"}, false},
      {{fourteenAccented, fourteenAccented, fourteenAccented}, true},
      {{thirteenAccented, thirteenAccented, thirteenAccented}, false},  // 117 bytes, 39 characters
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OCRJobHandler::axTextIsRich(axLines(c.texts)), c.rich) << (c.texts.empty() ? "" : c.texts[0]);
  }
}

// A recognised line with one word per text, each at its own place and confidence.
OCRLine recognisedLine(const std::vector<std::pair<std::string, float>>& words, float confidence) {
  OCRLine line("", confidence, NormalizedRect{0.0, 0.5, 1.0, 0.05});
  double left = 0.0;
  for (const auto& [text, wordConfidence] : words) {
    if (!line.text.empty()) line.text += "  ";  // recognisers may put more than one space
    const size_t start = line.text.size();
    line.text += text;
    line.words.push_back({start, line.text.size(), NormalizedRect{left, 0.5, 0.1, 0.05}, wordConfidence});
    left += 0.15;
  }
  return line;
}

std::string wordText(const OCRLine& line, const OCRWord& word) {
  return line.text.substr(word.byteStart, word.byteEnd - word.byteStart);
}

// The word of `source` a kept line's word was taken from: the one of the same text; none when
// no word has it.
const OCRWord* sourceWord(const OCRLine& kept, const OCRWord& word, const OCRLine& source) {
  const std::string text = wordText(kept, word);
  const auto found = std::find_if(source.words.begin(), source.words.end(),
                                  [&](const OCRWord& w) { return wordText(source, w) == text; });
  return found == source.words.end() ? nullptr : &*found;
}

TEST(OCRJobHandlerKeptLinesTest, ALineUnderTheCutKeepsTheWordsTheRecogniserIsSureOf) {
  const struct {
    const char* what;
    OCRLine line;
    std::optional<std::string> kept;  // the kept line's text; nothing when it is dropped
  } cases[] = {
      {"a line at the cut stays whole, unsure words and all",
       recognisedLine({{"Cancel", 0.95f}, {"_", 0.1f}, {"x", 0.1f}}, 0.3f), "Cancel  _  x"},
      {"sure words of a line under the cut stay, in their order",
       recognisedLine({{"eo", 0.05f}, {"Shared", 0.96f}, {"with", 0.95f}, {"Oo", 0.0f}, {"finance", 0.94f}}, 0.29f),
       "Shared with finance"},
      {"a word of 0.6 is sure, one of 0.59 is not",
       recognisedLine({{"Invoices", 0.6f}, {"Ute)", 0.59f}}, 0.2f), "Invoices"},
      {"a line under the cut without a sure word is dropped",
       recognisedLine({{"beret", 0.0f}, {"t", 0.3f}}, 0.1f), std::nullopt},
      {"a line under the cut without word places is dropped", OCRLine("noise", 0.29f), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<OCRLine> kept = OCRJobHandler::keptLines({c.line}, 0.3f);
    if (!c.kept) {
      EXPECT_TRUE(kept.empty()) << kept.front().text;
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, *c.kept);
    if (c.line.confidence >= 0.3f) {
      EXPECT_EQ(kept[0], c.line);
      continue;
    }
    // Each kept word still names its own bytes and its place on the frame, so that a card
    // number among them is pixelated where it stands.
    for (const OCRWord& word : kept[0].words) {
      const OCRWord* source = sourceWord(kept[0], word, c.line);
      ASSERT_NE(source, nullptr) << wordText(kept[0], word);
      EXPECT_EQ(word.box, source->box) << wordText(kept[0], word);
      EXPECT_GE(kept[0].confidence, 0.6f);
      EXPECT_LE(kept[0].confidence, word.confidence);
    }
    ASSERT_TRUE(kept[0].boundingBox);
    EXPECT_NEAR(kept[0].boundingBox->minX(), kept[0].words.front().box.minX(), 1e-9);
    EXPECT_NEAR(kept[0].boundingBox->maxX(), kept[0].words.back().box.maxX(), 1e-9);
  }
}

// Words given no confidence at all are what the recogniser made up for marks it could not read
// (a page of print too small for it): a line read well enough to keep loses them, wherever they
// stand, and keeps its own confidence; a line of nothing else is dropped.
TEST(OCRJobHandlerKeptLinesTest, WordsGivenNoConfidenceAreNoTextOfTheScreen) {
  const struct {
    const char* what;
    OCRLine line;
    std::optional<std::string> kept;
  } cases[] = {
      {"at the end", recognisedLine({{"before", 0.45f}, {"the", 0.96f}, {"buling.", 0.0f}}, 0.52f), "before the"},
      {"first and in the middle",
       recognisedLine({{"Tussday", 0.0f}, {"at", 0.87f}, {"weaned", 0.004f}, {"north", 0.77f}}, 0.73f), "at north"},
      {"a word of a hundredth has a confidence, however small",
       recognisedLine({{"Questions", 0.01f}, {"about", 0.92f}}, 0.69f), "Questions  about"},
      {"a line of made-up words only", recognisedLine({{"ut", 0.0f}, {"Hel", 0.0f}}, 0.34f), std::nullopt},
      {"a line without word places stays", OCRLine("Tuesday at the north gate", 0.8f), "Tuesday at the north gate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<OCRLine> kept = OCRJobHandler::keptLines({c.line}, 0.3f);
    if (!c.kept) {
      EXPECT_TRUE(kept.empty()) << kept.front().text;
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, *c.kept);
    EXPECT_EQ(kept[0].confidence, c.line.confidence);
    for (const OCRWord& word : kept[0].words) {
      const OCRWord* source = sourceWord(kept[0], word, c.line);
      ASSERT_NE(source, nullptr) << wordText(kept[0], word);
      EXPECT_EQ(word.box, source->box) << wordText(kept[0], word);
      EXPECT_EQ(word.confidence, source->confidence) << wordText(kept[0], word);
    }
  }
}

TEST_F(OCRJobHandlerTest, ABadPayloadFailsWithItsCaseName) {
  for (const auto& payload : {std::optional<std::string>("12a"), std::optional<std::string>()}) {
    try {
      handler()->handle(job(payload));
      FAIL() << "expected badPayload";
    } catch (const OCRJobHandler::OCRError& error) {
      EXPECT_EQ(error.code(), Code::badPayload);
      EXPECT_STREQ(error.what(), "badPayload");
    }
  }
}

TEST_F(OCRJobHandlerTest, APostponeVerdictFailsAndLeavesTheFrameWhileAThrottleVerdictRuns) {
  insertMoment(kMoment);
  park(kMoment, axLines({"a", "b"}));
  engine->setLines({OCRLine("Inbox zero", 0.9f)});

  probe->set(ResourceReading{ThermalState::critical, false, 0, 0});
  try {
    handler()->handle(job(kMoment));
    FAIL() << "expected governorPostponed";
  } catch (const OCRJobHandler::OCRError& error) {
    EXPECT_EQ(error.code(), Code::governorPostponed);
    EXPECT_STREQ(error.what(), "governorPostponed");
  }
  EXPECT_TRUE(buffer->contains(kMoment));
  EXPECT_EQ(engine->calls, 0);

  probe->set(ResourceReading{ThermalState::serious, false, 0, 0});
  EXPECT_EQ(governor->permit(WorkClass::ocr).kind(), Verdict::Kind::throttle);
  handler()->handle(job(kMoment));
  ASSERT_EQ(observations().size(), 1u);
  EXPECT_FALSE(buffer->contains(kMoment));
  EXPECT_FALSE(buffer->takeAXText(kMoment).has_value());
}

TEST_F(OCRJobHandlerTest, NoParkedFrameCompletesWithoutWork) {
  insertMoment(kMoment);
  handler()->handle(job(kMoment));
  EXPECT_EQ(engine->calls, 0);
  EXPECT_TRUE(observations().empty());
  EXPECT_TRUE(retention->appends().empty());
}

TEST_F(OCRJobHandlerTest, RecognisedTextIsStoredWithTheRecognitionTimeAndTheMomentsFields) {
  DisplayRegistry registry(pool);
  const int64_t displayId = registry.resolve(DisplayInfo("uuid:MAIN", 0));
  insertMoment(kMoment, displayId);
  park(kMoment);
  engine->setLines({OCRLine("Inbox", 0.95f), OCRLine("kept at the limit", 0.3f), OCRLine("noise", 0.29f),
                    OCRLine("Three unread", 0.8f)});

  handler()->handle(job("+" + std::to_string(kMoment)));

  const auto rows = observations();
  ASSERT_EQ(rows.size(), 1u);
  const Observation& o = rows[0];
  EXPECT_EQ(o.id, kStoredAt);
  EXPECT_EQ(o.capturedWallclock, kStoredAt);
  EXPECT_EQ(o.capturedMonotonic, 9'000);
  EXPECT_EQ(o.tzOffset, -18000);
  EXPECT_EQ(o.momentId, kMoment);
  EXPECT_EQ(o.text, "Inbox\nkept at the limit\nThree unread");
  EXPECT_EQ(o.appBundleId, "org.example.Mail");
  EXPECT_EQ(o.windowTitle, "Inbox");
  EXPECT_EQ(o.displayId, displayId);
  EXPECT_EQ(o.frameLocator, FrameLocator(displayId, kMoment).encoded());

  // The frame goes to video as taken, stamped with the moment's own capture instant.
  const auto appends = retention->appends();
  ASSERT_EQ(appends.size(), 1u);
  EXPECT_EQ(appends[0].frame.image, frame.image);
  EXPECT_EQ(appends[0].displayId, displayId);
  EXPECT_EQ(appends[0].at, kCapturedAt);

  EXPECT_EQ(logs, std::vector<std::string>{"ocr: moment " + std::to_string(kMoment) + " text via ocr (3 lines, 34 chars)"});
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(buffer->contains(kMoment));
}

// A line read across a window's edge is stored with a column gap where the windows part; a line
// the card scan redacted is stored as redacted, the scan having seen the lines as read.
TEST_F(OCRJobHandlerTest, WordsOnTwoSidesOfAWindowsEdgeAreStoredApartAndRedactedLinesStayRedacted) {
  std::vector<uint8_t> bytes(64 * 48 * 4, 200);
  for (size_t y = 0; y < 48; ++y) {
    for (size_t x = 32; x < 64; ++x) std::fill_n(&bytes[(y * 64 + x) * 4], 3, uint8_t{20});  // a dark window
  }
  frame = FramePixels{PixelImage::make(64, 48, 64 * 4, std::move(bytes))};
  const auto box = [](double left, double right, double top, double bottom) {
    return NormalizedRect{left / 64, 1 - bottom / 48, (right - left) / 64, (bottom - top) / 48};
  };
  OCRLine across("Nora Quist Report", 0.9f, box(2, 60, 20, 26));
  across.words = {{0, 4, box(2, 12, 20, 26), 0.9f}, {5, 10, box(14, 28, 20, 26), 0.9f}, {11, 17, box(34, 60, 20, 26), 0.9f}};
  OCRLine card("4111 1111 1111 1111", 0.9f, box(2, 62, 30, 36));
  card.words = {{0, 4, box(2, 14, 30, 36), 0.9f}, {5, 9, box(16, 28, 30, 36), 0.9f},
                {10, 14, box(36, 48, 30, 36), 0.9f}, {15, 19, box(50, 62, 30, 36), 0.9f}};
  insertMoment(kMoment);
  park(kMoment);
  engine->setLines({across, card});

  handler()->handle(job("+" + std::to_string(kMoment)));

  const auto rows = observations();
  ASSERT_EQ(rows.size(), 1u);
  const std::string& text = rows[0].text;
  EXPECT_EQ(text.substr(0, text.find('\n')), "Nora Quist\tReport");
  const std::string second = text.substr(text.find('\n') + 1);
  EXPECT_NE(second.find(SensitiveContentDetector::panMarker), std::string::npos) << second;
  EXPECT_EQ(second.find("1111"), std::string::npos) << second;
  EXPECT_EQ(second.find('\t'), std::string::npos) << second;
}

TEST_F(OCRJobHandlerTest, RichAccessibilityTextIsStoredWithoutConfidenceFilter) {
  insertMoment(kMoment + 1);  // not a multiple of 50: no sampled line
  std::vector<OCRLine> ax = {OCRLine("Subject: planning review", 0.1f), OCRLine("From: Maria", 0.1f),
                             OCRLine("Thursday 14:30", 0.1f)};
  park(kMoment + 1, ax);
  handler()->handle(job(kMoment + 1));
  EXPECT_EQ(engine->calls, 1) << "the frame is read for card numbers only";
  ASSERT_EQ(observations().size(), 1u);
  EXPECT_EQ(observations()[0].text, "Subject: planning review\nFrom: Maria\nThursday 14:30");
  EXPECT_TRUE(logs.empty());
}

TEST_F(OCRJobHandlerTest, AccessibilityTextThatIsNotRichIsReplacedByRecognition) {
  insertMoment(kMoment);
  park(kMoment, axLines({std::string(100, 'a'), std::string(100, 'b')}));
  engine->setLines({OCRLine("Seen on screen", 0.9f)});
  handler()->handle(job(kMoment));
  EXPECT_EQ(engine->calls, 1);
  EXPECT_EQ(observations().at(0).text, "Seen on screen");
  EXPECT_EQ(logs.at(0), "ocr: moment " + std::to_string(kMoment) + " text via ocr (1 lines, 14 chars)");
}

TEST_F(OCRJobHandlerTest, RecognitionIsToldTheDisplayOfTheFrame) {
  DisplayRegistry registry(pool);
  const int64_t displayId = registry.resolve(DisplayInfo("uuid:MAIN", 0));
  insertMoment(kMoment, displayId);
  park(kMoment);
  insertMoment(kMoment + 1);
  park(kMoment + 1);
  engine->setLines({OCRLine("Seen on screen", 0.9f)});
  handler()->handle(job(kMoment));
  ++storedAt;
  handler()->handle(job(kMoment + 1));
  EXPECT_EQ(engine->displayIds, (std::vector<std::optional<int64_t>>{displayId, std::nullopt}));
}

TEST_F(OCRJobHandlerTest, CardNumbersInAccessibilityTextNeverReachStorage) {
  insertMoment(kMoment);
  park(kMoment, axLines({"Checkout", "Pay with " + kCard, "Billing address: 1 Main Street"}));
  engine->setLines({OCRLine("Checkout", 0.9f, NormalizedRect{0.1, 0.8, 0.3, 0.05}),
                    OCRLine("Pay with card", 0.9f, NormalizedRect{0.1, 0.6, 0.4, 0.05})});
  handler()->handle(job(kMoment));

  EXPECT_EQ(engine->calls, 1);
  EXPECT_EQ(observations().at(0).text, "Checkout\nPay with card");
  EXPECT_EQ(logs.at(0), "ocr: moment " + std::to_string(kMoment) + " text via ocr(pan-fallback) (2 lines, 21 chars)");
  EXPECT_TRUE(events().empty()) << "the recognised text held no card number";
}

// A 64 × 48 frame of 1-pixel stripes, so that pixelating any region changes its pixels.
FramePixels stripedFrame() {
  std::vector<uint8_t> bytes(64 * 48 * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint8_t tone = (i / 4) % 2 == 0 ? 20 : 230;
    bytes[i] = bytes[i + 1] = bytes[i + 2] = tone;
    bytes[i + 3] = 255;
  }
  return FramePixels{PixelImage::make(64, 48, 64 * 4, std::move(bytes))};
}

// Whether the pixel at (x, y), counted from the top-left, is the same in both images.
bool samePixel(const PixelImage& a, const PixelImage& b, int64_t x, int64_t y) {
  return std::equal(a.pixel(x, y), a.pixel(x, y) + 4, b.pixel(x, y));
}

TEST_F(OCRJobHandlerTest, CardNumbersOnTheFrameArePixelatedWhileRichCardFreeAccessibilityTextIsStored) {
  // The focused window's text is rich and holds no card number; another window on the same
  // frame shows one, read there with more or less confidence.
  const std::vector<std::string> window = {"Subject: planning review", "From: Maria", "Thursday 14:30"};
  for (const float confidence : {0.9f, 0.2f}) {
    SCOPED_TRACE(confidence);
    const int64_t id = kMoment + 1000 * static_cast<int64_t>(confidence * 10);
    frame = stripedFrame();
    insertMoment(id);
    park(id, axLines(window));
    engine->setLines({OCRLine("Subject: planning review", 0.9f, NormalizedRect{0.1, 0.8, 0.5, 0.05}),
                      OCRLine(kCard, confidence, NormalizedRect{0.5, 0.0, 0.5, 0.25})});
    const size_t before = retention->appends().size();
    handler()->handle(job(id));

    EXPECT_EQ(observations().back().text, "Subject: planning review\nFrom: Maria\nThursday 14:30");
    const auto appends = retention->appends();
    ASSERT_EQ(appends.size(), before + 1);
    const PixelImage& kept = *appends.back().frame.image;
    const PixelImage& taken = *frame.image;
    ASSERT_EQ(kept.width(), 64);
    ASSERT_EQ(kept.height(), 48);
    // The card line's box is the bottom right quarter; it is padded by half its height.
    EXPECT_FALSE(samePixel(kept, taken, 50, 44) && samePixel(kept, taken, 51, 44)) << "card region kept readable";
    EXPECT_TRUE(samePixel(kept, taken, 2, 2) && samePixel(kept, taken, 3, 2)) << "top left changed";
    const auto recorded = events();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().kind, "sensitive_redacted");
    EXPECT_EQ(recorded.back().detail, "{\"moment\":" + std::to_string(id) + ",\"pan\":1,\"adjacent\":1}");
    ++storedAt;
  }
}

TEST_F(OCRJobHandlerTest, AFrameWhoseCardCheckFailsIsNotKeptButRichTextIsStored) {
  insertMoment(kMoment);
  park(kMoment, axLines({"Subject: planning review", "From: Maria", "Thursday 14:30"}));
  engine->failWith("recogniser crashed");
  handler()->handle(job(kMoment));

  EXPECT_TRUE(retention->appends().empty());
  ASSERT_EQ(observations().size(), 1u);
  EXPECT_EQ(observations()[0].text, "Subject: planning review\nFrom: Maria\nThursday 14:30");
  const std::string failed = "ocr: ⚠️ card check of the frame FAILED on moment " + std::to_string(kMoment) +
                             " (recogniser crashed) — frame not retained (fail closed)";
  EXPECT_NE(std::find(logs.begin(), logs.end(), failed), logs.end());
  EXPECT_FALSE(buffer->contains(kMoment));
}

TEST_F(OCRJobHandlerTest, RecognisedCardDataIsRedactedInTextAndPixelsAndRecordedOnce) {
  insertMoment(kMoment + 3);
  park(kMoment + 3);
  engine->setLines({OCRLine("Order summary", 0.9f, NormalizedRect{0.1, 0.8, 0.5, 0.05}),
                    OCRLine(kCard, 0.9f, NormalizedRect{0.1, 0.5, 0.6, 0.05})});
  handler()->handle(job(kMoment + 3));

  const std::string text = observations().at(0).text;
  EXPECT_EQ(text.find("4111"), std::string::npos) << text;
  EXPECT_NE(text.find(SensitiveContentDetector::panMarker), std::string::npos) << text;
  EXPECT_NE(text.find(SensitiveContentDetector::adjacentMarker), std::string::npos) << text;

  const auto recorded = events();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].kind, "sensitive_redacted");
  EXPECT_EQ(recorded[0].detail, "{\"moment\":" + std::to_string(kMoment + 3) + ",\"pan\":1,\"adjacent\":1}");
  EXPECT_EQ(recorded[0].id, kStoredAt);
  EXPECT_EQ(logs, std::vector<std::string>{"ocr: sensitive content redacted on moment " + std::to_string(kMoment + 3) +
                                           " — 1 PAN, 1 adjacent"});

  const auto appends = retention->appends();
  ASSERT_EQ(appends.size(), 1u);
  EXPECT_NE(appends[0].frame.image, frame.image) << "the redacted copy is kept, not the frame as taken";
}

// A frame taken again while its window drew is handed to the video as such, as taken and as
// redacted, so that the video keeps it however little it differs from the frame before.
TEST_F(OCRJobHandlerTest, AFrameRedrawnWhileItsWindowDrewReachesTheVideoAsSuchAlsoRedacted) {
  frame.redrawn = true;
  for (const bool withCard : {false, true}) {
    SCOPED_TRACE(withCard ? "redacted" : "as taken");
    const int64_t id = kMoment + (withCard ? 7 : 6);
    insertMoment(id);
    park(id);
    engine->setLines({withCard ? OCRLine(kCard, 0.9f, NormalizedRect{0.1, 0.5, 0.6, 0.05})
                               : OCRLine("Order summary", 0.9f, NormalizedRect{0.1, 0.8, 0.5, 0.05})});
    ++storedAt;  // each observation gets an instant of its own
    handler()->handle(job(id));
    const auto appends = retention->appends();
    ASSERT_FALSE(appends.empty());
    EXPECT_EQ(appends.back().frame.image != frame.image, withCard);
    EXPECT_TRUE(appends.back().frame.redrawn);
  }
}

TEST_F(OCRJobHandlerTest, WithoutRetentionTheObservationIsStillWritten) {
  insertMoment(kMoment);
  park(kMoment);
  engine->setLines({OCRLine(kCard, 0.9f, NormalizedRect{0.1, 0.5, 0.6, 0.05})});
  handler(nullptr)->handle(job(kMoment));
  EXPECT_EQ(observations().size(), 1u);
}

TEST_F(OCRJobHandlerTest, AFrameWithoutTextIsKeptInVideoWithoutAnObservation) {
  insertMoment(kMoment);
  park(kMoment);
  engine->setLines({OCRLine("faint", 0.1f)});
  handler()->handle(job(kMoment));
  EXPECT_EQ(retention->appends().size(), 1u);
  EXPECT_TRUE(observations().empty());
}

TEST_F(OCRJobHandlerTest, AMissingOrDeletedMomentIsNeitherReadNorKept) {
  park(kMoment);  // no moment row at all
  insertMoment(kMoment + 1, std::nullopt, /*deleted=*/true);
  park(kMoment + 1, axLines({"Subject: planning review", "From: Maria", "Thursday 14:30"}));
  engine->setLines({OCRLine("secret", 0.9f)});

  handler()->handle(job(kMoment));
  handler()->handle(job(kMoment + 1));

  EXPECT_EQ(engine->calls, 0);
  EXPECT_TRUE(retention->appends().empty());
  EXPECT_TRUE(observations().empty());
  EXPECT_EQ(buffer->count(), 0u) << "their frames leave memory";
}

TEST_F(OCRJobHandlerTest, AFailureAfterTheFrameWasTakenParksItAgainForTheRetry) {
  insertMoment(kMoment);
  const auto ax = axLines({"a", "b"});
  park(kMoment, ax);

  engine->failWith("recogniser crashed");
  EXPECT_THROW(handler()->handle(job(kMoment)), std::runtime_error);
  EXPECT_TRUE(buffer->contains(kMoment));
  EXPECT_EQ(buffer->takeAXText(kMoment), ax);
  buffer->putAXText(kMoment, ax);

  // The observation insert fails on an id that is taken: the frame waits again.
  engine->failWith(std::nullopt);
  engine->setLines({OCRLine("Inbox", 0.9f)});
  pool->write([&](DatabaseConnection& c) {
    c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
              "VALUES (?, ?, 0, 0, 0, 'older')",
              kStoredAt, kMoment);
  });
  EXPECT_THROW(handler()->handle(job(kMoment)), DatabaseError);
  EXPECT_TRUE(buffer->contains(kMoment));

  storedAt = kStoredAt + 1;
  handler()->handle(job(kMoment));
  ASSERT_EQ(observations().size(), 2u);
  EXPECT_EQ(observations()[1].text, "Inbox");
  EXPECT_FALSE(buffer->contains(kMoment));
}

TEST_F(OCRJobHandlerTest, ThroughTheWorkerAFailedRecognitionIsRetriedUntilTheTextIsStored) {
  testing::FakeClock clock(1'000'000'000'000);
  auto queue = std::make_shared<JobQueue>(pool, JobQueue::Config::defaults(), clock.function());
  JobWorker worker(queue, "ocr", {{"ocr", handler()}});
  insertMoment(kMoment);
  park(kMoment);
  queue->enqueue("ocr", std::to_string(kMoment), 0, 5, "ocr:" + std::to_string(kMoment));

  // Twice lost the same way (the reader crashed): the text stays to do, and the log says why once.
  const std::string crashed = "the text reader ended by signal 11 (Segmentation fault) while reading a 640\u00d7480 region";
  const std::string told = "ocr: the text of moment " + std::to_string(kMoment) + " stays to do and is read again \u2014 ";
  engine->failWith(crashed);
  EXPECT_EQ(worker.tick().kind, JobWorker::TickOutcome::Kind::failed);
  clock.advance(2'000'000'000);  // past the first back-off
  EXPECT_EQ(worker.tick().kind, JobWorker::TickOutcome::Kind::failed);
  EXPECT_TRUE(observations().empty());
  EXPECT_EQ(logs, std::vector<std::string>{told + crashed});
  // Lost another way (a stop cut the reading off): that is said too.
  engine->failWith(std::nullopt);
  engine->cutOff(RecognitionCutOff::Cause::stopped);
  clock.advance(10'000'000'000);
  EXPECT_EQ(worker.tick().kind, JobWorker::TickOutcome::Kind::failed);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1], told + "reading of a 64\u00d748 region cut off after 5.0 s of work by a stop");
  engine->cutOff(std::nullopt);
  engine->setLines({OCRLine("Inbox", 0.9f)});
  clock.advance(20'000'000'000);
  EXPECT_EQ(worker.tick().kind, JobWorker::TickOutcome::Kind::completed);
  EXPECT_EQ(observations().at(0).text, "Inbox");
  // Once a reading succeeded, the same failure is said again.
  insertMoment(kMoment + 1);
  park(kMoment + 1);
  queue->enqueue("ocr", std::to_string(kMoment + 1), 0, 5, "ocr:" + std::to_string(kMoment + 1));
  engine->failWith(crashed);
  EXPECT_EQ(worker.tick().kind, JobWorker::TickOutcome::Kind::failed);
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), "ocr: the text of moment " + std::to_string(kMoment + 1) + " stays to do and is read again \u2014 " + crashed);
  engine->failWith(std::nullopt);

  // A postponement spends an attempt like any failure, and names its case in last_error.
  insertMoment(kMoment + 50);
  park(kMoment + 50);
  const int64_t id = queue->enqueue("ocr", std::to_string(kMoment + 50), 0, 5, std::nullopt).id;
  probe->set(ResourceReading{ThermalState::critical, false, 0, 0});
  EXPECT_EQ(worker.tick().kind, JobWorker::TickOutcome::Kind::failed);
  const auto row = pool->read([&](DatabaseConnection& c) { return Job::fetchOne(c, id); });
  EXPECT_EQ(row->lastError, "governorPostponed");
  EXPECT_EQ(row->attempts, 1);
}

}  // namespace
}  // namespace orlume
