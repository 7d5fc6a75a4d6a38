// One scene label of a screen frame with the classifier's confidence, and the two sentinel
// tags that mark moments without a real label. A plain value.
#pragma once

#include <string>

namespace orlume {

struct SceneTag {
  std::string label;       // the classifier's identifier of the class, stored as is
  float confidence = 0;    // 0 to 1

  SceneTag() = default;
  SceneTag(std::string label, float confidence) : label(std::move(label)), confidence(confidence) {}

  // The classifier found nothing for the frame.
  static const SceneTag& unclassifiable();
  // The moment's frame is missing or unreadable.
  static const SceneTag& noFrame();

  bool operator==(const SceneTag&) const = default;
};

inline constexpr const char* unclassifiableSceneLabel = "unclassifiable";
inline constexpr const char* noFrameSceneLabel = "no_frame";

}  // namespace orlume
