// The setup wizard's steps and navigation, apart from any drawing: which step counts as done,
// where "next" leads (setup steps already done are skipped), what the call-to-action row offers
// on each step, the step dots, and the wizard's own state (the current step, the first
// appearance, the typed key) with the automatic advance 0.9 s after the shown setup step becomes
// done.
// On this platform the setup asks for what the daemon needs of the desktop: the systemd user
// service, the X display, a sound server, the accessibility bus, a Secret Service keyring and
// the model download; each step says what is missing and how to fix it. Main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"
#include "orlume/AppCore/StatusChip.hpp"

namespace orlume::app {

// In order; the setup steps are service to models, the only ones ever skipped or advanced
// automatically. The three grant steps stand in the order of the first three setup commands.
enum class SetupStep { welcome, service, screenRecording, microphone, accessibility, keyring, models, synthesis, done };

const std::vector<SetupStep>& allSetupSteps();
bool isSetupStep(SetupStep step);
Accent accent(SetupStep step);
// The setup command a grant step sends; nothing for the others.
std::optional<SetupAction> setupCommand(SetupStep step);

// Read from the model's current values.
bool satisfied(SetupStep step, const OnboardingValues& values);
// The first step after `step` that is not a satisfied setup step; done when the walk runs out.
SetupStep nextStep(SetupStep after, const OnboardingValues& values);

// What the call-to-action row's button does.
enum class WizardAction {
  goNext,          // nextStep(after: current)
  goDone,          // the done step
  finish,          // the wizard's onDone
  registerService,
  restartService,
  sendCommand,     // the model's send with `command`
  checkAgain,      // re-read everything now
};

struct CallToAction {
  std::optional<std::string> title;  // none: no button, only the hint
  WizardAction action = WizardAction::goNext;
  std::optional<SetupAction> command;
  bool enabled = true;
  std::optional<std::string> hint;  // below the button; plain text (it may quote the daemon's log)
  // A second, quieter button that goes on to the next step (performSecondary); none: no such
  // button. Offered where waiting must not hold the wizard: the model download, a screen cast
  // that waits, a missing microphone, accessibility.
  std::optional<std::string> secondaryTitle;
};

CallToAction callToAction(SetupStep step, const OnboardingValues& values);
// The models step's way on while the speech model is not there.
inline constexpr std::string_view continueWithoutTranscription = "Continue without transcription";
// The screen step's way on while the desktop portal's screen cast waits with a known reason.
inline constexpr std::string_view continueWithoutScreen = "Continue without the screen";

// The sound step's way on: without a microphone the sound server still records what the
// computer plays, and the screen is recorded whatever the sound server does.
inline constexpr std::string_view continueWithoutMicrophone = "Continue without the microphone";
// The same, where the service reports that no sound server answers: nothing of sound is recorded
// then, neither what the user says nor what the computer plays.
inline constexpr std::string_view continueWithoutSound = "Continue without sound";

// The accessibility step's way on: capture works without the bus, with less known.
inline constexpr std::string_view continueWithoutAccessibility = "Continue without accessibility";

// One dot per step from service to synthesis: the current one; one whose ask works (green); a
// setup step gone past that does not work (amber); one still ahead, or the key step skipped.
enum class DotLook { current, passed, pending, unfinished };
std::vector<DotLook> stepDots(SetupStep current, const OnboardingValues& values);
// The dots are hidden on the welcome step.
bool dotsVisible(SetupStep current);
bool showsBack(SetupStep current);

class SetupWizard : public std::enable_shared_from_this<SetupWizard> {
 public:
  static constexpr std::chrono::milliseconds autoAdvanceDelay{900};

  // Listens to the model for its whole life.
  static std::shared_ptr<SetupWizard> make(std::shared_ptr<OnboardingModel> model, std::shared_ptr<AppExecutor> executor);
  ~SetupWizard();

  SetupStep step() const { return step_; }
  bool appeared() const { return appeared_; }
  OnboardingModel& model() { return *model_; }
  const OnboardingValues& values() const { return model_->values(); }
  ChangeObservers& listeners() { return listeners_; }

  // Each time the wizard comes on screen: the model refreshes; the first time, once that read
  // is in, the wizard starts on done when setup is finished (a model may still be on its way),
  // else on welcome.
  void appear();
  void go(SetupStep step);
  // One step back, satisfied or not; nothing on welcome.
  void back();
  // The call-to-action button of the current step; `onDone` is called for finish.
  void performPrimary(const std::function<void()>& onDone);
  // The secondary button of the current step, when it has one.
  void performSecondary();

  const std::string& synthesisKeyInput() const { return synthesisKeyInput_; }
  void setSynthesisKeyInput(std::string text);
  bool canSaveKey() const;
  // Saves the typed key (the key store trims it) and empties the field, whether or not the
  // save then succeeds.
  void saveKey();

  // The step's number and whether it is satisfied, e.g. "4-true": a flip to true on the same
  // step starts an advance.
  std::string autoAdvanceSignal() const;

 private:
  SetupWizard(std::shared_ptr<OnboardingModel> model, std::shared_ptr<AppExecutor> executor);
  void changed();
  void maybeAutoAdvance();

  std::shared_ptr<OnboardingModel> model_;
  std::shared_ptr<AppExecutor> executor_;
  ChangeObservers listeners_;
  ChangeObservers::Token modelListener_ = 0;
  SetupStep step_ = SetupStep::welcome;
  bool appeared_ = false;
  std::string synthesisKeyInput_;
  std::string lastSignal_;
  SetupStep lastStep_ = SetupStep::welcome;  // the step of lastSignal_
};

}  // namespace orlume::app
