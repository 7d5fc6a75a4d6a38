// A frame extractor and a scene classifier for tests: each answers with what the test set
// (an image or none, tags, or an error), counts its calls and records what it was asked.
// Thread-safe.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Knowledge/SceneClassifier.hpp"
#include "OrlumeCore/Video/FrameExtractor.hpp"

namespace orlume::testing {

class ScriptedFrameExtractor final : public FrameExtractor {
 public:
  explicit ScriptedFrameExtractor(std::shared_ptr<const PixelImage> image = PixelImage::filled(32, 24, 9, 9, 9))
      : image_(std::move(image)) {}

  std::shared_ptr<const PixelImage> extract(const FrameLocator& locator) override {
    ++calls;
    std::lock_guard lock(mu_);
    asked.push_back(locator);
    if (failWith_) throw std::runtime_error(*failWith_);
    return image_;
  }

  void setImage(std::shared_ptr<const PixelImage> image) {
    std::lock_guard lock(mu_);
    image_ = std::move(image);
  }
  void failWith(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    failWith_ = std::move(message);
  }

  std::atomic<int> calls{0};
  std::vector<FrameLocator> asked;  // guarded by mu_ while calls may run

 private:
  std::mutex mu_;
  std::shared_ptr<const PixelImage> image_;  // guarded by mu_
  std::optional<std::string> failWith_;      // guarded by mu_
};

class ScriptedSceneClassifier final : public SceneClassifier {
 public:
  explicit ScriptedSceneClassifier(std::vector<SceneTag> tags = {}) : tags_(std::move(tags)) {}

  std::vector<SceneTag> classify(const PixelImage&) override {
    ++calls;
    std::lock_guard lock(mu_);
    if (failWith_) throw std::runtime_error(*failWith_);
    return tags_;
  }

  void setTags(std::vector<SceneTag> tags) {
    std::lock_guard lock(mu_);
    tags_ = std::move(tags);
  }
  void failWith(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    failWith_ = std::move(message);
  }

  std::atomic<int> calls{0};

 private:
  std::mutex mu_;
  std::vector<SceneTag> tags_;            // guarded by mu_
  std::optional<std::string> failWith_;   // guarded by mu_
};

}  // namespace orlume::testing
