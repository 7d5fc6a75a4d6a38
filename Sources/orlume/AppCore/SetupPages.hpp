// What each page of the setup wizard shows, as plain values the Qt pages draw: the hero's
// symbol and badges, the title and body, the status chip, the welcome cards, the models' ring
// and rows. Each page is a pure function of the onboarding model's values, recomputed on every
// change; nothing is cached. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"
#include "orlume/AppCore/SetupWizard.hpp"
#include "orlume/AppCore/StatusChip.hpp"

namespace orlume::app {

struct HeroLook {
  std::string symbol;  // a named system symbol
  Accent accent = Accent::blue;
  bool done = false;  // green check badge
  bool busy = false;  // spinner badge

  bool operator==(const HeroLook&) const = default;
};

struct MiniCard {
  std::string symbol;
  std::string text;  // two lines
};

struct ModelRowLook {
  enum class Icon { present, failed, downloading, waiting };
  Icon icon = Icon::waiting;
  std::string name;      // the asset's display name
  std::string trailing;  // "42%", "unknown" or "488 MB"; may be empty
  bool trailingIsProgress = false;

  bool operator==(const ModelRowLook&) const = default;
};

struct SetupPage {
  std::optional<HeroLook> hero;  // none on the models page, which shows its ring instead
  std::string title;
  std::string body;  // our own text; **words** between double asterisks are bold
  std::optional<StatusChip> chip;
  std::optional<std::string> note;  // plain text under the chip (what capture waits for)
  // Welcome page.
  std::vector<MiniCard> cards;
  std::string keyringNote;  // **bold** as in body
  // Models page.
  double fraction = 0;
  bool ringDone = false;
  std::string ringPercent;  // "98%"
  std::vector<ModelRowLook> rows;
  // Done page: offers "Review remaining steps".
  bool offersReview = false;
};

struct SetupPages {
  // Bytes each asset weighs in the overall download fraction: what it downloads, 0 for a
  // built-in one.
  static int64_t downloadWeight(ModelAsset asset);

  static SetupPage page(SetupStep step, const OnboardingValues& values);
  // What is not working, one sentence each, for the done page: nothing recorded (service down,
  // store waiting), screens, microphone, window titles, transcription, a pending restart.
  // Empty when all of these work.
  static std::vector<std::string> notWorking(const OnboardingValues& values);

  // The service page's chip text.
  static std::string serviceStatusText(const OnboardingValues& values);
  // What a model key sends, and when, for every surface where one is entered or kept: questions
  // and ended meetings when they come, and each day's material for its summary and its check by
  // itself.
  static std::string sentWithKeyText();
  // Done share of the weighted download, 0 to 1. Present counts whole, a progress p counts
  // clamp(p, 0, 1) of its weight, and a progress that is not a finite number counts nothing.
  // 0 with no document or no models.
  static double downloadFraction(const std::optional<ReadinessState>& state);
  // Whole megabytes to the nearest, "488 MB".
  static std::string megabytesText(int64_t bytes);
  // What the first run downloads, "~488 MB": the sizes of the models that are fetched.
  static std::string downloadSizeText();
  // The whole percent, rounded down: 0.999 reads "99%".
  static std::string percentText(double fraction);
  static ModelRowLook modelRow(const ReadinessState::Model& model);

  SetupPages() = delete;
};

}  // namespace orlume::app
