#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <atomic>
#include <regex>
#include <sstream>

#include "OrlumeCore/Capture/CaptureOrchestrator.hpp"
#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/InMemoryFrameGrabber.hpp"
#include "Support/ScriptedChunkEncoder.hpp"
#include "Support/ScriptedOCREngine.hpp"
#include "Support/StaticContextProvider.hpp"
#include "orlumed/CaptureCommands.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

// Wall-clock nanoseconds (moment ids, locator times) differ on every run.
std::string normalised(const std::string& text) {
  static const std::regex nanoseconds(R"(\d{16,})");
  return std::regex_replace(text, nanoseconds, "<ns>");
}

// Resolves one display through the command's registry, as the desktop's provider does.
class RegisteringContextProvider final : public ContextProvider {
 public:
  RegisteringContextProvider(std::shared_ptr<DisplayRegistry> displays, CaptureContext context,
                             std::optional<DisplayInfo> display)
      : displays_(std::move(displays)), context_(std::move(context)), display_(std::move(display)) {}

  CaptureContext currentContext() override {
    CaptureContext context = context_;
    if (display_) context.displayId = displays_->resolve(*display_);
    return context;
  }

 private:
  std::shared_ptr<DisplayRegistry> displays_;
  CaptureContext context_;
  std::optional<DisplayInfo> display_;
};

CaptureContext contextOf(std::optional<std::string> bundleId, std::optional<std::string> name,
                         std::optional<std::string> title, std::optional<std::string> url = std::nullopt) {
  CaptureContext context;
  context.appBundleId = std::move(bundleId);
  context.appName = std::move(name);
  context.windowTitle = std::move(title);
  context.url = std::move(url);
  return context;
}

class DeniedGrabber final : public FrameGrabber {
 public:
  FramePixels grab(uint32_t) override { throw GrabError::screenRecordingDenied(); }
};

const ResourceReading kCalm{};
const ResourceReading kCritical{.thermalState = ThermalState::critical};

// The machine as the tests set it; every command gets fresh components built from it.
struct FakeMachine {
  ResourceReading reading = kCalm;
  CaptureContext foreground = contextOf("org.gnome.Nautilus", "Files", "Documents");
  std::optional<DisplayInfo> display = DisplayInfo("vms:test-1", 0, "Virtual-1", 1280, 800);
  bool secureFieldFocused = false;
  bool screenRecordingGranted = true;
  FramePixels frame{PixelImage::filled(8, 8, 10, 20, 30)};
  std::vector<OCRLine> recognised{OCRLine("hello world", 0.9f), OCRLine("second line", 0.8f)};
  std::optional<RecognitionCutOff::Cause> readingCutOff;  // every reading cut off so
  std::optional<std::string> readingFails;                  // every reading fails so
  std::shared_ptr<testing::EncoderScript> video = std::make_shared<testing::EncoderScript>();
  std::atomic<bool> governorFails{false};  // from then on every capture permit throws
  std::vector<std::chrono::nanoseconds> sleeps;
  std::function<void()> betweenCycles;

  CapturePlatform platform() {
    CapturePlatform platform;
    platform.makeResourceProbe = [this] { return std::make_unique<testing::FakeResourceProbe>(reading); };
    platform.makeContextProvider = [this](std::shared_ptr<DisplayRegistry> displays, const Log&) {
      return std::make_shared<RegisteringContextProvider>(std::move(displays), foreground, display);
    };
    platform.makeSecureFieldDetector = [this] {
      return std::make_shared<testing::FixedSecureFieldDetector>(secureFieldFocused);
    };
    platform.makeFrameGrabber = [this]() -> std::shared_ptr<FrameGrabber> {
      if (!screenRecordingGranted) return std::make_shared<DeniedGrabber>();
      return std::make_shared<testing::InMemoryFrameGrabber>(frame);
    };
    platform.makeOCREngine = [this] {
      auto engine = std::make_shared<testing::ScriptedOCREngine>(recognised);
      engine->cutOff(readingCutOff);
      engine->failWith(readingFails);
      return engine;
    };
    platform.makeCaptureEngine = [this](const std::shared_ptr<DatabasePool>& pool, const Log& log) {
      return makeEngine(pool, log);
    };
    platform.sleep = [this](std::chrono::nanoseconds duration) {
      sleeps.push_back(duration);
      if (betweenCycles) betweenCycles();
    };
    return platform;
  }

  // The daemon's engine shape over stand-ins: one display, OCR inline, chunks recorded by a
  // scripted encoder into the database's video table.
  std::shared_ptr<CaptureEngine> makeEngine(const std::shared_ptr<DatabasePool>& pool, const Log& log) {
    const auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>(reading));
    const auto buffer = std::make_shared<FrameBuffer>();
    const auto queue = std::make_shared<JobQueue>(pool);
    const auto writer = std::make_shared<HEVCChunkWriter>(
        pool->path().parent_path() / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
        HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), -1, nullptr, governor,
        CaptureClock::wallclockNanosNow, log, std::make_shared<testing::ScriptedChunkEncoderFactory>(video));
    auto orchestrator = std::make_shared<CaptureOrchestrator>(
        [this, governor] {
          if (governorFails) throw std::runtime_error("resource probe gone");
          return governor->permit(WorkClass::capture);
        },
        std::make_shared<DatabaseCaptureEventSink>(pool));
    const auto grabber = platform().makeFrameGrabber();
    const auto handler = std::make_shared<OCRJobHandler>(std::make_shared<testing::ScriptedOCREngine>(recognised),
                                                         buffer, pool, governor, 0.3f, writer);
    auto context = std::make_shared<testing::StaticContextProvider>();
    context->displays = {DisplayContext{.cgDisplayID = 0, .context = foreground, .isForeground = true}};

    CaptureEngine::Services services;
    services.coordinator = std::make_shared<CaptureCoordinator>(orchestrator, grabber, buffer, pool, queue, writer);
    services.ocrWorker = std::make_shared<JobWorker>(
        queue, "ocr", std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(ocrJobType), handler}});
    services.context = context;
    services.secureField = std::make_shared<testing::FixedSecureFieldDetector>(false);
    services.idleSeconds = [] { return 0.0; };
    services.isLocked = [] { return false; };
    services.isPaused = [] { return false; };
    services.screenRecordingGranted = [this] { return screenRecordingGranted; };
    services.log = log;
    return std::make_shared<CaptureEngine>(std::move(services));
  }
};

class CaptureCommandsTest : public ::testing::Test {
 protected:
  using Handler = int (*)(const CommandArguments&, CommandContext&, const CapturePlatform&);

  CommandHarness::Result run(Handler handler, const CommandArguments& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    CommandContext context = harness.makeContext(out, err);
    const int status = handler(arguments, context, machine.platform());
    return {status, out.str(), err.str()};
  }

  fs::path databasePath() const { return harness.home() / "given.sqlite"; }
  std::shared_ptr<DatabasePool> openDatabase() const { return OrlumeStore::openWriter(databasePath(), std::nullopt); }
  // Scratch folders left behind in the temporary folder.
  size_t leftovers() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(harness.temporaryFolder()), fs::directory_iterator()));
  }

  CommandHarness harness;
  FakeMachine machine;
};

TEST_F(CaptureCommandsTest, OrchestrateDemoListsDecisionsAndOnlyTheChangesAsEvents) {
  // Even critical heat only throttles capture: the governor never turns a capture into a skip.
  for (const ResourceReading& reading : {kCalm, kCritical}) {
    machine.reading = reading;
    const auto result = run(orchestrateDemo, {});
    EXPECT_EQ(result.status, exitSuccess);
    EXPECT_EQ(result.out,
              "orchestrate-demo: orlume-orch-4242.sqlite (event-driven; no fixed timer)\n"
              "  appChanged     → CAPTURE                     [switched apps — fresh content]\n"
              "  contentChanged → skip(duplicate_frame)       [screen unchanged (dedup)]\n"
              "  contentChanged → skip(duplicate_frame)       [still unchanged (debounced)]\n"
              "  windowChanged  → skip(idle_skipped)          [stepped away — idle]\n"
              "  appChanged     → skip(screen_locked)         [screen locked]\n"
              "  wakeOrResume   → CAPTURE                     [back at the desk — resumed]\n"
              "capture-state events persisted (explicit gaps, debounced):\n"
              "  • duplicate_frame  (trigger=contentChanged)\n"
              "  • idle_skipped  (trigger=windowChanged)\n"
              "  • screen_locked  (trigger=appChanged)\n"
              "  • resumed  (trigger=wakeOrResume)\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(leftovers(), 0u) << "the scratch database is removed";
  }
}

TEST_F(CaptureCommandsTest, OrchestrateDemoOnAGivenDatabaseListsEarlierEventsAndKeepsTheFile) {
  {
    const auto pool = openDatabase();
    const CaptureStateEvent earlier(CaptureInstant{1, 1, 0, 1}, CaptureStateEvent::Kind::userForget, std::nullopt);
    pool->write([&](DatabaseConnection& db) { earlier.insert(db); });
  }
  const auto result = run(orchestrateDemo, {databasePath().string(), "ignored"});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_NE(result.out.find("orchestrate-demo: given.sqlite (event-driven; no fixed timer)\n"), std::string::npos);
  EXPECT_NE(result.out.find("debounced):\n  • user_forget  ()\n  • duplicate_frame  (trigger=contentChanged)\n"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(fs::exists(databasePath()));
}

TEST_F(CaptureCommandsTest, ContextShowsTheForegroundAndTheRegisteredDisplays) {
  struct Case {
    const char* name;
    CaptureContext foreground;
    std::optional<DisplayInfo> display;
    std::string expected;
  };
  const Case cases[] = {
      {"a browser", contextOf("firefox", "firefox", "Mail — Inbox", "https://example.org/"),
       DisplayInfo("vms:test-1", 0, "Virtual-1", 1280, 800),
       "foreground context (#14):\n"
       "  app:     firefox  [firefox]\n"
       "  window:  Mail — Inbox\n"
       "  url:     https://example.org/\n"
       "  display: stable id 1\n"
       "displays registered (durable identity):\n"
       "  • #1 vms:test-1 cg=0 1280x800\n"},
      {"nothing in front, an unreadable display",
       {},
       std::nullopt,
       "foreground context (#14):\n"
       "  app:     ?  [?]\n"
       "  window:  —\n"
       "  url:     — (not a browser / none)\n"
       "  display: stable id —\n"
       "displays registered (durable identity):\n"},
      {"a display without number or size", contextOf(std::nullopt, "Files", std::nullopt), DisplayInfo("uuid:ABC"),
       "foreground context (#14):\n"
       "  app:     Files  [?]\n"
       "  window:  —\n"
       "  url:     — (not a browser / none)\n"
       "  display: stable id 1\n"
       "displays registered (durable identity):\n"
       "  • #1 uuid:ABC cg=-1 0x0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.foreground = c.foreground;
    machine.display = c.display;
    const auto result = run(contextDemo, {});
    EXPECT_EQ(result.status, exitSuccess);
    EXPECT_EQ(result.out, c.expected);
  }
}

TEST_F(CaptureCommandsTest, ContextRunTwiceOnOneDatabaseKeepsTheDisplayRows) {
  const auto first = run(contextDemo, {databasePath().string()});
  machine.display = DisplayInfo("vms:test-2", 7, "Virtual-2", 1920, 1080);
  const auto second = run(contextDemo, {databasePath().string()});
  EXPECT_NE(first.out.find("  • #1 vms:test-1 cg=0 1280x800\n"), std::string::npos) << first.out;
  EXPECT_NE(second.out.find("  display: stable id 2\n"
                            "displays registered (durable identity):\n"
                            "  • #1 vms:test-1 cg=0 1280x800\n"
                            "  • #2 vms:test-2 cg=7 1920x1080\n"),
            std::string::npos)
      << second.out;
}

TEST_F(CaptureCommandsTest, PrivacyPrintsTheGateVerdictsWithTheLiveSecureFieldState) {
  const std::string common = "privacy gate (#15): " + std::to_string(PrivacyConfig::defaultBlocklist().size()) +
                             " apps blocklisted by default, skipSecureFields=true\n"
                             "verdicts (no secure field focused):\n"
                             "  1password → EXCLUDED(app_excluded)\n"
                             "  firefox → allowed\n"
                             "  org.gnome.Builder → allowed\n";
  const std::pair<bool, std::string> cases[] = {
      {false,
       "live: secure/password field focused right now? false\n"
       "  → a Terminal moment would be: allowed\n"},
      {true,
       "live: secure/password field focused right now? true\n"
       "  → a Terminal moment would be: EXCLUDED(password_field_skipped)\n"},
  };
  for (const auto& [focused, live] : cases) {
    machine.secureFieldFocused = focused;
    const auto result = run(privacyDemo, {"ignored"});
    EXPECT_EQ(result.status, exitSuccess);
    EXPECT_EQ(result.out, common + live);
  }
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(CaptureCommandsTest, CaptureOnceShowsTheMomentAndLeavesItsJobPending) {
  // One job already waits in the given database: the count is of all pending jobs.
  {
    JobQueue queue(openDatabase());
    queue.enqueue("embedding", "{}", 0, 3, "embed:1");
  }
  struct Case {
    const char* name;
    CommandArguments arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"scratch database",
       {},
       "capture-once: grabbing main display (0)…\n"
       "captured moment <ns>\n"
       "  app:     Files   window: Documents\n"
       "  display: stable id 1\n"
       "  frame:   8x8 px — held in memory, NOT written to disk\n"
       "  locator: v1;display:1;t:<ns>\n"
       "  OCR jobs pending: 1  (the handler lands in #17)\n"},
      {"given database",
       {databasePath().string()},
       "capture-once: grabbing main display (0)…\n"
       "captured moment <ns>\n"
       "  app:     Files   window: Documents\n"
       "  display: stable id 1\n"
       "  frame:   8x8 px — held in memory, NOT written to disk\n"
       "  locator: v1;display:1;t:<ns>\n"
       "  OCR jobs pending: 2  (the handler lands in #17)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(captureOnce, c.arguments);
    EXPECT_EQ(result.status, exitSuccess);
    EXPECT_EQ(normalised(result.out), c.expected);
  }
  EXPECT_EQ(leftovers(), 0u);
}

TEST(CaptureCaseNames, SpellDecisionsAndOutcomesByTheirCases) {
  using SkipReason = CaptureDecision::SkipReason;
  const std::pair<SkipReason, std::string> reasons[] = {
      {SkipReason::screenLocked, "screenLocked"},
      {SkipReason::excluded, "excluded"},
      {SkipReason::passwordField, "passwordField"},
      {SkipReason::idle, "idle"},
      {SkipReason::fullscreen, "fullscreen"},
      {SkipReason::duplicateFrame, "duplicateFrame"},
      {SkipReason::governorPostponed, "governorPostponed"},
      {SkipReason::screenRecordingDenied, "screenRecordingDenied"},
  };
  for (const auto& [reason, name] : reasons) {
    const std::string full = "OrlumeCore.CaptureDecision.SkipReason." + name;
    EXPECT_EQ(caseName(reason), full);
    EXPECT_EQ(caseName(CaptureDecision::skip(reason)), "skip(" + full + ")");
    EXPECT_EQ(caseName(CaptureCoordinator::Outcome::skipped(reason)),
              "skipped(OrlumeCore.CaptureDecision.skip(" + full + "))");
    EXPECT_EQ(decisionWord(CaptureDecision::skip(reason)), "skip(" + std::string(toString(reason)) + ")");
  }
  EXPECT_EQ(decisionWord(CaptureDecision::capture()), "CAPTURE");
  EXPECT_EQ(caseName(CaptureDecision::capture()), "capture");
  EXPECT_EQ(caseName(CaptureCoordinator::Outcome::captured(42, FrameLocator(3, 42))),
            "captured(42, v1;display:3;t:42)");
}

TEST_F(CaptureCommandsTest, WithoutScreenRecordingTheOneShotCommandsFailAfterTheirFirstLine) {
  machine.screenRecordingGranted = false;
  const std::pair<Handler, std::string> cases[] = {
      {captureOnce, "capture-once: grabbing main display (0)…\n"},
      {captureOCR, "capture-ocr: grabbing + OCR’ing the main display…\n"},
  };
  for (const auto& [handler, firstLine] : cases) {
    std::ostringstream out;
    std::ostringstream err;
    CommandContext context = harness.makeContext(out, err);
    try {
      handler({databasePath().string()}, context, machine.platform());
      ADD_FAILURE() << "no error";
    } catch (const GrabError& error) {
      EXPECT_EQ(error.code(), GrabError::Code::screenRecordingDenied);
    }
    EXPECT_EQ(out.str(), firstLine);
  }
  const auto pool = openDatabase();
  EXPECT_EQ(pool->read([](DatabaseConnection& db) { return db.scalar<int64_t>("SELECT count(*) FROM moment"); }), 0);
}

TEST_F(CaptureCommandsTest, CaptureOCRShowsTheFirstLinesOfTheRecognisedText) {
  std::vector<OCRLine> thirty;
  for (int i = 1; i <= 30; ++i)
    thirty.emplace_back("Zeile " + std::to_string(i) + " Grüße aus Köln, Straße " + std::to_string(i), 0.9f);
  std::string tenJoined;
  for (int i = 1; i <= 10; ++i) {
    tenJoined += (i > 1 ? " | " : "") + ("Zeile " + std::to_string(i) + " Grüße aus Köln, Straße " + std::to_string(i));
  }
  // Cut by characters: the umlauts are two bytes each, and none is split.
  const auto firstCharacters = [](const std::string& text, size_t count) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::string cut;
    unicode.tempSubString(0, static_cast<int32_t>(count)).toUTF8String(cut);
    return cut;
  };
  int64_t thirtyCharacters = 0;
  for (const auto& line : thirty) thirtyCharacters += icu::UnicodeString::fromUTF8(line.text).countChar32() + 1;
  --thirtyCharacters;

  struct Case {
    const char* name;
    std::vector<OCRLine> recognised;
    std::string expected;
  };
  const Case cases[] = {
      {"two lines, one below the confidence floor",
       {OCRLine("hello world", 0.9f), OCRLine("noise", 0.1f), OCRLine("Straße 1", 0.5f)},
       "capture-ocr: grabbing + OCR’ing the main display…\n"
       "OCR processed 1 job(s) for moment <ns> (app: Files)\n"
       "  recognised 20 chars; first lines:\n"
       "  hello world | Straße 1\n"},
      {"thirty lines", thirty,
       "capture-ocr: grabbing + OCR’ing the main display…\n"
       "OCR processed 1 job(s) for moment <ns> (app: Files)\n"
       "  recognised " +
           std::to_string(thirtyCharacters) +
           " chars; first lines:\n"
           "  " +
           firstCharacters(tenJoined, 280) + "\n"},
      {"two windows' words on one row",
       {OCRLine("Inbox\tBuild passed", 0.9f)},
       "capture-ocr: grabbing + OCR’ing the main display…\n"
       "OCR processed 1 job(s) for moment <ns> (app: Files)\n"
       "  recognised 18 chars; first lines:\n"
       "  Inbox | Build passed\n"},
      {"a blank screen",
       {},
       "capture-ocr: grabbing + OCR’ing the main display…\n"
       "OCR processed 1 job(s) for moment <ns> (app: Files)\n"
       "  no text recognised (blank screen?) — the moment still stands as a record\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.recognised = c.recognised;
    const auto result = run(captureOCR, {});
    EXPECT_EQ(result.status, exitSuccess);
    EXPECT_EQ(normalised(result.out), c.expected);
  }
  EXPECT_EQ(leftovers(), 0u);
}

// A reading cut off at its bound shows what was left unread, never a blank screen; a reading that
// failed leaves the moment's text to do, says why, and fails the command.
TEST_F(CaptureCommandsTest, CaptureOCRSaysWhatWasLeftUnreadAndWhatWasNotRead) {
  machine.readingCutOff = RecognitionCutOff::Cause::overBound;
  auto result = run(captureOCR, {});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(normalised(result.out),
            "capture-ocr: grabbing + OCR’ing the main display…\n"
            "OCR processed 1 job(s) for moment <ns> (app: Files)\n"
            "  ocr: reading of a 8×8 region cut off after 5.0 s of work by its bound — more work than any text needs: "
            "a picture, left unread until it changes; the text around it is read\n"
            "  no text read beside what was left unread — the moment still stands as a record\n");
  EXPECT_EQ(result.out.find("blank screen"), std::string::npos);

  machine.readingCutOff.reset();
  machine.readingFails = "the text reader ended by signal 11 (Segmentation fault) while reading a 8×8 region";
  result = run(captureOCR, {});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_NE(normalised(result.out).find("OCR processed 0 job(s) for moment <ns> (app: Files)\n  the reading did not "
                                        "finish ("),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("the text reader ended by signal 11 (Segmentation fault) while reading a 8×8 region) — "
                            "the moment's text stays to do\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("blank screen"), std::string::npos);
}

TEST_F(CaptureCommandsTest, CaptureOCRLeavesTheOCRJobsOfOtherMomentsPending) {
  // The daemon's job: its frame is in the daemon's memory, not in this process.
  {
    JobQueue queue(openDatabase());
    queue.enqueue(std::string(ocrJobType), "17", 0, 3, "ocr:17");
  }
  const auto result = run(captureOCR, {databasePath().string()});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_NE(normalised(result.out)
                .find("OCR processed 1 job(s) for moment <ns> (app: Files)\n"
                      "  recognised 23 chars; first lines:\n"
                      "  hello world | second line\n"),
            std::string::npos)
      << result.out;
  const auto pool = openDatabase();
  const auto other = pool->read([](DatabaseConnection& db) {
    return db.scalar<std::string>("SELECT state || '/' || attempts FROM job WHERE idempotency_key = 'ocr:17'");
  });
  EXPECT_EQ(other, "pending/0");
  EXPECT_EQ(pool->read([](DatabaseConnection& db) {
    return db.scalar<int64_t>("SELECT count(*) FROM job WHERE state = 'done'");
  }),
            1);
}

TEST(CaptureLoopCycles, ComeFromTheSecondArgumentOnlyWhenItIsADecimalInteger) {
  const std::pair<CommandArguments, int64_t> cases[] = {
      {{}, 4},
      {{"/tmp/x.sqlite"}, 4},
      {{"10"}, 4},  // the database path
      {{"/tmp/x.sqlite", "2"}, 2},
      {{"/tmp/x.sqlite", "+2"}, 2},
      {{"/tmp/x.sqlite", "-3"}, -3},
      {{"/tmp/x.sqlite", "0"}, 0},
      {{"/tmp/x.sqlite", "two"}, 4},
      {{"/tmp/x.sqlite", ""}, 4},
      {{"/tmp/x.sqlite", "+"}, 4},
      {{"/tmp/x.sqlite", "+-2"}, 4},
      {{"/tmp/x.sqlite", " 2"}, 4},
      {{"/tmp/x.sqlite", "2x"}, 4},
      {{"/tmp/x.sqlite", "0x10"}, 4},
      {{"/tmp/x.sqlite", "9223372036854775807"}, 9223372036854775807},
      {{"/tmp/x.sqlite", "9223372036854775808"}, 4},
      {{"/tmp/x.sqlite", "3", "7"}, 3},
  };
  for (const auto& [arguments, cycles] : cases) {
    EXPECT_EQ(captureLoopCycleCount(arguments), cycles) << ::testing::PrintToString(arguments);
  }
}

TEST_F(CaptureCommandsTest, CaptureLoopRunsCyclesOneSecondApartAndCountsWhatWasKept) {
  struct Case {
    const char* name;
    CommandArguments arguments;
    bool granted;
    size_t sleeps;
    std::string expected;
  };
  const Case cases[] = {
      {"scratch, four cycles",
       {},
       true,
       3,
       "capture-loop: 4 cycles on orlume-loop-4242.sqlite (switch apps to see captures)…\n"
       "    [engine] video: ▶ chunk screen-x-<ns>.mov (8×8)\n"
       "  cycle 1: CAPTURED moment <ns>\n"
       "  cycle 2: skipped — skip(OrlumeCore.CaptureDecision.SkipReason.duplicateFrame)\n"
       "  cycle 3: skipped — skip(OrlumeCore.CaptureDecision.SkipReason.duplicateFrame)\n"
       "  cycle 4: skipped — skip(OrlumeCore.CaptureDecision.SkipReason.duplicateFrame)\n"
       "    [engine] video: ⏹ chunk screen-x-<ns>.mov — 1 retained, 0 deduped, 0 ms\n"
       "result: 1 moment(s), 1 OCR observation(s); 1 video chunk(s) retaining 1 frame(s) (#54)\n"},
      {"one cycle, no sleep",
       {"PLACEHOLDER", "1"},
       true,
       0,
       "capture-loop: 1 cycles on given.sqlite (switch apps to see captures)…\n"
       "    [engine] video: ▶ chunk screen-x-<ns>.mov (8×8)\n"
       "  cycle 1: CAPTURED moment <ns>\n"
       "    [engine] video: ⏹ chunk screen-x-<ns>.mov — 1 retained, 0 deduped, 0 ms\n"
       "result: 1 moment(s), 1 OCR observation(s); 1 video chunk(s) retaining 1 frame(s) (#54)\n"},
      {"no screen recording",
       {"PLACEHOLDER", "+2"},
       false,
       1,
       "capture-loop: 2 cycles on given.sqlite (switch apps to see captures)…\n"
       "    [engine] capture: the screen is not recorded \u2014 the X display cannot be read by this session; "
       "capture resumes by itself once it can\n"
       "  cycle 1: skipped — skip(OrlumeCore.CaptureDecision.SkipReason.screenRecordingDenied)\n"
       "  cycle 2: skipped — skip(OrlumeCore.CaptureDecision.SkipReason.screenRecordingDenied)\n"
       "result: 0 moment(s), 0 OCR observation(s); 0 video chunk(s) retaining 0 frame(s) (#54)\n"},
      {"no cycles",
       {"PLACEHOLDER", "0"},
       true,
       0,
       "capture-loop: 0 cycles on given.sqlite (switch apps to see captures)…\n"
       "result: 0 moment(s), 0 OCR observation(s); 0 video chunk(s) retaining 0 frame(s) (#54)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(databasePath());
    machine.sleeps.clear();
    machine.screenRecordingGranted = c.granted;
    CommandArguments arguments = c.arguments;
    if (!arguments.empty()) arguments.front() = databasePath().string();
    const auto result = run(captureLoop, arguments);
    EXPECT_EQ(result.status, exitSuccess);
    EXPECT_EQ(normalised(result.out), c.expected);
    EXPECT_EQ(machine.sleeps, std::vector<std::chrono::nanoseconds>(c.sleeps, std::chrono::seconds(1)));
  }
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(CaptureCommandsTest, CaptureLoopClosesTheOpenChunkWhenACycleFails) {
  machine.betweenCycles = [this] { machine.governorFails = true; };
  std::ostringstream out;
  std::ostringstream err;
  CommandContext context = harness.makeContext(out, err);
  EXPECT_THROW(captureLoop({databasePath().string(), "3"}, context, machine.platform()), std::runtime_error);
  EXPECT_NE(normalised(out.str()).find("  cycle 1: CAPTURED moment <ns>\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("result:"), std::string::npos);

  ASSERT_EQ(machine.video->chunks.size(), 1u);
  EXPECT_TRUE(machine.video->chunks[0].finishedAt.has_value()) << "the chunk was left open";
  const auto pool = openDatabase();
  EXPECT_EQ(pool->read([](DatabaseConnection& db) {
    return db.scalar<int64_t>("SELECT frame_count FROM video_chunk WHERE ended_wallclock IS NOT NULL");
  }),
            1);
}

}  // namespace
}  // namespace orlume::daemon
