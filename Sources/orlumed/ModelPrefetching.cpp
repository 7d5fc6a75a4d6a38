#include "orlumed/ModelPrefetching.hpp"

#include <stdexcept>

#include "OrlumeCore/Speech/ModelPrefetch.hpp"

namespace orlume::daemon {

namespace {

class SpeechModelPrefetching final : public ModelPrefetching {
 public:
  explicit SpeechModelPrefetching(SpeechModel model) : prefetch_(std::move(model), ModelPrefetch::systemServices()) {}

  std::vector<Readiness::ModelStatus> modelStatuses(const std::filesystem::path& modelDir) const override {
    return prefetch_.modelStatuses(modelDir);
  }

  void prefetch(const std::filesystem::path& modelDir, const Log& log, const Observer& observe,
                std::stop_token stop) override {
    prefetch_.prefetch(modelDir, log, ModelPrefetch::Observer{.progress = observe.progress, .outcome = observe.outcome},
                       stop);
  }

 private:
  const ModelPrefetch prefetch_;
};

}  // namespace

std::shared_ptr<ModelPrefetching> systemModelPrefetch(std::string_view speechModelId) {
  const auto model = speechModel(speechModelId);
  if (!model) throw std::invalid_argument("unknown speech model \"" + std::string(speechModelId) + "\"");
  return std::make_shared<SpeechModelPrefetching>(*model);
}

std::shared_ptr<ModelPrefetching> systemModelPrefetch(const SpeechModel& speechModel) {
  return std::make_shared<SpeechModelPrefetching>(speechModel);
}

}  // namespace orlume::daemon
