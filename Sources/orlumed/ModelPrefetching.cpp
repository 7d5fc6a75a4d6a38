#include "orlumed/ModelPrefetching.hpp"

namespace orlume::daemon {

namespace {

constexpr const char* kUnavailable = "model download is not available in this build";

class UnavailableModelPrefetch final : public ModelPrefetching {
 public:
  std::vector<Readiness::ModelStatus> modelStatuses(const std::filesystem::path&) const override {
    std::vector<Readiness::ModelStatus> statuses;
    for (const ModelAsset asset : allModelAssets()) statuses.push_back({asset, ModelAssetState::unknown(kUnavailable)});
    return statuses;
  }

  void prefetch(const std::filesystem::path&, const Log& log, const Observer&, std::stop_token) override {
    if (log) log(std::string("models: \u26A0\uFE0F ") + kUnavailable);
  }
};

}  // namespace

std::shared_ptr<ModelPrefetching> unavailableModelPrefetch() { return std::make_shared<UnavailableModelPrefetch>(); }

}  // namespace orlume::daemon
