// The handler of "scene_classification" jobs: reads the moment's frame back from its video
// chunk, classifies it in the setting it was taken in (a web page only with a browser in front or
// an address read, SceneStore::settingOf) and stores the tags through the scene store. A moment without a
// readable frame gets "no_frame", one the classifier finds nothing in "unclassifiable". Holds
// only shared services, so one handler may serve several workers at once.
#pragma once

#include <memory>
#include <stdexcept>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Knowledge/SceneClassifier.hpp"
#include "OrlumeCore/Knowledge/SceneStore.hpp"
#include "OrlumeCore/Video/FrameExtractor.hpp"

namespace orlume {

class SceneClassificationJobHandler final : public JobHandler {
 public:
  // what() is the bare case name, which the queue stores as the last error. A postpone verdict
  // gives the attempt back; a bad payload spends it.
  class SceneJobError : public std::runtime_error, public PostponableJobError {
   public:
    enum class Code { badPayload, governorPostponed };
    explicit SceneJobError(Code code);
    Code code() const noexcept { return code_; }
    bool isPostponement() const override { return code_ == Code::governorPostponed; }

   private:
    Code code_;
  };

  // None may be null.
  SceneClassificationJobHandler(std::shared_ptr<FrameExtractor> extractor, std::shared_ptr<SceneClassifier> classifier,
                                SceneStore store, std::shared_ptr<ResourceGovernor> governor);

  // Classifies the moment named by the payload. Throws SceneJobError for a bad payload (before
  // anything else) or a postpone verdict (before the moment is read); the extractor's, the
  // classifier's and the database's errors pass through, leaving the moment pending for the
  // retry. Returns (done) when the moment is gone, classified already or has no locator.
  void handle(const Job& job) override;

 private:
  const std::shared_ptr<FrameExtractor> extractor_;
  const std::shared_ptr<SceneClassifier> classifier_;
  const SceneStore store_;
  const std::shared_ptr<ResourceGovernor> governor_;
};

}  // namespace orlume
