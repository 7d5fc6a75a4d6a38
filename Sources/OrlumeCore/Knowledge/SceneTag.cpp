#include "OrlumeCore/Knowledge/SceneTag.hpp"

namespace orlume {

const SceneTag& SceneTag::unclassifiable() {
  static const SceneTag tag(unclassifiableSceneLabel, 0);
  return tag;
}

const SceneTag& SceneTag::noFrame() {
  static const SceneTag tag(noFrameSceneLabel, 0);
  return tag;
}

}  // namespace orlume
