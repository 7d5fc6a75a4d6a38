#include "orlume/AppCore/TrustStatusText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "orlume/AppCore/ScreenSkipText.hpp"
#include "orlume/AppCore/SoundText.hpp"

namespace orlume::app {

std::optional<double> TrustStatusText::ageSeconds(const TrustViewModel::Snapshot& snap, int64_t nowNs) {
  if (!snap.lastCaptureNs) return std::nullopt;
  return static_cast<double>((static_cast<long double>(nowNs) - static_cast<long double>(*snap.lastCaptureNs)) / 1e9L);
}

namespace {

bool screenWaits(const std::optional<CaptureWaiting>& waiting) {
  return waiting && waiting->cause == CaptureWaiting::Cause::screenCastUnavailable;
}

}  // namespace

std::string TrustStatusText::stateTitle(bool isPaused, const TrustViewModel::Snapshot& snap, std::optional<double> age,
                                       bool serviceRunning, const std::optional<CaptureWaiting>& waiting,
                                       bool screenPausesForOwnWindows,
                                       const std::optional<ScreenSkipNote>& screenSkip) {
  if (isPaused) return "Paused";
  if (!serviceRunning) return "Capture service not running";
  if (screenWaits(waiting)) return "Screen capture waiting";
  if (waiting) return "Capture waiting";
  if (!snap.hasDatabase) return "No database yet";
  if (screenSkip) return screenSkip->title;
  if (!snap.lastCaptureNs || !age) return "No memory captured yet";
  if (*age >= TrustViewModel::recordingWithinSeconds) return "No recent capture";
  // The popover's own hold is no news about capture: it lasts only while the popover is used.
  return screenPausesForOwnWindows ? "Capturing \u2014 paused while this window is active" : "Capturing";
}

std::string TrustStatusText::stateSubtitle(bool isPaused, const TrustViewModel::Snapshot& snap,
                                           std::optional<double> age, bool serviceRunning,
                                           const std::optional<CaptureWaiting>& waiting, bool soundReachable,
                                           const std::optional<ScreenSkipNote>& screenSkip,
                                           std::optional<PermissionState> microphone) {
  if (isPaused) return "capture stopped \u2014 click Resume";
  if (!serviceRunning) return "nothing is being recorded";
  if (screenWaits(waiting)) return soundReachable ? "sound is still recorded" : "nothing is being recorded";
  if (waiting) return "nothing is being recorded";
  if (!snap.hasDatabase) return "the capture daemon hasn\u2019t created it";
  if (screenSkip) return screenSkip->subtitle;
  if (!snap.lastCaptureNs || !age) return SoundText::recordedKinds(microphone.value_or(PermissionState::granted));
  return "last activity " + ago(*age);
}

Accent TrustStatusText::stateAccent(bool isPaused, const TrustViewModel::Snapshot& snap, std::optional<double> age,
                                    bool serviceRunning, const std::optional<CaptureWaiting>& waiting,
                                    const std::optional<ScreenSkipNote>& screenSkip) {
  if (isPaused) return Accent::amber;
  if (!serviceRunning) return Accent::ember;
  if (waiting) return Accent::amber;
  if (snap.hasDatabase && screenSkip) return Accent::amber;
  if (snap.hasDatabase && age && *age < TrustViewModel::recordingWithinSeconds) return Accent::green;
  return Accent::cyan;
}

bool TrustStatusText::lastCaptureLive(bool isPaused, const TrustViewModel::Snapshot& snap, std::optional<double> age,
                                      bool serviceRunning, const std::optional<CaptureWaiting>& waiting,
                                      const std::optional<ScreenSkipNote>& screenSkip) {
  return stateAccent(isPaused, snap, age, serviceRunning, waiting, screenSkip) == Accent::green;
}

std::optional<std::string> TrustStatusText::waitingNote(const std::optional<CaptureWaiting>& waiting) {
  if (!waiting) return std::nullopt;
  // The open share dialog's words already say what the screen waits for.
  if (screenWaits(waiting) && waiting->dialogOpen) return waiting->message;
  if (screenWaits(waiting)) return "The screen isn\u2019t recorded: " + waiting->message;
  return "Nothing is recorded: " + waiting->describe() + ".";
}

std::optional<std::string> TrustStatusText::pauseTitle(bool isPaused, bool serviceRunning,
                                                       const std::optional<CaptureWaiting>& waiting,
                                                       bool soundReachable) {
  if (!offersPause(isPaused, serviceRunning)) return std::nullopt;
  if (isPaused) return "Resume capture";
  if (screenWaits(waiting)) return soundReachable ? std::optional<std::string>("Pause sound recording") : std::nullopt;
  if (waiting) return std::nullopt;
  return "Pause capture";
}

std::string TrustStatusText::ago(double seconds) {
  // NaN and negatives read as now; the cast stays inside 64 bits.
  const double clamped = std::isnan(seconds) || seconds < 0 ? 0 : std::min(seconds, 9.0e18);
  const int64_t n = static_cast<int64_t>(clamped);
  if (n <= 59) return std::to_string(n) + "s ago";
  if (n <= 3599) return std::to_string(n / 60) + "m ago";
  if (n <= 86399) return std::to_string(n / 3600) + "h ago";
  return std::to_string(n / 86400) + "d ago";
}

bool TrustStatusText::displaysOK(const TrustViewModel::Snapshot& snap) {
  return snap.activeDisplays >= 1 && snap.capturedDisplaysToday >= snap.activeDisplays;
}

std::string TrustStatusText::displaysValue(const TrustViewModel::Snapshot& snap) {
  if (snap.activeDisplays < 1) return "\u2014";
  return std::to_string(snap.capturedDisplaysToday) + " of " + std::to_string(snap.activeDisplays);
}

int64_t TrustStatusText::movableBacklog(const TrustViewModel::Snapshot& snap) {
  return snap.backlogTotal() - (snap.speechModelMissing ? std::max<int64_t>(snap.toTranscribe, 0) : 0);
}

bool TrustStatusText::processing(const TrustViewModel::Snapshot& snap, bool isDraining, bool serviceRunning) {
  return isDraining && serviceRunning && movableBacklog(snap) >= 1;
}

std::string TrustStatusText::backlogHeadline(const TrustViewModel::Snapshot& snap, bool isDraining,
                                             bool serviceRunning) {
  // Counted from the very lines listed under it, so that the card never says one number above
  // lines that add up to another.
  int64_t total = 0;
  for (const BacklogLine& line : backlogLines(snap)) total += line.count;
  if (total <= 0) return "Processing queue clear";
  const auto items = [](int64_t count) { return grouped(count) + " item" + (count == 1 ? "" : "s"); };
  const int64_t movable = movableBacklog(snap);
  if (processing(snap, isDraining, serviceRunning)) {
    // Some of it waits (its line says for what): what is worked through is named apart.
    if (movable < total) return items(total) + " \u2014 processing " + grouped(movable) + " now\u2026";
    return items(total) + " \u2014 processing now\u2026";
  }
  if (!serviceRunning) return items(total) + " waiting for the capture service";
  if (headlineSaysWhatWaits(snap, isDraining, serviceRunning)) return items(total) + " waiting for the speech model";
  return items(total) + " queued";
}

TrustStatusText::DrainLook TrustStatusText::drainLook(const TrustViewModel::Snapshot& snap, bool isDraining,
                                                      bool serviceRunning) {
  if (processing(snap, isDraining, serviceRunning)) return DrainLook::processing;
  if (isDraining) return DrainLook::requested;
  return serviceRunning && movableBacklog(snap) >= 1 ? DrainLook::offered : DrainLook::hidden;
}

namespace {

constexpr const char* kProcessingNow = "Processing now \u2014 return to idle";
constexpr const char* kProcessingRequested = "Processing requested \u2014 return to idle";
constexpr const char* kProcessOffer = "Process backlog now";
constexpr const char* kNothingToProcess = "Nothing to process";
constexpr const char* kProcessingWaitsForService = "Processing waits for the capture service";
constexpr const char* kNothingMovesNow = "Nothing can be processed now";

}  // namespace

std::string TrustStatusText::drainTitle(const TrustViewModel::Snapshot& snap, bool isDraining, bool serviceRunning) {
  switch (drainLook(snap, isDraining, serviceRunning)) {
    case DrainLook::processing: return kProcessingNow;
    case DrainLook::requested: return kProcessingRequested;
    case DrainLook::offered: return kProcessOffer;
    case DrainLook::hidden: break;
  }
  if (snap.backlogTotal() <= 0) return kNothingToProcess;
  if (!serviceRunning) return kProcessingWaitsForService;
  return kNothingMovesNow;
}

std::vector<std::string> TrustStatusText::drainTitles() {
  return {kProcessingNow, kProcessingRequested, kProcessOffer, kNothingToProcess, kProcessingWaitsForService,
          kNothingMovesNow};
}

bool TrustStatusText::offersPause(bool isPaused, bool serviceRunning) { return isPaused || serviceRunning; }

std::optional<std::string> TrustStatusText::speechModelNote(const std::optional<ReadinessState>& readiness,
                                                            bool serviceRunning) {
  if (!readiness) return std::nullopt;
  for (const auto& model : readiness->models) {
    if (model.asset != ModelAsset::transcription || model.state.isPresent()) continue;
    std::string note = "Transcription waits for the speech model";
    // The planned retry is timed against the report's own write time, as the wizard does.
    if (const auto problem = model.downloadProblem(readiness->writtenAtNs, serviceRunning)) return note + ": " + *problem;
    if (!serviceRunning) return note + " " + ReadinessState::Model::waitsForServiceWords;
    if (model.progress && std::isfinite(*model.progress)) {
      const double fraction = std::clamp(*model.progress, 0.0, 1.0);
      return note + " \u2014 downloading, " + std::to_string(static_cast<int>(fraction * 100)) + "%";
    }
    return note;
  }
  return std::nullopt;
}

std::vector<TrustStatusText::BacklogLine> TrustStatusText::backlogLines(const TrustViewModel::Snapshot& snap) {
  std::vector<BacklogLine> lines;
  if (snap.toTranscribe > 0) {
    lines.push_back({snap.toTranscribe, snap.speechModelMissing ? " waiting for the speech model" : " to transcribe"});
  }
  if (snap.toDiarize > 0) lines.push_back({snap.toDiarize, " to diarize"});
  if (snap.toEnrich > 0) lines.push_back({snap.toEnrich, " to enrich"});
  if (snap.toScene > 0) lines.push_back({snap.toScene, " to scene-tag"});
  if (snap.toSummarize > 0) {
    lines.push_back({snap.toSummarize, std::string(" meeting summar") + (snap.toSummarize == 1 ? "y" : "ies")});
  }
  if (snap.toConsolidate > 0) {
    lines.push_back({snap.toConsolidate, std::string(" daily wrap-up") + (snap.toConsolidate == 1 ? "" : "s")});
  }
  return lines;
}

std::vector<std::string> TrustStatusText::backlogParts(const TrustViewModel::Snapshot& snap) {
  std::vector<std::string> parts;
  for (const BacklogLine& line : backlogLines(snap)) parts.push_back(grouped(line.count) + line.words);
  return parts;
}

bool TrustStatusText::headlineSaysWhatWaits(const TrustViewModel::Snapshot& snap, bool isDraining,
                                            bool serviceRunning) {
  return serviceRunning && snap.backlogTotal() > 0 && !processing(snap, isDraining, serviceRunning) &&
         movableBacklog(snap) <= 0;
}

std::vector<std::string> TrustStatusText::backlogDetailParts(const TrustViewModel::Snapshot& snap, bool isDraining,
                                                             bool serviceRunning) {
  // All that waits is speech, and the headline says so.
  if (headlineSaysWhatWaits(snap, isDraining, serviceRunning)) return {};
  return backlogParts(snap);
}

std::string TrustStatusText::grouped(int64_t value) {
  const bool negative = value < 0;
  // Through unsigned, so that the smallest 64-bit value has a magnitude too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return negative ? "-" + text : text;
}

}  // namespace orlume::app
