#include "OrlumeCore/Observability/ReadinessState.hpp"

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {

using json = nlohmann::json;

bool ReadinessState::Permissions::allGranted() const {
  return screenRecording == PermissionState::granted && accessibility == PermissionState::granted &&
         microphone == PermissionState::granted;
}

bool ReadinessState::grantAdoptionRequiresRestart(const Permissions& boot, const Permissions& current) {
  return boot.screenRecording != PermissionState::granted && current.screenRecording == PermissionState::granted;
}

bool ReadinessState::allModelsPresent() const {
  for (const Model& model : models) {
    if (!model.state.isPresent()) return false;
  }
  return true;
}

bool ReadinessState::setupComplete() const {
  return permissions.allGranted() && allModelsPresent() && !restartPending;
}

bool ReadinessState::isFresh(int64_t now, double maxAgeSeconds) const {
  int64_t ageNanos = 0;
  // A damaged write time can be any integer; a difference that does not fit is no fresh file.
  if (__builtin_sub_overflow(now, writtenAtNs, &ageNanos)) return false;
  const double ageSeconds = static_cast<double>(ageNanos) / 1'000'000'000.0;
  return ageSeconds >= 0.0 && ageSeconds <= maxAgeSeconds;
}

void to_json(json& j, const ReadinessState::Permissions& permissions) {
  j = json::object();
  j["screenRecording"] = permissions.screenRecording;
  j["accessibility"] = permissions.accessibility;
  j["microphone"] = permissions.microphone;
}

void from_json(const json& j, ReadinessState::Permissions& permissions) {
  json_fields::requireObject(j, "a grants object");
  permissions.screenRecording = json_fields::required(j, "screenRecording").get<PermissionState>();
  permissions.accessibility = json_fields::required(j, "accessibility").get<PermissionState>();
  permissions.microphone = json_fields::required(j, "microphone").get<PermissionState>();
}

void to_json(json& j, const ReadinessState::Model& model) {
  j = json::object();
  j["asset"] = model.asset;
  j["state"] = model.state;
  if (model.progress) j["progress"] = json_fields::finite(*model.progress, "progress");
  if (model.failure) j["failure"] = *model.failure;
  if (model.retryAtNs) j["retryAtNs"] = *model.retryAtNs;
}

void from_json(const json& j, ReadinessState::Model& model) {
  json_fields::requireObject(j, "a model");
  model.asset = json_fields::required(j, "asset").get<ModelAsset>();
  model.state = modelAssetStateFromJson(json_fields::required(j, "state"));
  model.progress.reset();
  if (const json* progress = json_fields::optional(j, "progress")) {
    model.progress = json_fields::number(*progress, "progress");
  }
  model.failure.reset();
  if (const json* failure = json_fields::optional(j, "failure")) {
    model.failure = json_fields::string(*failure, "failure");
  }
  model.retryAtNs.reset();
  if (const json* retryAt = json_fields::optional(j, "retryAtNs")) {
    model.retryAtNs = json_fields::int64(*retryAt, "retryAtNs");
  }
}

std::optional<std::string> ReadinessState::Model::downloadProblem(int64_t nowNs) const {
  if (!failure) return std::nullopt;
  std::string text = *failure + " \u2014 ";
  if (!retryAtNs) return text + "retry from the setup wizard or with `orlumed prefetch-models`";
  int64_t waitNanos = 0;
  if (__builtin_sub_overflow(*retryAtNs, nowNs, &waitNanos) || waitNanos <= 0) return text + "retrying now";
  constexpr int64_t minute = 60'000'000'000;
  if (waitNanos <= minute) return text + "retrying within a minute";
  return text + "retrying in " + std::to_string((waitNanos + minute - 1) / minute) + " min";
}

const char* const ReadinessState::Model::waitsForServiceWords =
    "\u2014 its download goes on once the capture service runs again";

std::optional<std::string> ReadinessState::Model::downloadProblem(int64_t nowNs, bool daemonRuns) const {
  if (daemonRuns || !failure) return downloadProblem(nowNs);
  return *failure + " " + waitsForServiceWords;
}

void to_json(json& j, const ReadinessState& state) {
  j = json::object();
  j["writtenAtNs"] = state.writtenAtNs;
  j["daemonPid"] = state.daemonPid;
  j["bootPermissions"] = state.bootPermissions;
  j["permissions"] = state.permissions;
  json models = json::array();
  for (const auto& model : state.models) models.push_back(model);
  j["models"] = std::move(models);
  j["registration"] = state.registration;
  j["restartPending"] = state.restartPending;
  if (state.captureHealth) j["captureHealth"] = *state.captureHealth;
  if (state.captureWaiting) j["captureWaiting"] = *state.captureWaiting;
  if (state.screenPausesForOwnWindows) j["screenPausesForOwnWindows"] = true;
  if (state.screenSkip) j["screenSkip"] = *state.screenSkip;
  if (state.screenHeldBack) j["screenHeldBack"] = *state.screenHeldBack;
  if (state.knowsKeyboardProgram) j["knowsKeyboardProgram"] = *state.knowsKeyboardProgram;
  if (state.accessibilityBusAnswers) j["accessibilityBusAnswers"] = *state.accessibilityBusAnswers;
}

void from_json(const json& j, ReadinessState& state) {
  json_fields::requireObject(j, "the readiness document");
  state.writtenAtNs = json_fields::int64(json_fields::required(j, "writtenAtNs"), "writtenAtNs");
  state.daemonPid = json_fields::int32(json_fields::required(j, "daemonPid"), "daemonPid");
  state.bootPermissions = json_fields::required(j, "bootPermissions").get<ReadinessState::Permissions>();
  state.permissions = json_fields::required(j, "permissions").get<ReadinessState::Permissions>();
  const json& models = json_fields::required(j, "models");
  if (!models.is_array()) throw ValueCodingError(ValueCodingError::Code::typeMismatch, "expected an array for models");
  state.models.clear();
  for (const auto& model : models) state.models.push_back(model.get<ReadinessState::Model>());
  state.registration = json_fields::required(j, "registration").get<DaemonLifecycle::Status>();
  state.restartPending = json_fields::boolean(json_fields::required(j, "restartPending"), "restartPending");
  state.captureHealth.reset();
  if (const json* alert = json_fields::optional(j, "captureHealth")) state.captureHealth = alert->get<CaptureHealthAlert>();
  state.captureWaiting.reset();
  if (const json* waiting = json_fields::optional(j, "captureWaiting")) {
    state.captureWaiting = waiting->get<CaptureWaiting>();
  }
  const json* pauses = json_fields::optional(j, "screenPausesForOwnWindows");
  state.screenPausesForOwnWindows = pauses && json_fields::boolean(*pauses, "screenPausesForOwnWindows");
  state.screenSkip.reset();
  if (const json* skip = json_fields::optional(j, "screenSkip")) state.screenSkip = skip->get<ScreenSkip>();
  state.screenHeldBack.reset();
  if (const json* held = json_fields::optional(j, "screenHeldBack")) state.screenHeldBack = held->get<OwnWindowsPause>();
  state.knowsKeyboardProgram.reset();
  if (const json* knows = json_fields::optional(j, "knowsKeyboardProgram")) {
    state.knowsKeyboardProgram = json_fields::boolean(*knows, "knowsKeyboardProgram");
  }
  state.accessibilityBusAnswers.reset();
  if (const json* answers = json_fields::optional(j, "accessibilityBusAnswers")) {
    state.accessibilityBusAnswers = json_fields::boolean(*answers, "accessibilityBusAnswers");
  }
}

}  // namespace orlume
