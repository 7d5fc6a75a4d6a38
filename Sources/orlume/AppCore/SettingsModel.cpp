#include "orlume/AppCore/SettingsModel.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"
#include "orlume/AppCore/BlocklistText.hpp"
#include "orlume/AppCore/ScreenSkipText.hpp"
#include "orlume/AppCore/SetupFixes.hpp"
#include "orlume/AppCore/SetupWizard.hpp"

namespace orlume::app {

namespace {

using Permissions = ReadinessState::Permissions;

std::string jsonString(const std::string& text) {
  // Replacing rather than refusing bytes that are not UTF-8 keeps the snippet usable; such a
  // path could not be typed into the configuration anyway.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string MCPSnippets::shellQuoted(const std::string& text) {
  // Double quotes would leave "!" to an interactive bash's history expansion.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

std::string MCPSnippets::command(const std::filesystem::path& daemonProgram) {
  return "claude mcp add -s user orlume " + shellQuoted(daemonProgram.string()) + " mcp";
}

std::string MCPSnippets::json(const std::filesystem::path& daemonProgram) {
  return "{\n"
         "  \"mcpServers\": {\n"
         "    \"orlume\": {\n"
         "      \"command\": " +
         jsonString(daemonProgram.string()) +
         ",\n"
         "      \"args\": [\"mcp\"]\n"
         "    }\n"
         "  }\n"
         "}";
}

std::shared_ptr<SettingsModel> SettingsModel::make(std::shared_ptr<OnboardingModel> model, std::shared_ptr<AppExecutor> executor,
                                                   std::filesystem::path daemonProgram, bool canManageLoginItems) {
  std::shared_ptr<SettingsModel> settings(
      new SettingsModel(std::move(model), std::move(executor), std::move(daemonProgram), canManageLoginItems));
  std::weak_ptr<SettingsModel> weak = settings;
  settings->modelListener_ = settings->model_->listeners().add([weak] {
    if (auto self = weak.lock()) self->listeners_.notify();
  });
  return settings;
}

SettingsModel::SettingsModel(std::shared_ptr<OnboardingModel> model, std::shared_ptr<AppExecutor> executor,
                             std::filesystem::path daemonProgram, bool canManageLoginItems)
    : model_(std::move(model)),
      executor_(std::move(executor)),
      daemonProgram_(std::move(daemonProgram)),
      canManageLoginItems_(canManageLoginItems) {}

SettingsModel::~SettingsModel() { model_->listeners().remove(modelListener_); }

StatusChip SettingsModel::serviceChip(ServiceHealth health) {
  switch (health) {
    case ServiceHealth::running: return {"Running", ChipState::done};
    case ServiceHealth::requiresApproval: return {"Masked \u2014 unmask it", ChipState::waiting};
    case ServiceHealth::notRegistered: return {"Not running", ChipState::waiting};
    case ServiceHealth::stale: return {"Not responding", ChipState::failed};
    case ServiceHealth::stopped: return {"Stopped", ChipState::waiting};
    case ServiceHealth::registeredStarting:
    case ServiceHealth::restarting: return {"Starting\u2026", ChipState::busy};
  }
  return {"Not running", ChipState::waiting};
}

StatusChip SettingsModel::permissionChip(const std::optional<ReadinessState>& state,
                                         PermissionState Permissions::*which) {
  if (!state) return {"Not available", ChipState::waiting};
  switch (state->permissions.*which) {
    case PermissionState::granted: return {"Available", ChipState::done};
    case PermissionState::denied:
    case PermissionState::restricted: return {"Unreachable", ChipState::failed};
    case PermissionState::notDetermined:
    case PermissionState::unknown: return {"Not available", ChipState::waiting};
  }
  return {"Not available", ChipState::waiting};
}

StatusChip SettingsModel::modelsChip(const std::optional<ReadinessState>& state, bool daemonRuns) {
  if (!state) return {"Waiting\u2026", ChipState::waiting};
  if (state->allModelsPresent()) return {"Ready", ChipState::done};
  // No spinner for a download that failed: the daemon retries by itself, and meanwhile the
  // speech recorded waits for the model.
  bool failed = false;
  bool speechMissing = false;
  for (const auto& model : state->models) {
    failed = failed || (!model.state.isPresent() && model.failure);
    speechMissing = speechMissing || (model.asset == ModelAsset::transcription && !model.state.isPresent());
  }
  // Short, so the chip fits its row; the reason and the next try are the row's sentence.
  if (failed) return {"Download failed", ChipState::failed};
  if (!daemonRuns) return {"Waiting for the capture service", ChipState::waiting};
  if (speechMissing) return {"Downloading \u00B7 transcription waits", ChipState::busy};
  return {"Downloading\u2026", ChipState::busy};
}

SetupRow SettingsModel::screenRow(const OnboardingValues& values) {
  if (values.session != DesktopSession::wayland) {
    return {"Screen (X display)", permissionChip(values.state, &Permissions::screenRecording)};
  }
  SetupRow row{"Screen (desktop portal)", permissionChip(values.state, &Permissions::screenRecording)};
  if (!values.state || values.state->permissions.screenRecording == PermissionState::granted) return row;
  if (auto waiting = SetupFixes::screenCastProblem(*values.state)) {
    row.chip = waiting->dialogOpen ? StatusChip{"Waiting for your answer", ChipState::busy}
                                   : StatusChip{"Waiting \u2014 not shared", ChipState::waiting};
    row.detail = waiting->message;
  } else if (values.state->permissions.screenRecording == PermissionState::notDetermined) {
    row.chip = {"Waiting for the screen cast\u2026", ChipState::busy};
  }
  return row;
}

SetupRow SettingsModel::soundRow(const std::optional<ReadinessState>& state) {
  SetupRow row{"Sound server", permissionChip(state, &Permissions::microphone)};
  if (!state) return row;
  switch (state->permissions.microphone) {
    case PermissionState::granted: break;
    // It answers, with no input: what the computer plays is recorded all the same.
    case PermissionState::denied:
      row.chip = {"No microphone", ChipState::waiting};
      row.detail = "The sound server offers no microphone: what your computer plays is recorded, what you say "
                   "isn\u2019t.";
      break;
    case PermissionState::unknown:
      row.chip = {"Sound server unreachable", ChipState::failed};
      row.detail = "No sound is recorded until PulseAudio or PipeWire (with pipewire-pulse) runs in your session.";
      break;
    default: break;
  }
  return row;
}

std::string SettingsModel::modelsDetail(const std::optional<ReadinessState>& state, bool daemonRuns) {
  if (!state) return {};
  for (const auto& model : state->models) {
    if (model.state.isPresent() || !model.failure) continue;
    const std::string problem = "The download failed: " + *model.downloadProblem(state->writtenAtNs, daemonRuns) + ".";
    if (model.asset == ModelAsset::transcription) return "Transcription waits for the speech model. " + problem;
    return problem;
  }
  return {};
}

std::vector<SetupRow> SettingsModel::setupRows() const {
  const auto& v = values();
  const bool runs = v.health == ServiceHealth::running;
  StatusChip keyring{"Waiting\u2026", ChipState::waiting};
  if (v.state) {
    keyring = satisfied(SetupStep::keyring, v) ? StatusChip{"Unlocked", ChipState::done}
                                               : StatusChip{"Locked or missing", ChipState::failed};
  }
  SetupRow accessibility{"Accessibility bus", permissionChip(v.state, &Permissions::accessibility)};
  if (v.state && v.teller() != WindowTeller::accessibilityBus && accessibility.chip.state != ChipState::done) {
    // On X11, and on sway, which names the windows itself, capture goes on without it; the row
    // says what is missed, not a failure.
    accessibility.chip = {v.teller() == WindowTeller::sway ? "Off \u2014 optional on sway" : "Off \u2014 optional on X11",
                          ChipState::waiting};
    // Without a bus in the session there is no setting to turn on: the bus comes first.
    const bool noBus = v.state->noAccessibilityBus();
    accessibility.detail = std::string(noBus ? "No accessibility bus runs in this session, so no program can be read "
                                               "over it: window titles come from "
                                             : "No program can be read over it: window titles come from ") +
                           std::string(windowTellerName(v.teller())) + " and the words on screen from text recognition." +
                           (noBus ? " Install at-spi2-core so that the bus starts with your session, then turn the "
                                    "desktop\u2019s accessibility setting on."
                                  : " " + BlocklistText::turningItOn());
  } else if (v.state && accessibility.chip.state != ChipState::done) {
    // On Wayland too capture goes on without it, knowing less. A bus that answers but reads no
    // program is off, not out of reach.
    const bool noBus = v.state->noAccessibilityBus();
    const bool answers = v.state->permissions.accessibility == PermissionState::denied && !noBus;
    accessibility.chip = {answers ? "Off \u2014 only programs built with GTK are read"
                          : noBus ? "No accessibility bus \u2014 capture goes on without it"
                                  : "Off \u2014 capture goes on without it",
                          ChipState::waiting};
    // A bus that answers still carries the programs that join it whatever the setting; one out
    // of reach carries none, and a session without one has no setting to turn on.
    accessibility.detail =
        answers ? "With the desktop\u2019s setting off, the words on screen come from text recognition. " +
                      BlocklistText::busWithTheSettingOff() + " " + BlocklistText::turningItOn()
        : noBus ? std::string("No accessibility bus runs in this session, so no program can be read over it, whatever "
                              "it is built with: the words on screen come from text recognition, but which program "
                              "each moment shows isn\u2019t known, no password manager is kept out, and a focused "
                              "password field can\u2019t be detected. Install at-spi2-core so that the bus starts "
                              "with your session, then turn the desktop\u2019s accessibility setting on.")
                : std::string("No program can be read over it: the words on screen come from text recognition, but "
                              "which program each moment shows isn\u2019t known, and a focused password field "
                              "can\u2019t be detected. " +
                              BlocklistText::turningItOn());
  }
  SetupRow service{"Capture service", serviceChip(v.health)};
  if (runs && v.state && v.state->screenSkip) service.detail = ScreenSkipText::sentence(*v.state->screenSkip, v.session, times);
  return {service,
          screenRow(v),
          soundRow(v.state),
          accessibility,
          {"Keyring", keyring},
          {"On-device models", modelsChip(v.state, runs), modelsDetail(v.state, runs)}};
}

bool SettingsModel::setupWorks() const {
  const auto rows = setupRows();
  return std::all_of(rows.begin(), rows.end(), [](const SetupRow& row) { return row.chip.state == ChipState::done; });
}

std::string SettingsModel::blockedApplicationsNote() const {
  return BlocklistText::settingsNote(values().teller(), values().state, values().health == ServiceHealth::running);
}

std::string SettingsModel::setupButtonTitle() const {
  return values().setupFinished() ? "Re-open setup\u2026" : "Finish setup\u2026";
}

StatusChip SettingsModel::keyChip() const {
  return values().hasSynthesisKey ? StatusChip{"Your Fireworks key is set", ChipState::done}
                                  : StatusChip{"No key \u2014 synthesis off", ChipState::waiting};
}

void SettingsModel::setKeyDraft(std::string text) {
  keyDraft_ = std::move(text);
  listeners_.notify();
}

bool SettingsModel::canSaveKey() const {
  return std::any_of(keyDraft_.begin(), keyDraft_.end(), [](unsigned char c) { return !std::isspace(c); });
}

void SettingsModel::saveKey() {
  if (!canSaveKey()) return;
  model_->saveSynthesisKey(keyDraft_);
  keyDraft_.clear();
  editingKey_ = false;
  listeners_.notify();
}

void SettingsModel::cancelKeyEdit() {
  editingKey_ = false;
  keyDraft_.clear();
  listeners_.notify();
}

void SettingsModel::replaceKey() {
  editingKey_ = true;
  keyDraft_.clear();
  listeners_.notify();
}

void SettingsModel::removeKey() { model_->removeSynthesisKey(); }

void SettingsModel::noteCopied() {
  copied_ = true;
  listeners_.notify();
  std::weak_ptr<SettingsModel> weak = weak_from_this();
  // Each copy hides the note 1.8 s after itself; an earlier copy's timer may hide it sooner.
  executor_->onMainAfter(copiedNoteDuration.count(), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->copied_ = false;
    self->listeners_.notify();
  });
}

std::string SettingsModel::captureLoginSubtitle() const {
  if (values().health == ServiceHealth::running && !captureAtLogin()) {
    return "Capturing now via a development install \u2014 toggle on to register the systemd user service.";
  }
  return "Starts the capture service automatically when you log in.";
}

std::optional<StatusChip> SettingsModel::captureLoginChip() const {
  switch (values().registration) {
    case DaemonLifecycle::Status::enabled: return StatusChip{"Registered", ChipState::done};
    case DaemonLifecycle::Status::requiresApproval: return StatusChip{"Masked \u2014 unmask it", ChipState::waiting};
    default: break;
  }
  if (values().health == ServiceHealth::running) return StatusChip{"Running (dev)", ChipState::busy};
  return std::nullopt;
}

std::optional<StatusChip> SettingsModel::appLoginChip() const {
  if (values().appAtLogin == DaemonLifecycle::Status::enabled) return StatusChip{"On", ChipState::done};
  return std::nullopt;
}

std::string SettingsModel::developmentInstallTitle() const {
  return values().health == ServiceHealth::running ? "Capturing now (development install)" : "Development install";
}

}  // namespace orlume::app
