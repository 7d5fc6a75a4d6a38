#include "OrlumeCore/Knowledge/SceneClassificationJobHandler.hpp"

#include <string>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"

namespace orlume {

namespace {

std::string codeName(SceneClassificationJobHandler::SceneJobError::Code code) {
  switch (code) {
    case SceneClassificationJobHandler::SceneJobError::Code::badPayload: return "badPayload";
    case SceneClassificationJobHandler::SceneJobError::Code::governorPostponed: return "governorPostponed";
  }
  return "badPayload";
}

}  // namespace

SceneClassificationJobHandler::SceneJobError::SceneJobError(Code code) : std::runtime_error(codeName(code)), code_(code) {}

SceneClassificationJobHandler::SceneClassificationJobHandler(std::shared_ptr<FrameExtractor> extractor,
                                                             std::shared_ptr<SceneClassifier> classifier,
                                                             SceneStore store,
                                                             std::shared_ptr<ResourceGovernor> governor)
    : extractor_(std::move(extractor)),
      classifier_(std::move(classifier)),
      store_(std::move(store)),
      governor_(std::move(governor)) {
  if (!extractor_ || !classifier_ || !governor_) {
    throw std::invalid_argument("SceneClassificationJobHandler needs a frame extractor, a classifier and a governor");
  }
}

void SceneClassificationJobHandler::handle(const Job& job) {
  const std::optional<int64_t> momentId =
      job.payload ? SceneClassificationPayload::decode(*job.payload) : std::nullopt;
  if (!momentId) throw SceneJobError(SceneJobError::Code::badPayload);

  if (governor_->permit(WorkClass::sceneClassification).kind() == Verdict::Kind::postpone) {
    throw SceneJobError(SceneJobError::Code::governorPostponed);
  }

  const std::optional<SceneStore::PendingFrame> pending = store_.loadPending(*momentId);
  if (!pending) return;

  const std::optional<FrameLocator> locator = FrameLocator::decode(pending->frameLocator);
  if (!locator) {
    store_.commit(*pending, {SceneTag::noFrame()});
    return;
  }
  const std::shared_ptr<const PixelImage> image = extractor_->extract(*locator);
  if (!image) {
    store_.commit(*pending, {SceneTag::noFrame()});
    return;
  }
  store_.commit(*pending, classifier_->classify(*image, store_.settingOf(pending->momentId)));
}

}  // namespace orlume
