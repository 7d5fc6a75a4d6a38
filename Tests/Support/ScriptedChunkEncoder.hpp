// A chunk encoder for tests: records what the writer hands it (presentation times, finish
// times) instead of encoding, writes a small placeholder file, and fails or stalls on request.
// Driven by the writer's lock like the real one; the shared Script may be read by the test
// between calls.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Video/VideoChunkEncoder.hpp"

namespace orlume::testing {

struct ScriptedChunk {
  std::filesystem::path file;
  int64_t width = 0;
  int64_t height = 0;
  std::vector<int64_t> presentations;  // nanoseconds of every appended frame
  std::optional<int64_t> finishedAt;
};

struct EncoderScript {
  std::vector<ScriptedChunk> chunks;
  std::optional<VideoCodecError::Code> failStart;   // thrown by start()
  std::optional<VideoCodecError::Code> failAppend;  // thrown by append()
  bool failFinish = false;
  int notReadyPolls = 0;  // answers "not ready" this many times before each frame
  std::optional<double> averageQuantizer;  // what every encoder reports
  int readinessPolls = 0;
};

class ScriptedChunkEncoder final : public VideoChunkEncoder {
 public:
  ScriptedChunkEncoder(std::shared_ptr<EncoderScript> script, size_t index) : script_(std::move(script)), index_(index) {}

  bool isReadyForMoreMediaData() override {
    ++script_->readinessPolls;
    if (pendingNotReady_ < 0) pendingNotReady_ = script_->notReadyPolls;
    if (pendingNotReady_ > 0) {
      --pendingNotReady_;
      return false;
    }
    return true;
  }
  void append(const PixelImage&, int64_t presentationNanos) override {
    pendingNotReady_ = -1;
    if (script_->failAppend) throw VideoCodecError(*script_->failAppend, "scripted append failure");
    script_->chunks[index_].presentations.push_back(presentationNanos);
  }
  void finish(int64_t endNanos) override {
    if (script_->failFinish) throw VideoCodecError(VideoCodecError::Code::finishFailed, "scripted finish failure");
    script_->chunks[index_].finishedAt = endNanos;
  }
  std::optional<double> averageQuantizer() const override { return script_->averageQuantizer; }

 private:
  std::shared_ptr<EncoderScript> script_;
  size_t index_;
  int pendingNotReady_ = -1;
};

class ScriptedChunkEncoderFactory final : public VideoChunkEncoderFactory {
 public:
  explicit ScriptedChunkEncoderFactory(std::shared_ptr<EncoderScript> script) : script_(std::move(script)) {}

  std::unique_ptr<VideoChunkEncoder> start(const std::filesystem::path& file, int64_t width, int64_t height,
                                           const VideoCompressionConfig&) override {
    if (script_->failStart) throw VideoCodecError(*script_->failStart, "scripted start failure");
    std::ofstream(file, std::ios::binary) << "movie";
    script_->chunks.push_back({file, width, height, {}, std::nullopt});
    return std::make_unique<ScriptedChunkEncoder>(script_, script_->chunks.size() - 1);
  }

 private:
  std::shared_ptr<EncoderScript> script_;
};

}  // namespace orlume::testing
