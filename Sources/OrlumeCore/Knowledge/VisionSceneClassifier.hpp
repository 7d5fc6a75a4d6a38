// The product's scene classifier: says what kind of screen a frame shows (a document, code, a
// terminal, a spreadsheet, a chat, a web page, a chart, a photo, a video or a blank screen) from
// features computed on the frame itself, entirely on the device. Each label has a readable rule
// over the features giving a confidence between 0 and 1; the labels that reach the minimum
// confidence are returned best first, at most topK of them. A frame of several windows (or of
// one window on a plain desktop) is scored window by window (ScreenRegions), each window's
// confidences weighing by its area. No mutable state; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Knowledge/SceneClassifier.hpp"
#include "OrlumeCore/Knowledge/ScreenFeatures.hpp"

namespace orlume {

class VisionSceneClassifier final : public SceneClassifier {
 public:
  // One feature's evidence: 0 at `from`, 1 at `to`, linear in between and clamped beyond (a
  // falling ramp when `to` lies below `from`).
  struct Ramp {
    double ScreenFeatures::*feature;
    double from;
    double to;
    double weight = 1;
  };

  // A label's confidence: the product of its gates (evidence it cannot do without) times
  // floor + (1 − floor) × the weighted mean of its supporting evidence.
  struct LabelRule {
    std::string_view label;
    std::vector<Ramp> gates;
    std::vector<Ramp> evidence;
    double floor = 0;
  };

  // The labels and their rules, in the order ties are broken.
  static const std::vector<LabelRule>& rules();

  // Every label's confidence for the features, in rule order.
  static std::vector<SceneTag> score(const ScreenFeatures& features);

  // Every label's confidence for a frame of windows: the mean of the windows' confidences
  // weighted by their areas (in pixels), in rule order. Windows whose best label is "blank" (an
  // empty pane) are left out while any other window shows something. Empty for no windows.
  static std::vector<SceneTag> scoreWindows(const std::vector<std::pair<double, ScreenFeatures>>& windows);

  // `minConfidence` is inclusive; `topK` 0 returns nothing.
  VisionSceneClassifier(float minConfidence, size_t topK) : minConfidence_(minConfidence), topK_(topK) {}

  // The labels of at least minConfidence, best first (rule order among equals), at most topK.
  // Never throws for a valid image.
  std::vector<SceneTag> classify(const PixelImage& image) override;
  // The same among the labels `setting` leaves: another label takes the place of one it rules out.
  std::vector<SceneTag> classify(const PixelImage& image, const FrameSetting& setting) override;

  // The same selection over features already measured.
  std::vector<SceneTag> select(const ScreenFeatures& features) const;

  // The tags of at least `minConfidence`, best first (the given order among equals), at most
  // `topK`.
  static std::vector<SceneTag> choose(std::vector<SceneTag> tags, float minConfidence, size_t topK);

  float minConfidence() const noexcept { return minConfidence_; }
  size_t topK() const noexcept { return topK_; }

 private:
  const float minConfidence_;
  const size_t topK_;
};

}  // namespace orlume
