#include "OrlumeCore/Video/HEVCChunkWriter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "OrlumeCore/Video/Linux/FFmpegChunkEncoder.hpp"
#include "OrlumeCore/Video/VideoChunkIndex.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

std::string displayText(std::optional<int64_t> displayId) {
  return displayId ? std::to_string(*displayId) : std::string("-");
}

// How hard the codec quantised the chunk, so a log shows what its size bought: ", avg QP 27.4".
std::string quantizerText(std::optional<double> averageQuantizer) {
  if (!averageQuantizer || !std::isfinite(*averageQuantizer)) return {};
  char text[32];
  std::snprintf(text, sizeof text, ", avg QP %.1f", *averageQuantizer);
  return text;
}

}  // namespace

HEVCChunkWriter::HEVCChunkWriter(fs::path directory, std::string relativeDirectory,
                                 std::shared_ptr<VideoChunkSink> sink, int64_t maxChunkNanos,
                                 VideoCompressionConfig compression, int64_t dedupThreshold,
                                 std::shared_ptr<const MediaVault> vault, std::shared_ptr<ResourceGovernor> governor,
                                 Clock now, Log log, std::shared_ptr<VideoChunkEncoderFactory> encoders, Sleep sleep)
    : directory_(std::move(directory)),
      relativeDirectory_(std::move(relativeDirectory)),
      sink_(std::move(sink)),
      maxChunkNanos_(maxChunkNanos),
      compression_(compression),
      dedupThreshold_(dedupThreshold),
      vault_(std::move(vault)),
      governor_(std::move(governor)),
      now_(now ? std::move(now) : Clock(CaptureClock::wallclockNanosNow)),
      log_(log ? std::move(log) : Log([](std::string_view) {})),
      encoders_(encoders ? std::move(encoders) : makeFFmpegChunkEncoderFactory()),
      sleep_(sleep ? std::move(sleep)
                   : Sleep([](int64_t nanos) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanos)); })) {}

HEVCChunkWriter::~HEVCChunkWriter() = default;

void HEVCChunkWriter::cover(OpenChunk& chunk, const CaptureInstant& at) const noexcept {
  chunk.lastCoveredNanos = at.wallclockNanos;
  chunk.lastCoveredMonotonic = at.monotonicNanos;
  chunk.lastCoveredBootSession = at.bootSession;
}

void HEVCChunkWriter::append(const FramePixels& frame, std::optional<int64_t> displayId, const CaptureInstant& at) {
  std::lock_guard lock(mu_);

  if (governor_) {
    const Verdict verdict = governor_->permit(WorkClass::video);
    if (verdict.kind() == Verdict::Kind::postpone) {
      log_("video: retention skipped \u2014 governor postpone (" + verdict.reason() + ")");
      return;
    }
  }

  if (!frame.image) {
    log_("video: failed to build pixel buffer \u2014 dropping frame");
    return;
  }
  const int64_t width = frame.width();
  const int64_t height = frame.height();
  const int64_t t = at.wallclockNanos;
  const int64_t key = displayId.value_or(noDisplayKey);
  closeLapsed(key, t);

  if (auto found = open_.find(key); found != open_.end()) {
    const OpenChunk& chunk = found->second;
    if (chunk.lastCoveredNanos >= t) {
      // The same boot's monotonic clock moved on: the wall clock was set back, and the frame is
      // new. It starts a chunk of its own instead of every frame being dropped until the wall
      // clock catches up with the old chunk.
      const bool wallClockSteppedBack =
          at.bootSession == chunk.lastCoveredBootSession && at.monotonicNanos > chunk.lastCoveredMonotonic;
      if (!wallClockSteppedBack) {
        log_("video: stale append (t=" + std::to_string(t) + " \u2264 covered " + std::to_string(chunk.lastCoveredNanos) +
             ") \u2014 dropping frame (display " + displayText(displayId) + ")");
        return;
      }
      log_("video: wall clock set back (t=" + std::to_string(t) + " \u2264 covered " +
           std::to_string(chunk.lastCoveredNanos) + ") \u2014 closing chunk (display " + displayText(displayId) + ")");
      finalizeKey(key);
    } else if (VideoChunkIndex::shouldRoll(chunk.start.wallclockNanos, t, maxChunkNanos_) || width != chunk.width ||
               height != chunk.height) {
      finalizeKey(key);
    }
  }

  auto found = open_.find(key);
  if (found == open_.end()) {
    std::optional<OpenChunk> started = startChunk(displayId, at, width, height);
    if (!started) return;
    found = open_.emplace(key, std::move(*started)).first;
    sink_->persist(VideoChunk(at, displayId, relativeDirectory_ + "/" + found->second.name));
  }
  OpenChunk& chunk = found->second;

  const std::optional<FrameSignature> signature = PerceptualHash::compute(*frame.image, PerceptualHash::defaultSide);
  // A frame taken again because its window was still drawing repeats the last one only when it
  // is the same picture: the letter its window drew late is what the video must show.
  if (dedupThreshold_ >= 0 && chunk.lastRetainedSig && signature &&
      (frame.redrawn ? signature->isStillFrom(*chunk.lastRetainedSig)
                     : signature->isDuplicateOf(*chunk.lastRetainedSig, dedupThreshold_, colorThreshold))) {
    ++chunk.dedupedCount;
    cover(chunk, at);
    return;
  }

  for (int sleeps = 0; !chunk.encoder->isReadyForMoreMediaData(); ++sleeps) {
    if (sleeps == readinessPollLimit) {
      log_("video: input stuck not-ready \u2014 dropping frame (display " + displayText(displayId) + ")");
      return;
    }
    sleep_(readinessPollNanos);
  }

  try {
    chunk.encoder->append(*frame.image, std::max<int64_t>(t - chunk.start.wallclockNanos, 0));
  } catch (const VideoCodecError& error) {
    if (error.code() == VideoCodecError::Code::pixelBuffer) {
      log_("video: failed to build pixel buffer \u2014 dropping frame");
    } else {
      log_(std::string("video: adaptor.append failed (") + error.what() + ") \u2014 dropping frame");
    }
    return;
  } catch (const std::exception& error) {
    log_(std::string("video: adaptor.append failed (") + error.what() + ") \u2014 dropping frame");
    return;
  }
  ++chunk.frameCount;
  cover(chunk, at);
  if (signature) chunk.lastRetainedSig = signature;
}

std::optional<HEVCChunkWriter::OpenChunk> HEVCChunkWriter::startChunk(std::optional<int64_t> displayId,
                                                                     const CaptureInstant& at, int64_t width,
                                                                     int64_t height) {
  std::error_code ec;
  fs::create_directories(directory_, ec);
  if (ec) {
    log_("video: cannot create " + directory_.string() + ": " + ec.message());
    return std::nullopt;
  }
  OpenChunk chunk;
  chunk.name = VideoChunk::fileName(displayId, at.wallclockNanos);
  chunk.url = directory_ / chunk.name;
  fs::remove(chunk.url, ec);  // a failed removal shows up when the encoder creates the file

  try {
    chunk.encoder = encoders_->start(chunk.url, width, height, compression_);
  } catch (const VideoCodecError& error) {
    switch (error.code()) {
      case VideoCodecError::Code::cannotCreateFile:
        log_("video: AVAssetWriter init failed for " + chunk.name);
        break;
      case VideoCodecError::Code::cannotAddInput:
        log_("video: cannot add input");
        break;
      default:
        log_(std::string("video: startWriting failed (") + error.what() + ")");
        break;
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    log_(std::string("video: startWriting failed (") + error.what() + ")");
    return std::nullopt;
  }
  log_("video: \u25b6 chunk " + chunk.name + " (" + std::to_string(width) + "\u00d7" + std::to_string(height) + ")");

  chunk.start = at;
  chunk.displayId = displayId;
  chunk.width = width;
  chunk.height = height;
  cover(chunk, at);
  return chunk;
}

void HEVCChunkWriter::finalizeKey(int64_t key) {
  auto node = open_.extract(key);
  if (node.empty()) return;
  OpenChunk& chunk = node.mapped();
  const int64_t coveredNanos = std::max<int64_t>(chunk.lastCoveredNanos - chunk.start.wallclockNanos, 0);

  try {
    chunk.encoder->finish(coveredNanos);
  } catch (const std::exception& error) {
    log_("video: \u2717 chunk " + chunk.name + " FAILED (" + error.what() + ")");
    return;
  }
  const std::optional<double> averageQuantizer = chunk.encoder->averageQuantizer();
  chunk.encoder.reset();

  std::string finalName = chunk.name;
  if (vault_) {
    try {
      vault_->encrypt(chunk.url);
      finalName += MediaVault::encryptedSuffix;
    } catch (const std::exception& error) {
      log_("video: \u26a0\ufe0f encrypt failed for " + chunk.name + ": " + error.what() + " \u2014 leaving plaintext");
    }
  }

  VideoChunk row(chunk.start, chunk.displayId, relativeDirectory_ + "/" + finalName);
  row.endedWallclock = chunk.lastCoveredNanos;
  row.durationMs = coveredNanos / 1'000'000;
  row.frameCount = chunk.frameCount;
  row.dedupedCount = chunk.dedupedCount;
  sink_->persist(row);

  log_("video: \u23f9 chunk " + chunk.name + " \u2014 " + std::to_string(chunk.frameCount) + " retained, " +
       std::to_string(chunk.dedupedCount) + " deduped, " + std::to_string(*row.durationMs) + " ms" +
       quantizerText(averageQuantizer));
}

void HEVCChunkWriter::closeLapsed(std::optional<int64_t> except, int64_t t) {
  std::vector<int64_t> lapsed;
  for (const auto& [key, chunk] : open_) {
    if (key != except && VideoChunkIndex::shouldRoll(chunk.start.wallclockNanos, t, maxChunkNanos_)) {
      lapsed.push_back(key);
    }
  }
  for (const int64_t key : lapsed) finalizeKey(key);
}

void HEVCChunkWriter::closeDue(int64_t wallclockNanos) {
  std::lock_guard lock(mu_);
  closeLapsed(std::nullopt, wallclockNanos);
}

void HEVCChunkWriter::finalize() {
  std::lock_guard lock(mu_);
  std::vector<int64_t> keys;
  keys.reserve(open_.size());
  for (const auto& [key, chunk] : open_) keys.push_back(key);
  for (const int64_t key : keys) finalizeKey(key);
}

}  // namespace orlume
