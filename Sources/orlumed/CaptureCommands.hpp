// The capture commands of orlumed. Three show the capture policy without the engine:
// "orchestrate-demo" (a fixed run of triggers through the orchestrator, and the state events it
// stored), "context" (the foreground context and the registered displays) and "privacy" (the
// privacy gate's verdicts). Three run the capture pipeline by hand: "capture-once" (one moment
// of the main display), "capture-ocr" (the same, with its OCR job run here) and "capture-loop"
// (cycles of the daemon's own engine, with video). Each handler works on the desktop's services;
// the overloads taking a CapturePlatform run the same steps over services a caller hands in.
// Handlers run on the calling thread, one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OrlumeCore/Capture/CaptureCoordinator.hpp"
#include "OrlumeCore/Capture/CaptureDecision.hpp"
#include "OrlumeCore/Capture/CaptureEngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/DisplayRegistry.hpp"
#include "OrlumeCore/Capture/FrameGrabber.hpp"
#include "OrlumeCore/Capture/OCREngine.hpp"
#include "OrlumeCore/Capture/SecureFieldDetecting.hpp"
#include "OrlumeCore/Governance/ResourceProbe.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/CommandLine.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

// What the capture commands take from the machine. Each maker is called at most once per
// command, on the command's thread.
struct CapturePlatform {
  std::function<std::unique_ptr<ResourceProbe>()> makeResourceProbe;
  // The foreground context, resolving displays through `displays`; `print` takes the lines it
  // writes itself (a slow read).
  std::function<std::shared_ptr<ContextProvider>(std::shared_ptr<DisplayRegistry> displays, const Log& print)>
      makeContextProvider;
  std::function<std::shared_ptr<SecureFieldDetecting>()> makeSecureFieldDetector;
  std::function<std::shared_ptr<FrameGrabber>()> makeFrameGrabber;
  std::function<std::shared_ptr<OCREngine>()> makeOCREngine;
  // The daemon's capture engine over `pool`, keeping video beside it unsealed, logging to `log`.
  std::function<std::shared_ptr<CaptureEngine>(const std::shared_ptr<DatabasePool>& pool, const Log& log)>
      makeCaptureEngine;
  // The pause between two cycles of capture-loop; returns early only on failure.
  std::function<void(std::chrono::nanoseconds)> sleep;

  // The X11 desktop, tesseract, this machine's resource readings, the daemon's engine wiring and
  // a sleep on the monotonic clock.
  static CapturePlatform desktop();
};

int orchestrateDemo(const CommandArguments& arguments, CommandContext& context);
int orchestrateDemo(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform);
int contextDemo(const CommandArguments& arguments, CommandContext& context);
int contextDemo(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform);
int privacyDemo(const CommandArguments& arguments, CommandContext& context);
int privacyDemo(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform);

// capture-once and capture-ocr throw the grabber's error (after their first line) when the
// screen cannot be read, and every database error.
int captureOnce(const CommandArguments& arguments, CommandContext& context);
int captureOnce(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform);
int captureOCR(const CommandArguments& arguments, CommandContext& context);
int captureOCR(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform);
// A failing cycle ends the command with its error, after the open video chunks were closed.
int captureLoop(const CommandArguments& arguments, CommandContext& context);
int captureLoop(const CommandArguments& arguments, CommandContext& context, const CapturePlatform& platform);

// "CAPTURE", or "skip(" + the reason's event word + ")", as orchestrate-demo lists decisions.
std::string decisionWord(const CaptureDecision& decision);
// The case-name forms: "OrlumeCore.CaptureDecision.SkipReason.idle",
// "skip(OrlumeCore.CaptureDecision.SkipReason.idle)" (a capture decision is "capture"), and
// "skipped(OrlumeCore.CaptureDecision.skip(...))" or "captured(<moment id>, <locator>)".
std::string caseName(CaptureDecision::SkipReason reason);
std::string caseName(const CaptureDecision& decision);
std::string caseName(const CaptureCoordinator::Outcome& outcome);

// The cycles of capture-loop: 4, unless a database path and a second argument are given and
// that argument is a signed decimal integer ("+2", "-1", "12") within 64 bits.
int64_t captureLoopCycleCount(const CommandArguments& arguments);

}  // namespace orlume::daemon
