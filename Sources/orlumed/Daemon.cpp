#include "orlumed/Daemon.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/CaptureEngine.hpp"
#include "OrlumeCore/Capture/Linux/AtspiReader.hpp"
#include "OrlumeCore/Capture/BlocklistReach.hpp"
#include "OrlumeCore/Capture/Linux/SwayFocus.hpp"
#include "OrlumeCore/Capture/Linux/X11IdleTime.hpp"
#include "OrlumeCore/Capture/RecognitionLibraryMessages.hpp"
#include "OrlumeCore/Common/ContinuousClock.hpp"
#include "OrlumeCore/Common/OperatingSystemVersion.hpp"
#include "OrlumeCore/Common/PrivateFileModes.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Governance/ProcessHeap.hpp"
#include "OrlumeCore/Governance/SystemResourceProbe.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/OSLifecycle/Linux/LinuxPermissionProbe.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SystemctlServiceControl.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SystemdUnitStatusReader.hpp"
#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"
#include "OrlumeCore/Observability/Readiness.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Observability/ScreenCastStatus.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlumed/AccessibilityReaderCheck.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/BootReconciliation.hpp"
#include "orlumed/CaptureStartRetry.hpp"
#include "orlumed/CaptureWiring.hpp"
#include "orlumed/CompactionLoop.hpp"
#include "orlumed/ConsolidationLoop.hpp"
#include "orlumed/DaemonInstanceLock.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/DaemonMainQueue.hpp"
#include "orlumed/DaemonShutdownHook.hpp"
#include "orlumed/EmbeddingLoop.hpp"
#include "orlumed/EnrichmentLoop.hpp"
#include "orlumed/IndexMergeLoop.hpp"
#include "orlumed/KnowledgeGraphLoop.hpp"
#include "orlumed/LivenessContractsLoop.hpp"
#include "orlumed/MeetingCommandLoop.hpp"
#include "orlumed/MeetingLoop.hpp"
#include "orlumed/MediaVaultChoice.hpp"
#include "orlumed/ModelPrefetching.hpp"
#include "orlumed/ParkedJobRevival.hpp"
#include "orlumed/ReadinessLoop.hpp"
#include "orlumed/ReadinessPublisher.hpp"
#include "orlumed/RetentionLoop.hpp"
#include "orlumed/SceneLoop.hpp"
#include "orlumed/SegmentationLoop.hpp"
#include "orlumed/StopSignalHandler.hpp"
#include "orlumed/TranscriptionLoop.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunLoopLine = "entering run loop (heartbeat 15s; SIGTERM/SIGINT = clean stop)";
// The heap's free pages go back once the daemon has grown by this much since it last gave them
// back (looked at every heartbeat): what stays free between bursts never piles up, a daemon whose
// size holds never walks its arenas (every minute, that cost up to 0.28 % of a core over a long
// session), and text recognition, which frees and takes again tens of megabytes every capture,
// does not fault them in anew after every heartbeat (at each one, that cost 0.8 % of a core while
// typing).
constexpr int64_t kHeapGrowthBeforeHandBack = 32LL * 1024 * 1024;

[[noreturn]] void exitProcess(int status) {
  // No destructors: other threads still run. Standard output is unbuffered, the database's
  // committed transactions are already durable.
  std::fflush(nullptr);
  ::_exit(status);
}

[[noreturn]] void park() {
  // SIGTERM and SIGINT are blocked here and read by the main queue, which ends the process.
  while (true) ::pause();
}

fs::path programFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path("/usr/bin") : self.parent_path();
}

// On Wayland the program with the keyboard is told by sway, where it runs, and otherwise only over
// the accessibility bus, which programs of most toolkits join only while the desktop's
// accessibility setting is on.
bool keyboardProgramKnownOnWayland(const PermissionProbe& probe) {
  if (const auto sway = sway_focus::socketOfEnvironment()) {
    if (sway_focus::ask(*sway, std::chrono::milliseconds(500)).answered) return true;
  }
  return probe.accessibilitySettingOn().value_or(false);
}

std::vector<Readiness::ModelStatus> statusesOf(const ModelPrefetching& prefetcher, const fs::path& modelDir) {
  return prefetcher.modelStatuses(modelDir);
}

// The grants of the setup commands. X11 has no screen-recording or accessibility grant to ask
// for, so those have nothing to prompt; on a Wayland session the screen is asked for again
// through the portal (its dialog comes back even after a refusal); the microphone's answer is
// whether a source is there.
void requestGrant(const std::shared_ptr<const PermissionProbe>& probe, const std::shared_ptr<ScreenCastStatus>& screenCast,
                  ControlChannel::SetupCommand::Action action, std::function<void(bool)> microphoneAnswered) {
  if (action == ControlChannel::SetupCommand::Action::requestScreenRecording) {
    screenCast->askAgain();
    return;
  }
  if (action != ControlChannel::SetupCommand::Action::requestMicrophone) return;
  std::thread([probe, answered = std::move(microphoneAnswered)] {
    answered(probe->microphone() == PermissionState::granted);
  }).detach();
}

}  // namespace

void runDaemon() {
  const int64_t startedAtNs = CaptureClock::wallclockNanosNow();
  // Before the first thread: the threads share two heap arenas (and the heartbeat returns their
  // free pages now and then), and the store's connections share one memory limit, so what the
  // daemon holds follows what it uses rather than the largest burst so far.
  ProcessHeap::tuneForResidentProcess(ProcessHeap::Tuning{});
  OrlumeStore::limitProcessSQLiteMemory(OrlumeStore::residentProcessSQLiteBytes);
  const XdgDirectories directories;
  // One daemon per store: a second one would record every screen twice into the same database.
  // The claim lasts as long as this process; commands read it to refuse what would disturb it.
  static std::optional<DaemonInstanceLock> instanceLock;
  std::optional<fs::path> databaseURL;
  // Takes the claim beside the database; a second daemon leaves at once. Throws when the
  // database folder cannot be made.
  const auto claimStore = [](const fs::path& database, const Log& report) {
    const fs::path lockPath = DaemonInstanceLock::besideDatabase(database);
    instanceLock = DaemonInstanceLock::acquire(lockPath);
    if (!instanceLock) {
      report("another orlumed is already running (it holds " + lockPath.string() + "); not starting a second one");
      exitProcess(1);
    }
  };
  const Log toStandardError = [](std::string_view line) {
    std::fprintf(stderr, "orlumed: %.*s\n", static_cast<int>(line.size()), line.data());
  };
  try {
    databaseURL = OrlumeStore::defaultDatabaseURL(directories);
    claimStore(*databaseURL, toStandardError);
  } catch (const std::exception&) {
    // No data folder yet: the start attempts below try again and report why.
  }
  std::optional<fs::path> logPath;
  try {
    logPath = DaemonLogFile::location(directories);
    DaemonLogFile::prepare(*logPath);
    DaemonLogFile::redirectStandardStreams(*logPath);
  } catch (const std::exception&) {
    // No state folder: the lines go wherever standard output already goes.
  }

  const pid_t pid = ::getpid();
  const std::function<int64_t()> wallclock = [] { return CaptureClock::wallclockNanosNow(); };
  const Log bootLog = makeBootLog(standardOutputSink(), wallclock, pid);
  const Log log = makeComponentLog(standardOutputSink(), wallclock, [] { return ::getpid(); });
  // The image library under recognition writes its complaints itself; they are the daemon's lines.
  RecognitionLibraryMessages::routeTo(log);

  bootLog("up \u2014 resident daemon (in the background, no window), os " + operatingSystemVersion());
  bootLog("logging to " + (logPath ? logPath->string() : std::string("standard output")));
  // Folders made by an earlier version (or under a looser mask) let other users read the
  // database, the log and recordings in progress; once closed they stay closed.
  for (const auto& home : {&XdgDirectories::dataHome, &XdgDirectories::stateHome}) {
    try {
      if (auto change = PrivateFileModes::tightenFolder((directories.*home)() / OrlumeStore::productFolderName)) {
        bootLog("privacy: " + *change);
      }
    } catch (const std::exception&) {
      // No such home: nothing of ours is kept there.
    }
  }
  // On a Wayland session the screen counts as granted only once the daemon's own screen cast
  // opened; the capture thread reports each answer of the portal here.
  const auto screenCast = std::make_shared<ScreenCastStatus>();
  const bool wayland = currentDesktopSession() == DesktopSession::wayland;
  const std::shared_ptr<const PermissionProbe> probe =
      makeSystemPermissionProbe([screenCast] { return screenCast->grant(); });
  const DesktopSession session = wayland ? DesktopSession::wayland : DesktopSession::x11;
  // The grants in the words readiness and the commands use, as this daemon runs.
  const bool sway = currentWindowTeller() == WindowTeller::sway;
  const auto grantsInWords = [probe, session, sway, pid](const PermissionPreflight& permissions) {
    Readiness grants{permissions, {}, DaemonLifecycle::Status::unknown, session};
    grants.sway = sway;
    grants.accessiblePrograms = probe->accessiblePrograms();
    grants.accessibilityBusAnswers = probe->accessibilityBusAnswers();
    grants.runningDaemonPid = static_cast<int32_t>(pid);
    return grants;
  };
  // One reading of the grants for the boot line and for readiness, which logs any that changes
  // later: the log and readiness never disagree unsaid.
  const PermissionPreflight bootPreflight = PermissionPreflight::read(*probe);
  {
    std::string line;
    for (const std::string& grant : grantsInWords(bootPreflight).permissionLines()) {
      line += (line.empty() ? "" : "; ") + grant;
    }
    bootLog("permissions: " + line);
  }
  // Said at boot only where the blocklist does not hold; readiness logs each change after.
  const bool keyboardProgramKnownAtBoot = !wayland || keyboardProgramKnownOnWayland(*probe);
  const std::optional<bool> accessibilityBusAtBoot = probe->accessibilityBusAnswers();
  if (!keyboardProgramKnownAtBoot) bootLog(blocklist_reach::logLine(false, accessibilityBusAtBoot.value_or(true)));
  // There the app's windows cannot be masked out of a frame: capture holds the screen back while
  // one shows, and readiness tells since when.
  // Only a screen the desktop shares is held back: over one it does not, the windows change
  // nothing.
  const std::shared_ptr<OwnWindowsWatch> ownWindows =
      wayland ? OwnWindowsWatch::forUser(log, [screenCast] { return screenCast->grant() == PermissionState::granted; })
              : nullptr;

  auto hook = std::make_shared<DaemonShutdownHook>();
  auto stopHandler = std::make_shared<StopSignalHandler>(StopSignalHandler::Services{
      .hook = hook,
      .bootLog = bootLog,
      .finalLog = makeBootLog(standardOutputSink(), wallclock, pid),
      .exitProcess = [](int status) { exitProcess(status); }});
  DaemonMainQueue mainQueue({.heartbeatInterval = std::chrono::seconds(15),
                             .heartbeat =
                                 [bootLog, heap = ProcessHeap::GrowthTrigger(kHeapGrowthBeforeHandBack)]() mutable {
                                   bootLog("heartbeat");
                                   if (heap.due(ProcessHeap::residentBytes())) {
                                     heap.handedBack(ProcessHeap::returnFreePages().residentAfterBytes);
                                   }
                                 },
                             .stopSignal = [stopHandler](int signalNumber) { (*stopHandler)(signalNumber); }});

  // The background loops, in start order; a stop (tests, never the daemon) runs in reverse.
  const LoopSleep sleep = [](std::chrono::nanoseconds duration, std::stop_token stop) {
    ContinuousClock::sleepFor(duration, stop);
  };
  auto loops = std::make_shared<LoopGroup>(sleep, log);
  SpeechModel speechModelInUse = *speechModel(defaultSpeechModelId);
  try {
    const char* stated = std::getenv(std::string(speechModelVariable).c_str());
    speechModelInUse = orlume::speechModelInUse(stated ? std::optional<std::string>(stated) : std::nullopt);
  } catch (const std::exception& error) {
    bootLog(std::string("\u26A0\uFE0F ") + error.what() + " \u2014 ignored; transcribing with " + speechModelInUse.id);
  }
  // A table of the redactor that cannot be read stops every text on its way to the language
  // model (redacting it fails); the start says which entry, so that it is not a silence.
  for (const std::string& line : OutboundRedactor::tableProblemLines(OutboundRedactor::tableProblems())) bootLog(line);
  const std::shared_ptr<ModelPrefetching> prefetcher = systemModelPrefetch(speechModelInUse);
  const auto lifecycle = std::make_shared<DaemonLifecycle>(DaemonLifecycle::Setup{
      .serviceControl = makeSystemServiceControl(),
      .directories = directories,
      .daemonProgram = programFolder() / "orlumed",
      .appProgram = programFolder() / "orlume",
      .unitStatusReader = makeSystemUnitStatusReader()});

  // Readiness comes up once the data folder is known: at once after the store opened, or as
  // soon as capture has to wait, so that the app sees what it waits for.
  std::shared_ptr<ReadinessPublisher> publisher;
  const auto startReadiness = [&](const fs::path& database) {
    if (publisher) return;
    const fs::path modelDir = database.parent_path() / "models";
    Readiness atBoot = grantsInWords(PermissionPreflight::read(*probe));
    atBoot.models = statusesOf(*prefetcher, modelDir);
    atBoot.daemon = lifecycle->status();
    if (atBoot.isReady()) {
      bootLog("readiness: READY");
    } else {
      std::string reasons;
      for (const auto& reason : atBoot.notReadyReasons()) reasons += (reasons.empty() ? "" : "; ") + reason;
      bootLog("readiness: NOT READY \u2014 " + reasons);
    }
    const ReadinessState::Permissions bootPermissions(PermissionPreflight::read(*probe));
    publisher = std::make_shared<ReadinessPublisher>(
        ReadinessPublisher::Services{
            .readPermissions = [probe] { return PermissionPreflight::read(*probe); },
            .modelStatuses = [prefetcher, modelDir] { return prefetcher->modelStatuses(modelDir); },
            .registration = [lifecycle] { return lifecycle->status(); },
            .write = [](const ReadinessState& state) { ReadinessStateFile::write(state); },
            .now = wallclock,
            .pid = static_cast<int32_t>(pid),
            .log = log,
            // The portal's cast takes effect as it opens; only an X display needs the restart.
            .restartAdoptsScreenGrant = !wayland,
            .screenPausesForOwnWindows = wayland,
            .screenHeldBack = ownWindows ? std::function<std::optional<OwnWindowsPause>()>([ownWindows] {
              return ownWindows->pause();
            })
                                         : nullptr,
            // On X11 the active window tells it; on Wayland sway or the accessibility bus does, and
            // with the desktop's setting off many programs (Qt's, Electron's) never show there.
            .knowsKeyboardProgram = [probe, wayland]() -> std::optional<bool> {
              if (!wayland) return true;
              return keyboardProgramKnownOnWayland(*probe);
            },
            .keyboardProgramLine =
                [](bool knows, std::optional<bool> busAnswers) {
                  return blocklist_reach::logLine(knows, busAnswers.value_or(true));
                },
            .loggedKnowsKeyboardProgram = keyboardProgramKnownAtBoot,
            .accessibilityBusAnswers = [probe] { return probe->accessibilityBusAnswers(); },
            .loggedAccessibilityBusAnswers = accessibilityBusAtBoot,
            .permissionLines =
                [grantsInWords](const PermissionPreflight& permissions) {
                  return grantsInWords(permissions).permissionLines();
                },
            .loggedPermissions = ReadinessState::Permissions(bootPreflight)},
        bootPermissions);
    loops->start(makeReadinessLoop({.publisher = publisher,
                                    .modelDir = modelDir,
                                    .prefetcher = prefetcher,
                                    .pendingSetupCommands = [] { return ControlChannel::pendingSetupCommands(); },
                                    .removeCommandFile = [](const fs::path& url) {
                                      std::error_code ignored;
                                      fs::remove(url, ignored);
                                    },
                                    .requestGrant = [probe, screenCast](auto action, auto answered) {
                                      requestGrant(probe, screenCast, action, std::move(answered));
                                    },
                                    .restartDaemon = [] { ::kill(::getpid(), SIGTERM); },
                                    .accessibilityReaderBehind = AccessibilityReaderCheck::sinceBoot(
                                        bootPermissions, [probe] { return PermissionPreflight::read(*probe).accessibility; },
                                        [] {
                                          return AtspiReader::shared().isAvailable(std::chrono::steady_clock::now() +
                                                                                   std::chrono::seconds(1));
                                        }),
                                    .stopping = [hook] { return hook->stopBegan(); },
                                    .sleep = sleep,
                                    .log = log}));
  };

  // The store, opened with the master key; attempts repeat until they succeed.
  std::shared_ptr<DatabasePool> pool;
  const std::shared_ptr<MasterKeyStore> keyStore = makeProductKeyStore();
  CaptureStartRetry::startWhenPossible(
      {.attempt =
           [&] {
             if (!databaseURL) databaseURL = OrlumeStore::defaultDatabaseURL(directories);
             if (!instanceLock) claimStore(*databaseURL, bootLog);
             pool = OrlumeStore::openWriterAutoKey(*databaseURL, *keyStore);
           },
       .keyCondition = [keyStore] { return keyStore->condition(); },
       .show =
           [&](const std::optional<CaptureWaiting>& waiting) {
             if (!databaseURL) return;  // nowhere to write readiness yet
             startReadiness(*databaseURL);
             publisher->setCaptureWaiting(waiting);
           },
       .sleep = sleep,
       .now = wallclock,
       .log = bootLog},
      std::stop_token());

  const bool encryptedOrNew = !fs::exists(*databaseURL) || OrlumeStore::isEncryptedFile(*databaseURL);
  if (encryptedOrNew) bootLog("database: encrypted at rest \u2713 (#58)");
  else bootLog("database: \u26A0\uFE0F PLAINTEXT \u2014 run `orlumed encrypt-db` to encrypt at rest (#58)");
  const MediaPolicy media = chooseMediaPolicy(encryptedOrNew, *keyStore, directories);
  if (!media.mayWriteMedia()) {
    bootLog("database: \u26A0\uFE0F media key unavailable \u2014 audio and video are NOT recorded (no unsealed media "
            "beside an encrypted database): " + media.reason);
  }

  const fs::path databaseFolder = databaseURL->parent_path();
  const fs::path modelDir = databaseFolder / "models";
  startReadiness(*databaseURL);

  const std::shared_ptr<CaptureEngine> engine =
      makeCaptureEngine(pool, media, log,
                        {.status = screenCast,
                         .changed = [publisher, screenCast] { publisher->setCaptureWaiting(screenCast->captureWaiting()); },
                         .screenSkipChanged = [publisher](const std::optional<ScreenSkip>& skip) {
                           publisher->setScreenSkip(skip);
                         }},
                        ownWindows);
  const auto transcriptionGovernor = std::make_shared<ResourceGovernor>(std::make_unique<SystemResourceProbe>());

  // One answer for the transcription loop, which waits while it is false, and the liveness
  // contracts, which do not count that wait as a stall.
  const std::function<bool()> speechModelPresent = [file = speechModelInUse.fileIn(modelDir)] {
    std::error_code ignored;
    return fs::is_regular_file(file, ignored);
  };
  std::vector<LivenessContract> extraContracts;
  if (auto contract = engine->audioCrossChannelContract()) extraContracts.push_back(std::move(*contract));
  // depends-on: readiness (started above, first), whose publisher carries the alerts.
  const std::vector<LoopSpec> table = {
      // depends-on: the capture engine, whose audio engine brings the cross-channel contract.
      makeLivenessContractsLoop({.pool = pool,
                                 .publisher = publisher,
                                 .extraContracts = extraContracts,
                                 .speechModelPresent = speechModelPresent,
                                 .log = log}),
      makeTranscriptionLoop({.pool = pool,
                             .databaseFolder = databaseFolder,
                             .modelDir = modelDir,
                             .modelId = speechModelInUse.id,
                             .engine = makeLoopSpeechEngine(speechModelInUse, modelDir, transcriptionGovernor),
                             .modelPresent = speechModelPresent,
                             .diarizationEngine = makeDiarizationEngine(),
                             .governor = transcriptionGovernor,
                             .vault = media.vault ? std::make_shared<const MediaVault>(*media.vault) : nullptr,
                             .isDraining = [] { return ControlChannel::isDraining(); },
                             .log = log}),
      // The loops of the later pipelines join here, in this order: transcription, embedding,
      // enrichment, segmentation, knowledge graph, scenes, meetings, meeting commands,
      // consolidation.
      makeEmbeddingLoop(
          {.pool = pool, .isDraining = [] { return ControlChannel::isDraining(); }, .log = log}),
      makeEnrichmentLoop(
          {.pool = pool, .isDraining = [] { return ControlChannel::isDraining(); }, .log = log}),
      makeSegmentationLoop({.pool = pool,
                            .isDraining = [] { return ControlChannel::isDraining(); },
                            .idleSeconds = [] { return desktopIdleSeconds(); },
                            .log = log}),
      // Reads the episodes the segmentation loop writes; no other order between the two.
      makeKnowledgeGraphLoop({.pool = pool,
                              .isDraining = [] { return ControlChannel::isDraining(); },
                              .idleSeconds = [] { return desktopIdleSeconds(); },
                              .log = log}),
      makeSceneLoop({.pool = pool,
                     .baseDir = databaseFolder,
                     .vault = media.vault,
                     .mayReadMedia = media.mayWriteMedia(),
                     .isDraining = [] { return ControlChannel::isDraining(); },
                     .log = log}),
      makeMeetingLoop({.pool = pool,
                       .isDraining = [] { return ControlChannel::isDraining(); },
                       .idleSeconds = [] { return desktopIdleSeconds(); },
                       .log = log}),
      makeMeetingCommandLoop({.pool = pool, .log = log}),
      makeConsolidationLoop({.pool = pool,
                             .isDraining = [] { return ControlChannel::isDraining(); },
                             .idleSeconds = [] { return desktopIdleSeconds(); },
                             .cadence = consolidationCadenceFrom(
                                 XdgDirectories::processEnvironment()(consolidationCadenceVariable)),
                             .log = log}),
      makeRetentionLoop({.pool = pool, .baseDir = databaseFolder, .log = log}),
      makeIndexMergeLoop({.pool = pool,
                          .isDraining = [] { return ControlChannel::isDraining(); },
                          .idleSeconds = [] { return desktopIdleSeconds(); },
                          .log = log}),
      makeCompactionLoop({.pool = pool,
                          .baseDir = databaseFolder,
                          .vault = media.vault,
                          .mayWriteMedia = media.mayWriteMedia(),
                          .isDraining = [] { return ControlChannel::isDraining(); },
                          .idleSeconds = [] { return desktopIdleSeconds(); },
                          .log = log}),
  };
  for (const LoopSpec& spec : table) loops->start(spec);

  // Capture first boots the media folders' repair, then runs for the life of the process.
  const BootReconciliation reconciliation{.pool = pool,
                                          .processStartedAtNs = startedAtNs,
                                          .holdsInstanceLock = instanceLock.has_value(),
                                          .audioDirectory = databaseFolder / "audio",
                                          .videoDirectory = databaseFolder / "video",
                                          .media = &media,
                                          .log = log};
  auto capture = std::make_shared<std::jthread>([engine, reconciliation](std::stop_token stop) {
    reconciliation.run();
    if (!stop.stop_requested()) engine->run(std::nullopt, stop);
  });
  // Capture and OCR stop before the open media are finalised, so nothing opens a new chunk
  // that the exit would leave unsealed. The accessibility reading ends first: applications close
  // with the session, and the library would go on handling what they sent after it dropped them
  // (a GLib critical for each message). Then the portal's request: its share dialog closes at
  // once, and the exit does not leave it to a vanished connection.
  hook->arm([capture, engine] {
    AtspiReader::stopShared();
    engine->releaseScreen();
    capture->request_stop();
    if (capture->joinable()) capture->join();
    engine->shutdown();
  });

  std::jthread revival([pool, log] {
    JobQueue queue(pool);
    reviveParkedJobs(queue, log);
  });

  bootLog("capture engine started \u2192 " + databaseURL->string());
  bootLog(kRunLoopLine);
  park();
}

}  // namespace orlume::daemon
