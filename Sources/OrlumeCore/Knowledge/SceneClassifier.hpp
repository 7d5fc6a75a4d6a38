// What labels screen frames: one frame in, an ordered list of scene tags out. Implementations
// hold no per-call state and may be called from several threads at once.
#pragma once

#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Knowledge/SceneTag.hpp"

namespace orlume {

class SceneClassifier {
 public:
  SceneClassifier() = default;
  virtual ~SceneClassifier() = default;
  SceneClassifier(const SceneClassifier&) = delete;
  SceneClassifier& operator=(const SceneClassifier&) = delete;

  // The frame's tags, best first, possibly none; the store keeps this order as the ranks.
  // Throws when the frame could not be classified at all.
  virtual std::vector<SceneTag> classify(const PixelImage& image) = 0;
};

}  // namespace orlume
