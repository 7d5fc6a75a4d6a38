#include "orlume/AppCore/SetupWizard.hpp"

#include <algorithm>
#include <cctype>

#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"
#include "orlume/AppCore/SetupFixes.hpp"

namespace orlume::app {

namespace {

bool granted(const OnboardingValues& values, PermissionState ReadinessState::Permissions::*which) {
  return values.state && values.state->permissions.*which == PermissionState::granted;
}

std::string trimmed(const std::string& text) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
  const auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
  return std::string(begin, end);
}

CallToAction button(std::string title, WizardAction action, bool enabled = true,
                    std::optional<std::string> hint = std::nullopt) {
  CallToAction cta;
  cta.title = std::move(title);
  cta.action = action;
  cta.enabled = enabled;
  cta.hint = std::move(hint);
  return cta;
}

}  // namespace

const std::vector<SetupStep>& allSetupSteps() {
  static const std::vector<SetupStep> all{SetupStep::welcome,       SetupStep::service,   SetupStep::screenRecording,
                                          SetupStep::microphone,    SetupStep::accessibility, SetupStep::keyring,
                                          SetupStep::models,        SetupStep::synthesis, SetupStep::done};
  return all;
}

bool isSetupStep(SetupStep step) { return step >= SetupStep::service && step <= SetupStep::models; }

Accent accent(SetupStep step) {
  switch (step) {
    case SetupStep::welcome: return Accent::blue;
    case SetupStep::service: return Accent::cyan;
    case SetupStep::screenRecording: return Accent::purple;
    case SetupStep::microphone: return Accent::ember;
    case SetupStep::accessibility: return Accent::teal;
    case SetupStep::keyring: return Accent::amber;
    case SetupStep::models: return Accent::blue;
    case SetupStep::synthesis: return Accent::amber;
    case SetupStep::done: return Accent::green;
  }
  return Accent::blue;
}

std::optional<SetupAction> setupCommand(SetupStep step) {
  switch (step) {
    case SetupStep::screenRecording: return SetupAction::requestScreenRecording;
    case SetupStep::microphone: return SetupAction::requestMicrophone;
    case SetupStep::accessibility: return SetupAction::requestAccessibility;
    default: return std::nullopt;
  }
}

bool satisfied(SetupStep step, const OnboardingValues& values) {
  using P = ReadinessState::Permissions;
  switch (step) {
    case SetupStep::service: return values.health == ServiceHealth::running;
    case SetupStep::screenRecording:
      // A screen that just became readable counts once the restart that adopts it is over.
      return granted(values, &P::screenRecording) && values.health != ServiceHealth::restarting;
    case SetupStep::microphone: return granted(values, &P::microphone);
    case SetupStep::accessibility: return granted(values, &P::accessibility);
    case SetupStep::keyring: return values.state.has_value() && !SetupFixes::keyringProblem(*values.state);
    case SetupStep::models: return values.state && values.state->allModelsPresent();
    case SetupStep::welcome:
    case SetupStep::synthesis:
    case SetupStep::done: return false;
  }
  return false;
}

SetupStep nextStep(SetupStep after, const OnboardingValues& values) {
  for (SetupStep step : allSetupSteps()) {
    if (step <= after) continue;
    if (isSetupStep(step) && satisfied(step, values)) continue;
    return step;
  }
  return SetupStep::done;
}

CallToAction callToAction(SetupStep step, const OnboardingValues& values) {
  const bool running = values.health == ServiceHealth::running;
  switch (step) {
    case SetupStep::welcome: return button("Get Started", WizardAction::goNext);
    case SetupStep::service:
      switch (values.health) {
        case ServiceHealth::running: return button("Continue", WizardAction::goNext);
        case ServiceHealth::registeredStarting:
          if (values.startStalled) {
            return button("Restart the Service", WizardAction::restartService, true,
                          SetupFixes::silentServiceHint(values.daemonLog));
          }
          return button("Starting\u2026", WizardAction::goNext, false);
        case ServiceHealth::restarting: return button("Starting\u2026", WizardAction::goNext, false);
        case ServiceHealth::requiresApproval:
          return button("Check Again", WizardAction::checkAgain, true, SetupFixes::maskedServiceHint());
        case ServiceHealth::notRegistered: return button("Start the Service", WizardAction::registerService);
        case ServiceHealth::stale:
          return button("Restart the Service", WizardAction::restartService, true,
                        SetupFixes::staleServiceHint(values.daemonLog));
        case ServiceHealth::stopped:
          return button("Start the Service", WizardAction::restartService, true,
                        SetupFixes::stoppedServiceHint(values.daemonLog));
      }
      break;
    case SetupStep::screenRecording:
    case SetupStep::microphone:
    case SetupStep::accessibility: {
      const SetupAction command = *setupCommand(step);
      const bool isGranted =
          step == SetupStep::screenRecording ? granted(values, &ReadinessState::Permissions::screenRecording)
          : step == SetupStep::microphone    ? granted(values, &ReadinessState::Permissions::microphone)
                                             : granted(values, &ReadinessState::Permissions::accessibility);
      if (isGranted) return button("Continue", WizardAction::goNext);
      CallToAction check = button("Check Again", WizardAction::sendCommand, running);
      check.command = command;
      // What is missing is known only from a fresh report of the service. A screen cast that
      // waits has its reason, with what to do, on the page already; its back-end may never be
      // able to share here, so it must not hold the wizard: sound, search and the rest work
      // without the screen.
      const bool castProblemShown =
          step == SetupStep::screenRecording && values.state && SetupFixes::screenCastProblem(*values.state);
      if (running && !castProblemShown) {
        check.hint = SetupFixes::grantHint(command, values.teller(),
                                           values.state ? values.state->accessibilityBusAnswers : std::nullopt);
      }
      if (castProblemShown) check.secondaryTitle = std::string(continueWithoutScreen);
      // A desktop may have no microphone at all: the sound server still records what the
      // computer plays, and the hint says what is lost, so it must not hold the wizard either.
      // Without a sound server there is no microphone to go without: the way on says what is
      // lost, as the hint does.
      if (step == SetupStep::microphone) {
        const bool noSoundServer =
            running && values.state && values.state->permissions.microphone != PermissionState::denied;
        // Where the screen waits too (a cast that cannot open), nothing at all is recorded.
        const bool screenRecorded = running && values.state &&
                                    values.state->permissions.screenRecording == PermissionState::granted &&
                                    !SetupFixes::screenCastProblem(*values.state);
        if (running && values.state) {
          check.hint = SetupFixes::microphoneHint(values.state->permissions.microphone, screenRecorded);
        }
        check.secondaryTitle = std::string(noSoundServer ? continueWithoutSound : continueWithoutMicrophone);
      }
      // The bus is read only while some program the user runs is on it; terminals and most
      // programs outside GTK never are. Recording goes on without it on every session (the hint
      // says what is lost), so it must not hold the wizard.
      if (step == SetupStep::accessibility) check.secondaryTitle = std::string(continueWithoutAccessibility);
      return check;
    }
    case SetupStep::keyring:
      if (satisfied(step, values)) return button("Continue", WizardAction::goNext);
      return button("Check Again", WizardAction::checkAgain, true,
                    values.state ? SetupFixes::keyringHint(*values.state) : std::nullopt);
    case SetupStep::models: {
      if (satisfied(step, values)) return button("Continue", WizardAction::goNext);
      // A failed or slow download never holds the wizard: capture, search and the rest work
      // without the speech model, and the daemon keeps trying by itself.
      if (values.state) {
        for (const auto& model : values.state->models) {
          if (!model.failure) continue;
          // The planned retry is timed against the document's own write time, at most seconds old
          // while it counts; without one the button below is the way to retry. A stopped daemon
          // retries nothing, whatever its last report planned.
          const std::string problem = model.retryAtNs || !running
                                          ? *model.downloadProblem(values.state->writtenAtNs, running)
                                          : *model.failure;
          CallToAction retry = button("Retry Download", WizardAction::sendCommand, running,
                                      "The download failed: " + problem);
          retry.command = SetupAction::retryPrefetch;
          retry.secondaryTitle = std::string(continueWithoutTranscription);
          return retry;
        }
      }
      CallToAction waiting;
      waiting.hint = "You can keep using your computer \u2014 this continues in the background.";
      waiting.secondaryTitle = std::string(continueWithoutTranscription);
      return waiting;
    }
    case SetupStep::synthesis:
      return button(values.hasSynthesisKey ? "Continue" : "Skip for Now", WizardAction::goDone);
    case SetupStep::done: return button("Done", WizardAction::finish);
  }
  return CallToAction{};
}

std::vector<DotLook> stepDots(SetupStep current, const OnboardingValues& values) {
  std::vector<DotLook> dots;
  for (SetupStep step : allSetupSteps()) {
    if (step < SetupStep::service || step > SetupStep::synthesis) continue;
    // Green only for what works: a setup step left behind unfinished stays marked as such, and
    // the optional key counts once it is stored.
    const bool works = step == SetupStep::synthesis ? values.hasSynthesisKey : satisfied(step, values);
    if (step == current) dots.push_back(DotLook::current);
    else if (works) dots.push_back(DotLook::passed);
    else if (step < current && isSetupStep(step)) dots.push_back(DotLook::unfinished);
    else dots.push_back(DotLook::pending);
  }
  return dots;
}

bool dotsVisible(SetupStep current) { return current != SetupStep::welcome; }

bool showsBack(SetupStep current) { return current != SetupStep::welcome && current != SetupStep::done; }

std::shared_ptr<SetupWizard> SetupWizard::make(std::shared_ptr<OnboardingModel> model, std::shared_ptr<AppExecutor> executor) {
  std::shared_ptr<SetupWizard> wizard(new SetupWizard(std::move(model), std::move(executor)));
  std::weak_ptr<SetupWizard> weak = wizard;
  wizard->modelListener_ = wizard->model_->listeners().add([weak] {
    if (auto self = weak.lock()) self->changed();
  });
  wizard->lastSignal_ = wizard->autoAdvanceSignal();
  wizard->lastStep_ = wizard->step_;
  return wizard;
}

SetupWizard::SetupWizard(std::shared_ptr<OnboardingModel> model, std::shared_ptr<AppExecutor> executor)
    : model_(std::move(model)), executor_(std::move(executor)) {}

SetupWizard::~SetupWizard() { model_->listeners().remove(modelListener_); }

void SetupWizard::appear() {
  std::weak_ptr<SetupWizard> weak = weak_from_this();
  model_->refresh([weak] {
    auto self = weak.lock();
    if (!self || self->appeared_) return;
    self->appeared_ = true;
    // A user who pressed on before the first read came in stays where that took them.
    if (self->step_ != SetupStep::welcome) return self->changed();
    self->go(self->values().setupFinished() ? SetupStep::done : SetupStep::welcome);
  });
}

void SetupWizard::go(SetupStep step) {
  step_ = step;
  changed();
}

void SetupWizard::back() {
  if (step_ == SetupStep::welcome) return;
  go(static_cast<SetupStep>(static_cast<int>(step_) - 1));
}

void SetupWizard::performPrimary(const std::function<void()>& onDone) {
  const CallToAction cta = callToAction(step_, values());
  if (!cta.title || !cta.enabled) return;
  switch (cta.action) {
    case WizardAction::goNext: go(nextStep(step_, values())); break;
    case WizardAction::goDone: go(SetupStep::done); break;
    case WizardAction::finish:
      if (onDone) onDone();
      break;
    case WizardAction::registerService: model_->registerService(); break;
    case WizardAction::restartService: model_->restartService(); break;
    case WizardAction::sendCommand:
      if (cta.command) model_->send(*cta.command);
      break;
    case WizardAction::checkAgain: model_->refresh(); break;
  }
}

void SetupWizard::performSecondary() {
  if (!callToAction(step_, values()).secondaryTitle) return;
  go(nextStep(step_, values()));
}

void SetupWizard::setSynthesisKeyInput(std::string text) {
  synthesisKeyInput_ = std::move(text);
  listeners_.notify();
}

bool SetupWizard::canSaveKey() const { return !trimmed(synthesisKeyInput_).empty(); }

void SetupWizard::saveKey() {
  if (!canSaveKey()) return;
  model_->saveSynthesisKey(synthesisKeyInput_);
  synthesisKeyInput_.clear();
  listeners_.notify();
}

std::string SetupWizard::autoAdvanceSignal() const {
  return std::to_string(static_cast<int>(step_)) + "-" + (satisfied(step_, values()) ? "true" : "false");
}

void SetupWizard::changed() {
  const std::string signal = autoAdvanceSignal();
  const bool signalChanged = signal != lastSignal_;
  // Only a step that becomes done while it is shown moves on by itself. Arriving on a step
  // that is done already (the user went Back to look at it) stays there: forward moves skip
  // such steps anyway, so only Back or a review lands on one.
  const bool becameSatisfied = signalChanged && lastStep_ == step_ && satisfied(step_, values());
  lastSignal_ = signal;
  lastStep_ = step_;
  listeners_.notify();
  if (becameSatisfied) maybeAutoAdvance();
}

void SetupWizard::maybeAutoAdvance() {
  if (!isSetupStep(step_) || !satisfied(step_, values())) return;
  const SetupStep remembered = step_;
  std::weak_ptr<SetupWizard> weak = weak_from_this();
  // Not cancelled: a step change meanwhile makes it do nothing.
  executor_->onMainAfter(autoAdvanceDelay.count(), [weak, remembered] {
    auto self = weak.lock();
    if (!self || self->step_ != remembered || !satisfied(remembered, self->values())) return;
    self->go(nextStep(remembered, self->values()));
  });
}

}  // namespace orlume::app
