// The real recogniser under its time bound: a picture that is all fine ink, which held the capture
// cycle for minutes, is cut off within the bound's order by every kind of call, a stop from another
// thread ends a reading in progress and every later one, and ordinary text still reads in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/DenseInkPicture.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::RenderedScreen;
using testing::TextScreenLayout;
using testing::renderTextScreen;

// The engine's options as made by default but for its bound and, where given, how many readings
// cut off may still run.
TesseractOCREngine::Options boundedBy(std::chrono::milliseconds bound, std::optional<int> maxLeftRunning = std::nullopt) {
  TesseractOCREngine::Options options;
  options.readBound = bound;
  if (maxLeftRunning) options.maxLeftRunning = *maxLeftRunning;
  return options;
}

constexpr auto kBound = 50ms;
// The recogniser looks at the bound between words and before it starts its words; laying out the
// page and whatever step it is in go on until then, so a cut-off comes within a small multiple of
// a tiny bound, never after the minutes the picture costs unbounded.
constexpr auto kCutOffWithin = 8s;

struct Call {
  std::string name;
  int64_t rows;  // of the region the call reads
  std::function<void(TesseractOCREngine&, const PixelImage&)> read;
};

std::vector<Call> calls() {
  return {
      {"whole image", 600, [](TesseractOCREngine& e, const PixelImage& i) { e.recognizeText(i); }},
      {"rows", 500, [](TesseractOCREngine& e, const PixelImage& i) { e.recognizeRows(i, 50, 550); }},
      {"rows read otherwise, both tries under one bound", 600,
       [](TesseractOCREngine& e, const PixelImage& i) { e.recognizeRowsOtherwise(i, 0, 600); }},
      {"glyphs", 600, [](TesseractOCREngine& e, const PixelImage& i) { e.recognizeGlyphs(i); }},
  };
}

TEST(RecognitionBoundIntegrationTest, APictureOfFineInkIsCutOffByEveryKindOfCall) {
  TesseractOCREngine engine(boundedBy(kBound));
  engine.warmUp();
  const auto picture = testing::denseInkPicture(800, 600);
  for (const Call& call : calls()) {
    SCOPED_TRACE(call.name);
    const auto started = Clock::now();
    try {
      call.read(engine, *picture);
      FAIL() << "the reading was not cut off";
    } catch (const RecognitionCutOff& error) {
      EXPECT_EQ(error.cause(), RecognitionCutOff::Cause::timedOut);
      EXPECT_EQ(error.width(), 800);
      EXPECT_EQ(error.height(), call.rows);
      EXPECT_GE(error.ranFor(), kBound);
      EXPECT_NE(std::string(error.what()).find("800\u00d7" + std::to_string(call.rows) + " region cut off after "),
                std::string::npos)
          << error.what();
    }
    EXPECT_LT(Clock::now() - started, kCutOffWithin);
  }
}

TEST(RecognitionBoundIntegrationTest, OrdinaryTextReadsInFullUnderTheDefaultBound) {
  EXPECT_EQ(TesseractOCREngine::Options{}.readBound, TesseractOCREngine::defaultReadBound);
  TesseractOCREngine engine;
  const RenderedScreen screen = renderTextScreen({"Quarterly planning review moved to Thursday",
                                                  "Please bring the updated budget sheet"},
                                                 TextScreenLayout{.width = 900, .height = 200});
  const std::vector<OCRLine> lines = engine.recognizeText(*screen.image);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].text.find("Thursday"), std::string::npos) << lines[0].text;
}

TEST(RecognitionBoundIntegrationTest, ABoundMustBeAboveZero) {
  EXPECT_THROW(TesseractOCREngine(boundedBy(0ms)), std::invalid_argument);
  EXPECT_THROW(TesseractOCREngine(boundedBy(-1ms)), std::invalid_argument);
  EXPECT_NO_THROW(TesseractOCREngine(boundedBy(1ms)));
}

// The fields of a thread's stat after its command, from its state on: utime and stime are the
// 12th and 13th.
std::vector<std::string> statFields(const std::filesystem::path& task) {
  std::ifstream in(task / "stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream words(stat.substr(stat.rfind(')') + 2));
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

// The processor time each thread of this process has used, in clock ticks, by its id.
std::map<int, long> threadTicks() {
  std::map<int, long> ticks;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::vector<std::string> fields = statFields(task.path());
    if (fields.size() > 12) ticks[std::stoi(task.path().filename().string())] = std::stol(fields[11]) + std::stol(fields[12]);
  }
  return ticks;
}

TEST(RecognitionBoundIntegrationTest, AStopFromAnotherThreadEndsAReadingInProgressAndEveryLaterOne) {
  // A bound far beyond the test's own wait: only the stop can end the reading in time.
  TesseractOCREngine engine(boundedBy(600'000ms));
  engine.warmUp();
  const auto picture = testing::denseInkPicture(800, 600);
  const std::map<int, long> threadsBefore = threadTicks();
  auto done = std::async(std::launch::async, [&] { engine.recognizeText(*picture); });
  // The newest of the two threads begun since, the recognition's, at work: the picture is being
  // laid out, for minutes, where the recogniser looks at no monitor.
  const auto recognising = [&] {
    std::map<int, long> begun = threadTicks();
    for (const auto& [thread, ticks] : threadsBefore) begun.erase(thread);
    return begun.size() >= 2 && begun.rbegin()->second >= 10;
  };
  const auto waitedFrom = Clock::now();
  while (!recognising() && Clock::now() - waitedFrom < 1min) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(recognising()) << "the recognition never began";
  const auto stopped = Clock::now();
  engine.stop();
  ASSERT_EQ(done.wait_for(kCutOffWithin), std::future_status::ready) << "the stop did not end the reading";
  EXPECT_EQ(engine.readingsLeftRunning(), 1) << "the caller was woken by the recognition's end, not by the stop";
  try {
    done.get();
    FAIL() << "a stopped reading gave lines";
  } catch (const RecognitionCutOff& error) {
    EXPECT_EQ(error.cause(), RecognitionCutOff::Cause::stopped);
    EXPECT_NE(std::string(error.what()).find("by a stop"), std::string::npos) << error.what();
  }
  EXPECT_LT(Clock::now() - stopped, kCutOffWithin);

  // Later readings, even of plain text, end at once.
  const RenderedScreen screen = renderTextScreen({"Anything at all"}, TextScreenLayout{.width = 400, .height = 100});
  EXPECT_THROW(engine.recognizeText(*screen.image), RecognitionCutOff);
}

// The niceness of each thread of this process.
std::vector<int> threadNiceness() {
  std::vector<int> niceness;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // Niceness is the 17th field from the state on.
    const std::vector<std::string> fields = statFields(task.path());
    if (fields.size() > 16) niceness.push_back(std::stoi(fields[16]));
  }
  return niceness;
}

// A reading cut off by its bound runs on, until the recogniser's next word, at the lowest
// priority; while as many as the limit run, no reading is begun, plain text's neither, and the
// refusal says so; once they have ended, reading goes on as before.
TEST(RecognitionBoundIntegrationTest, AReadingCutOffRunsOnAtTheLowestPriorityAndNoMoreThanTheLimitPileUp) {
  EXPECT_EQ(TesseractOCREngine::Options{}.maxLeftRunning, TesseractOCREngine::defaultMaxLeftRunning);
  // A bound plain text reads well within, and a picture laid out for several seconds before its
  // first word: long enough to be seen running on.
  TesseractOCREngine engine(boundedBy(1s, 1));
  engine.warmUp();
  EXPECT_EQ(engine.readingsLeftRunning(), 0);
  const auto picture = testing::denseInkPicture(560, 420);
  const auto lowered = [] {
    const std::vector<int> niceness = threadNiceness();
    return std::count(niceness.begin(), niceness.end(), 19);
  };
  const auto loweredBefore = lowered();
  EXPECT_THROW(engine.recognizeText(*picture), RecognitionCutOff);
  EXPECT_EQ(engine.readingsLeftRunning(), 1);
  EXPECT_EQ(lowered() - loweredBefore, 1) << "one thread, the reading left running, lowered";

  const RenderedScreen screen = renderTextScreen({"Invoice approved"}, TextScreenLayout{.width = 400, .height = 100});
  try {
    engine.recognizeText(*screen.image);
    FAIL() << "a reading was begun beyond the limit";
  } catch (const RecognitionCutOff& error) {
    EXPECT_EQ(error.cause(), RecognitionCutOff::Cause::busy);
    EXPECT_EQ(error.ranFor(), std::chrono::nanoseconds::zero());
    EXPECT_EQ(std::string(error.what()), "reading of a 400\u00d7100 region not begun while readings cut off before still run");
  }

  const auto waitedFrom = Clock::now();
  while (engine.readingsLeftRunning() > 0 && Clock::now() - waitedFrom < 10min) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(engine.readingsLeftRunning(), 0) << "the reading left running never ended";
  try {
    const std::vector<OCRLine> lines = engine.recognizeText(*screen.image);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("approved"), std::string::npos) << lines[0].text;
  } catch (const RecognitionCutOff& error) {
    // A machine too busy to read it within its bound; but it was begun.
    EXPECT_EQ(error.cause(), RecognitionCutOff::Cause::timedOut) << error.what();
  }
  EXPECT_THROW(TesseractOCREngine(boundedBy(TesseractOCREngine::defaultReadBound, 0)), std::invalid_argument);
}

// By default four readings cut off may run on, and a fifth is not begun beside them: on a
// machine of two cores the lowest priority leaves room for all else, and no more pile up.
TEST(RecognitionBoundIntegrationTest, ByDefaultFourReadingsCutOffRunOnAndNoMore) {
  TesseractOCREngine::Options options;
  options.readBound = 1s;  // the picture is laid out for minutes: none of the four ends meanwhile
  TesseractOCREngine engine(options);
  engine.warmUp();
  const auto picture = testing::denseInkPicture(800, 600);
  for (int cut = 1; cut <= 4; ++cut) {
    try {
      engine.recognizeText(*picture);
      FAIL() << "the picture was read within its bound";
    } catch (const RecognitionCutOff& error) {
      ASSERT_EQ(error.cause(), RecognitionCutOff::Cause::timedOut) << "reading " << cut << ": " << error.what();
    }
    ASSERT_EQ(engine.readingsLeftRunning(), cut);
  }
  try {
    engine.recognizeText(*picture);
    FAIL() << "a fifth reading was begun";
  } catch (const RecognitionCutOff& error) {
    EXPECT_EQ(error.cause(), RecognitionCutOff::Cause::busy) << error.what();
  }
}

}  // namespace
}  // namespace orlume
