#include "orlumed/CaptureCommands.hpp"

#include <algorithm>
#include <cstdio>
#include <charconv>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "OrlumeCore/Common/ColumnBreak.hpp"
#include "OrlumeCore/Capture/CaptureOrchestrator.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"
#include "OrlumeCore/Capture/FrameBuffer.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/X11OwnWindowLocator.hpp"
#include "OrlumeCore/Capture/OwnWindowsGate.hpp"
#include "OrlumeCore/Capture/MaskingFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/SystemContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Capture/Linux/SystemSecureFieldDetector.hpp"
#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Governance/SystemResourceProbe.hpp"
#include "OrlumeCore/Jobs/Job.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "orlumed/CaptureWiring.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"
#include "orlumed/MediaVaultChoice.hpp"

namespace orlume::daemon {

namespace {

using SkipReason = CaptureDecision::SkipReason;

constexpr float kMinOCRConfidence = 0.3f;
constexpr size_t kShownOCRLines = 10;
constexpr size_t kShownOCRCharacters = 280;
constexpr int64_t kDefaultLoopCycles = 4;
constexpr std::chrono::seconds kLoopCyclePause{1};

// The main display, as every grabber and provider names it.
constexpr uint32_t kMainDisplay = ContextProvider::mainDisplayID;

// Pads to `width` characters (code points), as the demonstration's columns are counted.
std::string padded(std::string_view text, size_t width) {
  size_t characters = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  std::string result(text);
  if (characters < width) result.append(width - characters, ' ');
  return result;
}

std::string orDash(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : "—"; }

struct OrchestrationScenario {
  CaptureTrigger trigger;
  CaptureSignals signals;
  std::string_view note;
};

CaptureSignals signalsWith(bool isScreenLocked, bool isIdle, bool frameIsDuplicate) {
  CaptureSignals signals;
  signals.isScreenLocked = isScreenLocked;
  signals.isIdle = isIdle;
  signals.frameIsDuplicate = frameIsDuplicate;
  return signals;
}

const std::vector<OrchestrationScenario>& orchestrationScenarios() {
  static const std::vector<OrchestrationScenario> scenarios = {
      {CaptureTrigger::appChanged, signalsWith(false, false, false), "switched apps — fresh content"},
      {CaptureTrigger::contentChanged, signalsWith(false, false, true), "screen unchanged (dedup)"},
      {CaptureTrigger::contentChanged, signalsWith(false, false, true), "still unchanged (debounced)"},
      {CaptureTrigger::windowChanged, signalsWith(false, true, false), "stepped away — idle"},
      {CaptureTrigger::appChanged, signalsWith(true, false, false), "screen locked"},
      {CaptureTrigger::wakeOrResume, signalsWith(false, false, false), "back at the desk — resumed"},
  };
  return scenarios;
}

// The privacy samples, as this desktop names the applications: a password manager on the
// default blocklist, a web browser and a development environment; then a terminal judged with
// the live secure-field state.
constexpr std::string_view kPrivacySamples[] = {"1password", "firefox", "org.gnome.Builder"};
constexpr std::string_view kTerminalSample = "org.gnome.Terminal";

std::string privacyVerdict(std::string_view bundleID, bool secureFieldFocused, const PrivacyConfig& config) {
  const auto reason = PrivacyGate::exclusion(std::string(bundleID), secureFieldFocused, config);
  if (!reason) return "allowed";
  return "EXCLUDED(" + std::string(toString(*reason)) + ")";
}

// What capture-once and capture-ocr build over the opened database.
struct CapturePipeline {
  std::shared_ptr<JobQueue> queue;
  std::shared_ptr<FrameBuffer> buffer;
  std::shared_ptr<ResourceGovernor> governor;
  std::shared_ptr<CaptureCoordinator> coordinator;
};

CapturePipeline makeCapturePipeline(const std::shared_ptr<DatabasePool>& pool, const CapturePlatform& platform) {
  CapturePipeline pipeline;
  pipeline.queue = std::make_shared<JobQueue>(pool);
  pipeline.buffer = std::make_shared<FrameBuffer>();
  pipeline.governor = std::make_shared<ResourceGovernor>(platform.makeResourceProbe());
  auto orchestrator = std::make_shared<CaptureOrchestrator>(
      [governor = pipeline.governor] { return governor->permit(WorkClass::capture); },
      std::make_shared<DatabaseCaptureEventSink>(pool), OrchestrationConfig::defaults());
  // No retention writer: these two commands keep no video.
  pipeline.coordinator = std::make_shared<CaptureCoordinator>(orchestrator, platform.makeFrameGrabber(),
                                                              pipeline.buffer, pool, pipeline.queue, nullptr);
  return pipeline;
}

CaptureContext foregroundContext(const std::shared_ptr<DatabasePool>& pool, const CapturePlatform& platform,
                                 CommandContext& context) {
  const auto displays = std::make_shared<DisplayRegistry>(pool);
  const Log print = [&context](std::string_view line) { context.out << line << "\n"; };
  return platform.makeContextProvider(displays, print)->currentContext();
}

CaptureCoordinator::Outcome captureMainDisplay(CapturePipeline& pipeline, const CaptureContext& captureContext) {
  return pipeline.coordinator->handle(CaptureTrigger::contentChanged, CaptureSignals{}, captureContext, kMainDisplay,
                                      std::nullopt, std::nullopt);
}

// The decision that refused a skipped outcome, in its case-name form.
std::string skipDecisionName(const CaptureCoordinator::Outcome& outcome) {
  return caseName(CaptureDecision::skip(*outcome.skipReason()));
}

}  // namespace

CapturePlatform CapturePlatform::desktop() {
  CapturePlatform platform;
  platform.makeResourceProbe = [] { return std::make_unique<SystemResourceProbe>(); };
  if (currentDesktopSession() == DesktopSession::wayland) {
    // One screen cast for the command's grabs and its display list.
    std::shared_ptr<PortalFrameGrabber> portal;
    const Log toStandardError = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
    try {
      portal = daemon::makePortalFrameGrabber(OrlumeStore::defaultDatabaseURL(XdgDirectories()).parent_path() / "state",
                                              toStandardError);
    } catch (const std::exception&) {
      portal = daemon::makePortalFrameGrabber({}, {});  // no data folder: the portal asks each time
    }
    // The app's windows are kept out of these frames as out of the daemon's.
    auto ownWindows = OwnWindowsWatch::forUser(toStandardError);
    platform.makeContextProvider = [portal, ownWindows](std::shared_ptr<DisplayRegistry> displays, const Log&) {
      portal->ensureSession();
      return std::make_shared<WaylandContextProvider>(std::move(displays), portal,
                                                      WaylandContextProvider::Options{.ownWindows = ownWindows});
    };
    platform.makeFrameGrabber = [portal, ownWindows] {
      return std::make_shared<OwnWindowsGate>(
          [portal](uint32_t id, std::chrono::steady_clock::time_point& arrivedAt) { return portal->grab(id, arrivedAt); },
          ownWindows);
    };
  } else {
    platform.makeContextProvider = [](std::shared_ptr<DisplayRegistry> displays, const Log& print) {
      SystemContextProvider::Options options;
    options.print = print;
      return std::make_shared<SystemContextProvider>(std::move(displays), std::move(options));
    };
    // The app's own windows and blocked applications' are masked out of these frames as out of
    // the daemon's.
    platform.makeFrameGrabber = [] {
      return std::make_shared<MaskingFrameGrabber>(
          std::make_shared<ScreenCaptureFrameGrabber>(),
          std::make_shared<X11OwnWindowLocator>(
              X11OwnWindowLocator::Options{.blockedApplications = PrivacyConfig::defaults().blockedBundleIDs}));
    };
  }
  platform.makeSecureFieldDetector = [] { return std::make_shared<SystemSecureFieldDetector>(); };
  platform.makeOCREngine = [] { return std::make_shared<TesseractOCREngine>(); };
  platform.makeCaptureEngine = [](const std::shared_ptr<DatabasePool>& pool, const Log& log) {
    // No vault: the video stays unsealed, like the database these commands open without a key.
    MediaPolicy unsealed;
    unsealed.kind = MediaPolicy::Kind::plaintext;
    return daemon::makeCaptureEngine(pool, unsealed, log);
  };
  // steady_clock is the monotonic clock.
  platform.sleep = [](std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); };
  return platform;
}

std::string decisionWord(const CaptureDecision& decision) {
  const auto reason = decision.skipReason();
  if (!reason) return "CAPTURE";
  return "skip(" + std::string(toString(*reason)) + ")";
}

std::string caseName(SkipReason reason) {
  static const std::map<SkipReason, std::string_view> names = {
      {SkipReason::screenLocked, "screenLocked"},
      {SkipReason::excluded, "excluded"},
      {SkipReason::passwordField, "passwordField"},
      {SkipReason::idle, "idle"},
      {SkipReason::fullscreen, "fullscreen"},
      {SkipReason::duplicateFrame, "duplicateFrame"},
      {SkipReason::governorPostponed, "governorPostponed"},
      {SkipReason::screenRecordingDenied, "screenRecordingDenied"},
  };
  return "OrlumeCore.CaptureDecision.SkipReason." + std::string(names.at(reason));
}

std::string caseName(const CaptureDecision& decision) {
  const auto reason = decision.skipReason();
  if (!reason) return "capture";
  return "skip(" + caseName(*reason) + ")";
}

std::string caseName(const CaptureCoordinator::Outcome& outcome) {
  if (outcome.isCaptured()) {
    return "captured(" + std::to_string(outcome.momentId()) + ", " + outcome.locator().encoded() + ")";
  }
  return "skipped(OrlumeCore.CaptureDecision." + caseName(CaptureDecision::skip(*outcome.skipReason())) + ")";
}

int64_t captureLoopCycleCount(const CommandArguments& arguments) {
  if (arguments.size() < 2) return kDefaultLoopCycles;
  std::string_view text = arguments[1];
  // from_chars takes a leading minus but no plus; a plus must stand before a digit.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return kDefaultLoopCycles;
  }
  if (text.empty()) return kDefaultLoopCycles;
  int64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) return kDefaultLoopCycles;
  return count;
}

int orchestrateDemo(const CommandArguments& arguments, CommandContext& context) {
  return orchestrateDemo(arguments, context, CapturePlatform::desktop());
}

int orchestrateDemo(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform) {
  const ScratchDatabase database(arguments, "orch", context);
  const std::shared_ptr<DatabasePool> pool = database.openWriter();
  const auto governor = std::make_shared<ResourceGovernor>(platform.makeResourceProbe());
  CaptureOrchestrator orchestrator([governor] { return governor->permit(WorkClass::capture); },
                                   std::make_shared<DatabaseCaptureEventSink>(pool), OrchestrationConfig::defaults());

  context.out << "orchestrate-demo: " << database.url().filename().string() << " (event-driven; no fixed timer)\n";
  for (const OrchestrationScenario& scenario : orchestrationScenarios()) {
    const CaptureDecision decision = orchestrator.handle(scenario.trigger, scenario.signals, kMainDisplay);
    context.out << "  " << padded(toString(scenario.trigger), 14) << " → " << padded(decisionWord(decision), 26)
                << "  [" << scenario.note << "]\n";
  }

  std::vector<std::string> events;
  pool->read([&](DatabaseConnection& db) {
    db.forEach("SELECT kind, detail FROM capture_state_event ORDER BY id", [&](const Statement& row) {
      const auto kind = row.get<std::optional<std::string>>(0);
      const auto detail = row.get<std::optional<std::string>>(1);
      events.push_back("  • " + kind.value_or("?") + "  (" + detail.value_or("") + ")");
    });
  });
  context.out << "capture-state events persisted (explicit gaps, debounced):\n";
  for (const std::string& line : events) context.out << line << "\n";
  return exitSuccess;
}

int contextDemo(const CommandArguments& arguments, CommandContext& context) {
  return contextDemo(arguments, context, CapturePlatform::desktop());
}

int contextDemo(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform) {
  const ScratchDatabase database(arguments, "ctx", context);
  const std::shared_ptr<DatabasePool> pool = database.openWriter();
  const CaptureContext foreground = foregroundContext(pool, platform, context);

  context.out << "foreground context (#14):\n"
              << "  app:     " << foreground.appName.value_or("?") << "  [" << foreground.appBundleId.value_or("?")
              << "]\n"
              << "  window:  " << foreground.windowTitle.value_or("—") << "\n"
              << "  url:     " << foreground.url.value_or("— (not a browser / none)") << "\n"
              << "  display: stable id " << orDash(foreground.displayId) << "\n";

  std::vector<std::string> displays;
  pool->read([&](DatabaseConnection& db) {
    db.forEach("SELECT id, fingerprint, cg_display_id, width_px, height_px FROM display ORDER BY id",
               [&](const Statement& row) {
                 const auto id = row.get<std::optional<int64_t>>(0);
                 const auto fingerprint = row.get<std::optional<std::string>>(1);
                 const auto platformID = row.get<std::optional<int64_t>>(2);
                 const auto width = row.get<std::optional<int64_t>>(3);
                 const auto height = row.get<std::optional<int64_t>>(4);
                 displays.push_back("#" + std::to_string(id.value_or(-1)) + " " + fingerprint.value_or("?") +
                                    " cg=" + std::to_string(platformID.value_or(-1)) + " " +
                                    std::to_string(width.value_or(0)) + "x" + std::to_string(height.value_or(0)));
               });
  });
  context.out << "displays registered (durable identity):\n";
  for (const std::string& line : displays) context.out << "  • " << line << "\n";
  return exitSuccess;
}

int privacyDemo(const CommandArguments& arguments, CommandContext& context) {
  return privacyDemo(arguments, context, CapturePlatform::desktop());
}

int privacyDemo(const CommandArguments&, CommandContext& context, const CapturePlatform& platform) {
  const PrivacyConfig& config = PrivacyConfig::defaults();
  context.out << "privacy gate (#15): " << config.blockedBundleIDs.size()
              << " apps blocklisted by default, skipSecureFields=" << (config.skipSecureFields ? "true" : "false")
              << "\n";
  context.out << "verdicts (no secure field focused):\n";
  for (const std::string_view sample : kPrivacySamples) {
    context.out << "  " << sample << " → " << privacyVerdict(sample, false, config) << "\n";
  }
  const bool secureFieldFocused = platform.makeSecureFieldDetector()->isSecureFieldFocused();
  context.out << "live: secure/password field focused right now? " << (secureFieldFocused ? "true" : "false") << "\n";
  context.out << "  → a Terminal moment would be: " << privacyVerdict(kTerminalSample, secureFieldFocused, config)
              << "\n";
  return exitSuccess;
}

int captureOnce(const CommandArguments& arguments, CommandContext& context) {
  return captureOnce(arguments, context, CapturePlatform::desktop());
}

int captureOnce(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform) {
  const ScratchDatabase database(arguments, "capture", context);
  const std::shared_ptr<DatabasePool> pool = database.openWriter();
  const CaptureContext foreground = foregroundContext(pool, platform, context);
  CapturePipeline pipeline = makeCapturePipeline(pool, platform);

  context.out << "capture-once: grabbing main display (" << kMainDisplay << ")…\n";
  context.out.flush();
  const CaptureCoordinator::Outcome outcome = captureMainDisplay(pipeline, foreground);
  if (!outcome.isCaptured()) {
    context.out << "skipped: " << skipDecisionName(outcome) << "\n";
    return exitSuccess;
  }

  const std::optional<FramePixels> frame = pipeline.buffer->take(outcome.momentId());
  const int64_t width = frame ? frame->width() : 0;
  const int64_t height = frame ? frame->height() : 0;
  context.out << "captured moment " << outcome.momentId() << "\n"
              << "  app:     " << foreground.appName.value_or("?")
              << "   window: " << foreground.windowTitle.value_or("—") << "\n"
              << "  display: stable id " << orDash(foreground.displayId) << "\n"
              << "  frame:   " << width << "x" << height << " px — held in memory, NOT written to disk\n"
              << "  locator: " << outcome.locator().encoded() << "\n";
  context.out << "  OCR jobs pending: " << pipeline.queue->stats().pending << "  (the handler lands in #17)\n";
  return exitSuccess;
}

int captureOCR(const CommandArguments& arguments, CommandContext& context) {
  return captureOCR(arguments, context, CapturePlatform::desktop());
}

int captureOCR(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform) {
  const ScratchDatabase database(arguments, "ocr", context);
  const std::shared_ptr<DatabasePool> pool = database.openWriter();
  const CaptureContext foreground = foregroundContext(pool, platform, context);
  CapturePipeline pipeline = makeCapturePipeline(pool, platform);

  context.out << "capture-ocr: grabbing + OCR’ing the main display…\n";
  context.out.flush();
  const CaptureCoordinator::Outcome outcome = captureMainDisplay(pipeline, foreground);
  if (!outcome.isCaptured()) {
    context.out << "skipped: " << caseName(outcome) << "\n";
    return exitSuccess;
  }

  // The frame is still in this buffer, so the moment's own job is carried out here. Only that
  // one: the frames of other pending jobs live in another process (the daemon), and run here
  // they would find no frame and be completed without their text.
  // Read as the daemon reads: a picture that more work than any text needs cannot read is left
  // out and the text around it read, and what the reading tells is shown.
  std::vector<std::string> told;
  const auto tell = [&told](std::string_view line) { told.emplace_back(line); };
  auto engine =
      std::make_shared<ChangedRegionOCREngine>(platform.makeOCREngine(), ChangedRegionOCREngine::Options{}, tell);
  // The handler's own lines (a sampled count, a failure the job's record names below) stay unsaid.
  auto handler = std::make_shared<OCRJobHandler>(engine, pipeline.buffer, pool, pipeline.governor, kMinOCRConfidence,
                                                 nullptr, [](std::string_view) {});
  JobWorker worker(pipeline.queue, "ocr",
                   std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(ocrJobType), handler}});
  const JobWorker::TickOutcome ran =
      worker.tickKey(std::string(ocrIdempotencyKeyPrefix) + std::to_string(outcome.momentId()));
  const int64_t processed = ran.kind == JobWorker::TickOutcome::Kind::completed ? 1 : 0;

  std::optional<std::string> text;
  pool->read([&](DatabaseConnection& db) {
    db.forEach(
        "SELECT text FROM ocr_observation WHERE moment_id = ?",
        [&](const Statement& row) {
          if (!text) text = row.get<std::optional<std::string>>(0).value_or("");
        },
        outcome.momentId());
  });

  context.out << "OCR processed " << processed << " job(s) for moment " << outcome.momentId()
              << " (app: " << foreground.appName.value_or("?") << ")\n";
  for (const std::string& line : told) context.out << "  " << line << "\n";
  if (ran.kind == JobWorker::TickOutcome::Kind::failed) {
    const std::optional<Job> job = pool->read([&](DatabaseConnection& db) { return Job::fetchOne(db, ran.id); });
    context.out << "  the reading did not finish (" << (job && job->lastError ? *job->lastError : "no reason given")
                << ") — the moment's text stays to do\n";
    return exitFailure;
  }
  if (!text) {
    // Text left unread by a reading cut off was told above: nothing here says the screen is blank.
    context.out << (told.empty() ? "  no text recognised (blank screen?) — the moment still stands as a record\n"
                                 : "  no text read beside what was left unread — the moment still stands as a record\n");
    return exitSuccess;
  }

  std::string joined;
  size_t shownLines = 0;
  for (size_t start = 0; start <= text->size() && shownLines < kShownOCRLines;) {
    const size_t end = std::min(text->find('\n', start), text->size());
    if (end > start) {
      if (shownLines > 0) joined += " | ";
      // A row holding two windows' words keeps its column break visible, never as a raw tab.
      joined += withColumnBreaksShown(std::string_view(*text).substr(start, end - start));
      ++shownLines;
    }
    start = end + 1;
  }
  context.out << "  recognised " << measureGraphemes(*text, 0).characters << " chars; first lines:\n";
  context.out << "  " << joined.substr(0, measureGraphemes(joined, kShownOCRCharacters).prefixBytes) << "\n";
  return exitSuccess;
}

int captureLoop(const CommandArguments& arguments, CommandContext& context) {
  return captureLoop(arguments, context, CapturePlatform::desktop());
}

int captureLoop(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform) {
  // Below 1 no cycle runs; the engine is still shut down and the store counted.
  const int64_t cycles = captureLoopCycleCount(arguments);
  const ScratchDatabase database(arguments, "loop", context);
  const std::shared_ptr<DatabasePool> pool = database.openWriter();

  // The engine may log from its phase workers while this thread prints.
  std::mutex printMu;
  const auto print = [&](const std::string& line) {
    std::lock_guard lock(printMu);
    context.out << line << "\n";
  };
  const std::shared_ptr<CaptureEngine> engine = platform.makeCaptureEngine(
      pool, [print](std::string_view message) { print("    [engine] " + std::string(message)); });

  print("capture-loop: " + std::to_string(cycles) + " cycles on " + database.url().filename().string() +
        " (switch apps to see captures)…");
  try {
    for (int64_t cycle = 1; cycle <= cycles; ++cycle) {
      const CaptureCoordinator::Outcome outcome = engine->tick();
      if (outcome.isCaptured()) {
        print("  cycle " + std::to_string(cycle) + ": CAPTURED moment " + std::to_string(outcome.momentId()));
      } else {
        print("  cycle " + std::to_string(cycle) + ": skipped — " + skipDecisionName(outcome));
      }
      if (cycle < cycles) platform.sleep(kLoopCyclePause);
    }
  } catch (...) {
    // The frames already in the open chunk stay readable; the cycle's error is the one reported.
    try {
      engine->shutdown();
    } catch (...) {
    }
    throw;
  }
  engine->shutdown();

  struct Counts {
    int64_t moments = 0;
    int64_t observations = 0;
    int64_t chunks = 0;
    int64_t frames = 0;
  } counts;
  pool->read([&](DatabaseConnection& db) {
    counts.moments = db.scalar<int64_t>("SELECT count(*) FROM moment").value_or(0);
    counts.observations = db.scalar<int64_t>("SELECT count(*) FROM ocr_observation").value_or(0);
    counts.chunks = db.scalar<int64_t>("SELECT count(*) FROM video_chunk").value_or(0);
    counts.frames = db.scalar<int64_t>("SELECT coalesce(sum(frame_count),0) FROM video_chunk").value_or(0);
  });
  print("result: " + std::to_string(counts.moments) + " moment(s), " + std::to_string(counts.observations) +
        " OCR observation(s); " + std::to_string(counts.chunks) + " video chunk(s) retaining " +
        std::to_string(counts.frames) + " frame(s) (#54)");
  context.out.flush();
  return exitSuccess;
}

}  // namespace orlume::daemon
