// The real recogniser under its work bound, in its reader processes: a picture that is all fine ink,
// which costs the recogniser minutes, is cut off once the recogniser has done the bound's work, by
// every kind of call, and nothing of it goes on running; a stop from another thread ends a reading
// in progress and every later one; a reader that crashes ends that reading alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/DenseInkPicture.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::RenderedScreen;
using testing::TextScreenLayout;
using testing::renderTextScreen;

// The engine's options as made by default but for a bound of `bound`'s work, whatever the area.
TesseractOCREngine::Options boundedBy(std::chrono::milliseconds bound) {
  TesseractOCREngine::Options options;
  options.leastWorkBound = bound;
  options.workBoundPerMegapixel = 0ms;
  return options;
}

// The fields of a process's stat after its command, from its state on: the parent is the 2nd,
// utime and stime the 12th and 13th.
std::vector<std::string> statFields(const std::filesystem::path& process) {
  std::ifstream in(process / "stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (stat.rfind(')') == std::string::npos) return {};
  std::istringstream words(stat.substr(stat.rfind(')') + 2));
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

struct Child {
  pid_t pid;
  long ticks;  // processor time used, in clock ticks
};

// The text readers this process started that still run (zombies not counted: they run nothing).
std::vector<Child> readers() {
  std::vector<Child> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (command != "orlume-ocr") continue;
    const std::vector<std::string> fields = statFields(entry.path());
    if (fields.size() < 13 || fields[0] == "Z" || std::stoi(fields[1]) != ::getpid()) continue;
    found.push_back({std::stoi(name), std::stol(fields[11]) + std::stol(fields[12])});
  }
  return found;
}

// Waits until a reader of ours has worked a second since the call, more than its model's loading
// costs: a page being read.
std::optional<pid_t> readerAtWork(std::chrono::seconds ceiling = 120s) {
  const long tick = ::sysconf(_SC_CLK_TCK);
  std::map<pid_t, long> before;
  for (const Child& child : readers()) before[child.pid] = child.ticks;
  const auto until = std::chrono::steady_clock::now() + ceiling;
  while (std::chrono::steady_clock::now() < until) {
    for (const Child& child : readers()) {
      const auto known = before.find(child.pid);
      if (child.ticks - (known == before.end() ? 0 : known->second) >= tick) return child.pid;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

constexpr auto kBound = 400ms;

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

TEST(RecognitionBoundIntegrationTest, APictureOfFineInkIsCutOffAtItsBoundsWorkAndNothingOfItRunsOn) {
  TesseractOCREngine engine(boundedBy(kBound));
  engine.warmUp();
  const auto picture = testing::denseInkPicture(800, 600);
  for (const Call& call : calls()) {
    SCOPED_TRACE(call.name);
    try {
      call.read(engine, *picture);
      FAIL() << "the reading was not cut off";
    } catch (const RecognitionCutOff& error) {
      EXPECT_EQ(error.cause(), RecognitionCutOff::Cause::overBound);
      EXPECT_EQ(error.width(), 800);
      EXPECT_EQ(error.height(), call.rows);
      // The recogniser's own work, however long the wall clock ran: at its bound, and the reader
      // ended before it could do much more.
      EXPECT_GE(error.ranFor(), kBound);
      EXPECT_LT(error.ranFor(), kBound + 250ms);
      EXPECT_NE(std::string(error.what()).find("800\u00d7" + std::to_string(call.rows) + " region cut off after "),
                std::string::npos)
          << error.what();
    }
    EXPECT_TRUE(readers().empty()) << "the reader of the picture still runs";
  }
}

TEST(RecognitionBoundIntegrationTest, OrdinaryTextReadsInFullUnderTheDefaultBound) {
  EXPECT_EQ(TesseractOCREngine::Options{}.leastWorkBound, TesseractOCREngine::defaultLeastWorkBound);
  EXPECT_EQ(TesseractOCREngine::Options{}.workBoundPerMegapixel, TesseractOCREngine::defaultWorkBoundPerMegapixel);
  TesseractOCREngine engine;
  const RenderedScreen screen = renderTextScreen({"Quarterly planning review moved to Thursday",
                                                  "Please bring the updated budget sheet"},
                                                 TextScreenLayout{.width = 900, .height = 200});
  const std::vector<OCRLine> lines = engine.recognizeText(*screen.image);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].text.find("Thursday"), std::string::npos) << lines[0].text;
  EXPECT_EQ(readers().size(), 1u) << "the reader is kept, with its model, for the next reading";
}

// The bound grows with the area read past the least one, where a megapixel's share passes it.
TEST(RecognitionBoundIntegrationTest, TheBoundIsTheLeastOneOrTheAreasShareWhicheverIsLarger) {
  TesseractOCREngine::Options options;
  options.leastWorkBound = 6000ms;
  options.workBoundPerMegapixel = 4000ms;
  const TesseractOCREngine engine(options);
  EXPECT_EQ(engine.workBoundFor(1000, 1000), 6000ms);
  EXPECT_EQ(engine.workBoundFor(1000, 1500), 6000ms);
  EXPECT_EQ(engine.workBoundFor(1000, 1501), 6004ms);
  EXPECT_EQ(engine.workBoundFor(1920, 1080), 8294400us);
  EXPECT_EQ(engine.workBoundFor(3840, 2160), 33177600us);
  EXPECT_EQ(engine.workBoundFor(10, 10), 6000ms);
  // By default: six seconds of work, eight a megapixel.
  EXPECT_EQ(TesseractOCREngine().workBoundFor(10, 10), 6000ms);
  EXPECT_EQ(TesseractOCREngine().workBoundFor(1920, 1080), 16588800us);
}

TEST(RecognitionBoundIntegrationTest, ABoundMustBeAboveZeroAndItsShareNotBelow) {
  EXPECT_THROW(TesseractOCREngine(boundedBy(0ms)), std::invalid_argument);
  EXPECT_THROW(TesseractOCREngine(boundedBy(-1ms)), std::invalid_argument);
  EXPECT_NO_THROW(TesseractOCREngine(boundedBy(1ms)));
  TesseractOCREngine::Options options;
  options.workBoundPerMegapixel = -1ms;
  EXPECT_THROW(TesseractOCREngine{options}, std::invalid_argument);
}

TEST(RecognitionBoundIntegrationTest, AStopFromAnotherThreadEndsAReadingInProgressAndItsReaderAndEveryLaterOne) {
  // A bound far beyond the test's own wait: only the stop can end the reading.
  TesseractOCREngine engine(boundedBy(600'000ms));
  engine.warmUp();
  // Large enough to be read for minutes.
  const auto picture = testing::denseInkPicture(1600, 1200);
  auto done = std::async(std::launch::async, [&] { engine.recognizeText(*picture); });
  // The picture being laid out, where the recogniser looks at nothing else.
  ASSERT_TRUE(readerAtWork()) << "the reading never began";
  // Meanwhile a line of text is read by a second reader, which then waits for the next reading.
  const RenderedScreen line = renderTextScreen({"Meanwhile"}, TextScreenLayout{.width = 400, .height = 100});
  EXPECT_EQ(engine.recognizeText(*line.image).size(), 1u);
  ASSERT_EQ(readers().size(), 2u);
  engine.stop();
  ASSERT_EQ(done.wait_for(120s), std::future_status::ready) << "the stop did not end the reading";
  try {
    done.get();
    FAIL() << "a stopped reading gave lines";
  } catch (const RecognitionCutOff& error) {
    EXPECT_EQ(error.cause(), RecognitionCutOff::Cause::stopped);
    EXPECT_NE(std::string(error.what()).find("by a stop"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(readers().empty()) << "a reader, the picture's or the one waiting, still runs after the stop";

  // Later readings, even of plain text, end at once, and start no reader.
  const RenderedScreen screen = renderTextScreen({"Anything at all"}, TextScreenLayout{.width = 400, .height = 100});
  EXPECT_THROW(engine.recognizeText(*screen.image), RecognitionCutOff);
  EXPECT_TRUE(readers().empty());
}

// A recogniser that crashes on a strange picture loses that reading, told as such, and no other.
TEST(RecognitionBoundIntegrationTest, AReaderThatCrashesEndsThatReadingAloneAndSaysHow) {
  TesseractOCREngine engine(boundedBy(600'000ms));
  engine.warmUp();
  const auto picture = testing::denseInkPicture(800, 600);
  auto done = std::async(std::launch::async, [&] { engine.recognizeText(*picture); });
  const std::optional<pid_t> reader = readerAtWork();
  ASSERT_TRUE(reader) << "the reading never began";
  ASSERT_EQ(::kill(*reader, SIGSEGV), 0);
  ASSERT_EQ(done.wait_for(120s), std::future_status::ready);
  try {
    done.get();
    FAIL() << "a crashed reading gave lines";
  } catch (const TesseractOCREngine::Error& error) {
    EXPECT_EQ(error.code(), TesseractOCREngine::Error::Code::recognitionFailed);
    EXPECT_NE(std::string(error.what()).find("ended by signal 11"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("800\u00d7600 region"), std::string::npos) << error.what();
  }
  const RenderedScreen screen = renderTextScreen({"Invoice approved"}, TextScreenLayout{.width = 400, .height = 100});
  const std::vector<OCRLine> lines = engine.recognizeText(*screen.image);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("approved"), std::string::npos) << lines[0].text;
}

TEST(RecognitionBoundIntegrationTest, AMissingReaderOrModelIsToldAtWarmUp) {
  TesseractOCREngine::Options noReader;
  noReader.readerProgram = std::filesystem::temp_directory_path() / "no-such-folder" / "orlume-ocr";
  try {
    TesseractOCREngine(noReader).warmUp();
    FAIL() << "a missing reader was not told";
  } catch (const TesseractOCREngine::Error& error) {
    EXPECT_EQ(error.code(), TesseractOCREngine::Error::Code::readerUnavailable);
    EXPECT_NE(std::string(error.what()).find("could not be started"), std::string::npos) << error.what();
  }
  TesseractOCREngine::Options noModel;
  noModel.language = "xx-none";
  try {
    TesseractOCREngine(noModel).warmUp();
    FAIL() << "a missing model was not told";
  } catch (const TesseractOCREngine::Error& error) {
    EXPECT_EQ(error.code(), TesseractOCREngine::Error::Code::modelUnavailable);
    EXPECT_EQ(std::string(error.what()), "text recognition model \"xx-none\" could not be loaded");
  }
  EXPECT_TRUE(readers().empty());
}

}  // namespace
}  // namespace orlume
