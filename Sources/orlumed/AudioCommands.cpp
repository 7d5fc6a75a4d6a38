#include "orlumed/AudioCommands.hpp"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "OrlumeCore/Audio/AudioCaptureController.hpp"
#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/DatabaseAudioGapSink.hpp"
#include "OrlumeCore/Audio/DatabaseAudioSegmentSink.hpp"
#include "OrlumeCore/Audio/Linux/MicAudioSource.hpp"
#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"
#include "OrlumeCore/Audio/Linux/SystemAudioSource.hpp"
#include "OrlumeCore/Audio/SegmentedAudioCaptureEngine.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

namespace {

constexpr double micDefaultSeconds = 5;
constexpr double systemDefaultSeconds = 5;
constexpr double engineDefaultSeconds = 15;
constexpr int64_t micStallThresholdNanos = 2'000'000'000;
constexpr float micVoicePeakThreshold = 0.02f;
constexpr int64_t systemStallThresholdNanos = 5'000'000'000;
constexpr int64_t systemSilenceGraceNanos = 8'000'000'000;
constexpr int64_t systemSignalLossNanos = 60'000'000'000;
constexpr auto controllerPeriod = std::chrono::milliseconds(500);
constexpr auto enginePeriod = std::chrono::seconds(1);

void printLine(CommandContext& context, std::string_view line) {
  // Flushed at once: the person at the computer follows the recording as it happens.
  context.out << line << '\n' << std::flush;
}

// A line that stands between blank lines.
void printBanner(CommandContext& context, std::string_view line) {
  printLine(context, "");
  printLine(context, line);
  printLine(context, "");
}

std::string wholeSeconds(double seconds) { return std::to_string(static_cast<int64_t>(seconds)); }

// What every demonstration records into: its database and the audio folder beside it.
struct Recording {
  ScratchDatabase database;
  std::shared_ptr<DatabasePool> pool;
  fs::path audioFolder;
  double seconds;

  Recording(const CommandArguments& arguments, CommandContext& context, double defaultSeconds)
      : database(arguments, "audio", context),
        pool(database.openWriter()),
        audioFolder(fs::absolute(database.url()).parent_path() / "audio"),
        seconds(recordingSeconds(arguments, defaultSeconds)) {}
};

// A recording of no time records nothing: asked for, it is a mistake to say so, not a run to
// report as done. Checked before anything is opened.
std::optional<int> refuseNoTime(const CommandArguments& arguments, CommandContext& context, std::string_view command,
                                double defaultSeconds) {
  const double seconds = recordingSeconds(arguments, defaultSeconds);
  if (seconds > 0) return std::nullopt;
  context.err << command << ": the recording must last more than 0 seconds (got " << arguments[1] << ")\n"
              << "usage: orlumed " << command << " [dbpath [seconds]]\n";
  context.err.flush();
  return exitUsage;
}

std::shared_ptr<PulseConnection> soundServer(const CommandContext& context) {
  PulseConnection::Options options;
  options.server = context.environment("PULSE_SERVER");
  return std::make_shared<PulseConnection>(options);
}

// Runs `step`, then sleeps `period`, until `seconds` have passed since now; the deadline is
// tested before each step, so the last step may end up to one period past it.
void superviseFor(double seconds, std::chrono::steady_clock::duration period, const std::function<void()>& step) {
  if (!(seconds > 0)) return;
  // Past about thirty years the nanosecond count of a deadline could overflow: wait "forever".
  constexpr double longestSeconds = 1e9;
  const auto deadline =
      seconds >= longestSeconds
          ? std::chrono::steady_clock::time_point::max()
          : std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    std::this_thread::sleep_for(period);
  }
}

std::optional<int64_t> sizeKibibytes(const fs::path& file) {
  std::error_code error;
  const uintmax_t bytes = fs::file_size(file, error);
  if (error) return std::nullopt;
  return static_cast<int64_t>(bytes / 1024);
}

// The row of a segment recorded by one controller (after the controller stopped): as long as
// the sound its file holds when the source tells it, else ended now.
AudioSegment finishedSegmentRow(const AudioSegmentInfo& info, AudioSourceKind kind, std::optional<int64_t> soundNanos) {
  AudioSegment row(info.instant, kind, "audio/" + info.url.filename().string(),
                   static_cast<int64_t>(info.sampleRate), info.channels);
  const int64_t endedWallclock =
      soundNanos ? info.instant.wallclockNanos + *soundNanos : CaptureClock::now().wallclockNanos;
  row.endedWallclock = endedWallclock;
  row.durationMs = (endedWallclock - info.instant.wallclockNanos) / 1'000'000;
  return row;
}

// Writes the row and prints "<command>: segment <id>" with its file and format lines.
void insertAndReport(CommandContext& context, DatabasePool& pool, std::string_view command,
                     const AudioSegmentInfo& info, AudioSourceKind kind, const AudioSource& source) {
  const AudioSegment row = finishedSegmentRow(info, kind, source.soundNanos(info.id()));
  const int64_t id = pool.write([&](DatabaseConnection& db) {
    row.insert(db);
    return row.id;
  });
  const std::optional<int64_t> size = sizeKibibytes(info.url);
  printLine(context, std::string(command) + ": segment " + std::to_string(id));
  printLine(context, "  file:   " + *row.filePath + "  (" + (size ? std::to_string(*size) + " KB" : "?") + ")");
  printLine(context, "  format: " + std::to_string(*row.sampleRate) + " Hz, " + std::to_string(*row.channels) +
                         " ch, " + std::to_string(*row.durationMs) + " ms");
}

// Every event of the database, not only this run's.
void printLifecycleEvents(CommandContext& context, DatabasePool& pool) {
  const std::string kinds = pool.read([](DatabaseConnection& db) {
    std::string joined;
    db.forEach("SELECT kind FROM capture_state_event ORDER BY id", [&](Statement& row) {
      if (!joined.empty()) joined += ", ";
      joined += row.get<std::string>(0);
    });
    return joined;
  });
  printLine(context, "  lifecycle events: " + kinds);
}

}  // namespace

double recordingSeconds(const CommandArguments& arguments, double defaultSeconds) {
  if (arguments.size() < 2) return defaultSeconds;
  const std::string& text = arguments[1];
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) return defaultSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return defaultSeconds;
  // The whole part is shown as a 64-bit integer: it has to fit one.
  constexpr double wholeLimit = 9'223'372'036'854'775'808.0;  // 2^63
  if (!std::isfinite(seconds) || std::trunc(seconds) >= wholeLimit || std::trunc(seconds) < -wholeLimit) {
    return defaultSeconds;
  }
  return seconds;
}

std::string_view toString(AudioSilenceVerdict verdict) {
  switch (verdict) {
    case AudioSilenceVerdict::notRunning: return "notRunning";
    case AudioSilenceVerdict::warming: return "warming";
    case AudioSilenceVerdict::receivingAudio: return "receivingAudio";
    case AudioSilenceVerdict::probablySilent: return "probablySilent";
    case AudioSilenceVerdict::silentNoSignal: return "silentNoSignal";
    case AudioSilenceVerdict::signalLost: return "signalLost";
  }
  return "unknown";
}

int audioCapture(const CommandArguments& arguments, CommandContext& context) {
  if (auto refused = refuseNoTime(arguments, context, "audio-capture", micDefaultSeconds)) return *refused;
  Recording recording(arguments, context, micDefaultSeconds);
  auto source = std::make_shared<MicAudioSource>(soundServer(context), recording.audioFolder, micStallThresholdNanos,
                                                 micVoicePeakThreshold,
                                                 [&context](std::string_view line) { printLine(context, line); });
  AudioCaptureController controller(source, std::make_shared<DatabaseAudioGapSink>(recording.pool));

  printLine(context, "audio-capture: recording mic for " + wholeSeconds(recording.seconds) + "s \u2192 " +
                         recording.audioFolder.string());
  controller.start();
  if (controller.state().kind() != AudioCaptureState::Kind::running) {
    printLine(context,
              "audio-capture: FAILED to start (no sound server? no input device?) \u2014 see capture_state_event");
    return exitFailure;
  }
  printBanner(context, "\U0001F399\uFE0F  START TALKING NOW \u2014 recording " + wholeSeconds(recording.seconds) +
                           "s (switch devices anytime)");
  speakCue("start talking now");
  superviseFor(recording.seconds, controllerPeriod, [&] { controller.superviseTick(); });
  speakCue("recording finished");
  const std::optional<AudioSegmentInfo> segment = source->currentSegment();
  controller.stop();

  if (!segment) {
    printLine(context, "audio-capture: no segment captured");
    return exitFailure;
  }
  insertAndReport(context, *recording.pool, "audio-capture", *segment, AudioSourceKind::microphone, *source);
  printLifecycleEvents(context, *recording.pool);
  return exitSuccess;
}

int systemAudioCapture(const CommandArguments& arguments, CommandContext& context) {
  if (auto refused = refuseNoTime(arguments, context, "system-audio-capture", systemDefaultSeconds)) return *refused;
  Recording recording(arguments, context, systemDefaultSeconds);
  auto source = std::make_shared<SystemAudioSource>(soundServer(context), recording.audioFolder,
                                                    systemStallThresholdNanos, systemSilenceGraceNanos,
                                                    systemSignalLossNanos);
  auto gapSink = std::make_shared<DatabaseAudioGapSink>(recording.pool);
  AudioCaptureController controller(source, gapSink);

  printLine(context, "system-audio-capture: recording system output for " + wholeSeconds(recording.seconds) +
                         "s \u2192 " + recording.audioFolder.string());
  controller.start();
  if (controller.state().kind() != AudioCaptureState::Kind::running) {
    printLine(context,
              "system-audio-capture: FAILED to start (no sound server? no output to listen to?) \u2014 see "
              "capture_state_event");
    return exitFailure;
  }
  printBanner(context, "\U0001F50A  CAPTURING SYSTEM AUDIO NOW \u2014 play a video or music for " +
                           wholeSeconds(recording.seconds) + "s");
  speakCue("system audio recording now");
  bool warnedOfSilence = false;
  superviseFor(recording.seconds, controllerPeriod, [&] {
    controller.superviseTick();
    if (warnedOfSilence || source->silenceVerdict() != AudioSilenceVerdict::probablySilent) return;
    warnedOfSilence = true;
    gapSink->record(CaptureStateEvent::Kind::audioSilent,
                    "system audio is silent \u2014 likely the default output's monitor cannot be recorded");
    printLine(context, "");
    printLine(context, "\u26A0\uFE0F  NO SYSTEM AUDIO DETECTED \u2014 capturing pure silence.");
    printLine(context, "   Check: the desktop's sound settings \u2192 the default output and its monitor.");
    printLine(context, "");
    speakCue("no system audio detected, check the sound settings");
  });
  speakCue("recording finished");
  const std::optional<AudioSegmentInfo> segment = source->currentSegment();
  const SystemAudioSource::Diag diag = source->diagnostics();
  const AudioSilenceVerdict verdict = source->silenceVerdict();
  controller.stop();

  printLine(context, "  diag: stream callbacks=" + std::to_string(diag.calls) +
                         ", frames written=" + std::to_string(diag.frames) +
                         ", lastError=" + diag.lastError.value_or("none"));
  printLine(context, "  signal: " + std::string(toString(verdict)));
  if (!segment) {
    printLine(context, "system-audio-capture: no segment captured (was any audio playing?)");
    return exitFailure;
  }
  insertAndReport(context, *recording.pool, "system-audio-capture", *segment, AudioSourceKind::system, *source);
  printLine(context, "  \u2192 play it back to confirm: paplay '" + segment->url.string() + "'");
  printLifecycleEvents(context, *recording.pool);
  return exitSuccess;
}

int audioEngineDemo(const CommandArguments& arguments, CommandContext& context) {
  if (auto refused = refuseNoTime(arguments, context, "audio-engine-demo", engineDefaultSeconds)) return *refused;
  Recording recording(arguments, context, engineDefaultSeconds);
  const std::shared_ptr<PulseConnection> connection = soundServer(context);
  auto system = std::make_shared<SystemAudioSource>(connection, recording.audioFolder, systemStallThresholdNanos,
                                                    systemSilenceGraceNanos, systemSignalLossNanos);
  std::mutex logMu;
  auto microphone = std::make_shared<MicAudioSource>(connection, recording.audioFolder, micStallThresholdNanos,
                                                     micVoicePeakThreshold, [&](std::string_view message) {
                                                       std::lock_guard lock(logMu);
                                                       printLine(context, "    [audio] " + std::string(message));
                                                     });
  SegmentedAudioCaptureEngine engine(
      {{AudioSourceKind::system, system}, {AudioSourceKind::microphone, microphone}},
      std::make_shared<DatabaseAudioGapSink>(recording.pool), std::make_shared<DatabaseAudioSegmentSink>(recording.pool),
      /*jobQueue=*/nullptr, "audio", AudioCaptureController::Config::defaults(), /*vault=*/nullptr,
      /*maxSegmentNanos=*/0, /*hardSegmentCeilingNanos=*/0, CaptureClock::wallclockNanosNow,
      [&](std::string_view message) {
        std::lock_guard lock(logMu);
        printLine(context, "    [audio] " + std::string(message));
      });

  printLine(context, "audio-engine-demo: capturing system + mic for " + wholeSeconds(recording.seconds) + "s \u2192 " +
                         recording.audioFolder.string());
  engine.setCapturing(true);
  printBanner(context, "\U0001F50A\U0001F399\uFE0F  CAPTURING NOW \u2014 play something + talk for " +
                           wholeSeconds(recording.seconds) + "s (switch devices anytime)");
  speakCue("audio engine recording now");
  superviseFor(recording.seconds, enginePeriod, [&] { engine.tick(); });
  speakCue("recording finished");
  engine.shutdown();

  const std::vector<AudioSegment> rows =
      recording.pool->read([](DatabaseConnection& db) { return AudioSegment::fetchAll(db); });
  printLine(context, "audio-engine-demo: " + std::to_string(rows.size()) + " segment row(s):");
  const auto fileOf = [&](const AudioSegment& row) {
    return recording.audioFolder / fs::path(row.filePath.value_or("")).filename();
  };
  for (const AudioSegment& row : rows) {
    const std::optional<int64_t> size = row.filePath ? sizeKibibytes(fileOf(row)) : std::nullopt;
    printLine(context, "  \u2022 " + row.source + " " + row.filePath.value_or("?") + "  " +
                           std::to_string(row.sampleRate.value_or(0)) + "Hz/" + std::to_string(row.channels.value_or(0)) +
                           "ch  " + std::to_string(row.durationMs.value_or(0)) + "ms  " +
                           (size ? std::to_string(*size) : "?") + "KB");
  }
  printLifecycleEvents(context, *recording.pool);
  for (const AudioSegment& row : rows) {
    if (row.source != toString(AudioSourceKind::system)) continue;
    if (row.filePath) printLine(context, "  \u2192 verify system audio: paplay '" + fileOf(row).string() + "'");
    break;
  }
  return exitSuccess;
}

}  // namespace orlume::daemon
